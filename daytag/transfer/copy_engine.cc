#include "daytag/transfer/copy_engine.h"

#include <algorithm>

#include "daytag/core/error_text.h"

namespace daytag {
namespace {

// The kernel copy is asked for at most this much per call, so that a huge
// file still advances in steps the loop can account for.
constexpr std::size_t kMaxKernelChunk = std::size_t{1} << 30;

struct CopyBuffer {
  char* data;
  std::size_t size;
};

// Copies [position, stop) from src to dst at the handles' positions: the
// kernel's copy while it works, then the buffer. *position advances; a
// source that ends early (it shrank) ends the stretch. 0, 3 (read error)
// or 4 (write error or short write).
CopyOutcome CopyStretch(DosEnv& env, DosHandle src, DosHandle dst,
                        CopyBuffer buffer, std::int64_t stop, bool* kernel_copy,
                        std::int64_t* position) {
  while (*position < stop) {
    const std::int64_t left = stop - *position;
    if (*kernel_copy) {
      std::size_t copied = 0;
      if (env.CopyRange(src, dst,
                        static_cast<std::size_t>(
                            std::min<std::int64_t>(left, kMaxKernelChunk)),
                        &copied) == kDosOk &&
          copied > 0) {
        *position += static_cast<std::int64_t>(copied);
        continue;
      }
      // Whatever stopped the kernel's copy, the buffer takes over at the
      // same positions and tells a read error from a write error.
      *kernel_copy = false;
    }
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size)));
    if (env.Read(src, buffer.data, want, &got) != kDosOk)
      return CopyOutcome::kRead;
    if (got == 0) {  // the source shrank meanwhile
      *position = stop;
      return CopyOutcome::kOk;
    }
    std::size_t written = 0;
    if (env.Write(dst, buffer.data, got, &written) != kDosOk || written < got) {
      return CopyOutcome::kWrite;
    }
    *position += static_cast<std::int64_t>(got);
  }
  return CopyOutcome::kOk;
}

// A file smaller than this is copied as if all of it were data: asking
// where its holes lie would cost more calls than its copy.
constexpr std::int64_t kHoleProbeSize = std::int64_t{1} << 20;

// Moves the total bytes of src (its size at the copy's one look) to dst,
// stretch by stretch of data: holes of a large source are skipped, as cp
// skips them, so that the copy stays sparse. A source that grows meanwhile
// is told by the look after the copy. 0, 3 (read error) or 4 (write error
// or short write).
CopyOutcome MoveData(DosEnv& env, DosHandle src, DosHandle dst,
                     std::int64_t total, CopyBuffer buffer) {
  std::int64_t position = 0;
  bool kernel_copy = true;
  bool holes = total >= kHoleProbeSize;
  while (position < total) {
    std::int64_t data = position;
    std::int64_t end = total;
    if (holes && env.NextData(src, position, &data, &end) != kDosOk) {
      holes = false;  // copied as if all of it were data
      data = position;
      end = total;
    }
    if (data < 0 || data >= total) {
      // Nothing but a hole up to the end, which gives the copy its length.
      if (env.Truncate(dst, total) != kDosOk) return CopyOutcome::kWrite;
      position = total;
      continue;
    }
    if (data > position &&
        (env.Seek(src, data) != kDosOk || env.Seek(dst, data) != kDosOk)) {
      return CopyOutcome::kRead;
    }
    position = data;
    if (CopyOutcome code =
            CopyStretch(env, src, dst, buffer, std::min(end, total),
                        &kernel_copy, &position);
        code != CopyOutcome::kOk) {
      return code;
    }
  }
  return CopyOutcome::kOk;
}

bool SameTime(const FileTime& a, const FileTime& b) {
  return a.sec == b.sec && a.nsec == b.nsec;
}

// Creates name in folder as a new file (kWorkingDir: name is a path).
DosCode CreateNew(DosDir folder, std::string_view name, DosFile* file) {
  OpenRequest how;
  how.kind = OpenKind::kCreate;
  how.create = CreateMode::kNew;
  OpenReply reply;
  return file->OpenAt(folder, name, how, &reply);
}

// CreateNew of the copy, with job.lock its lock taken. Another run that
// clears a killed run's private copies may remove the name in the moment
// between its creation and its lock: it is made again, a few times at
// most, until the locked file still bears the name. No other file can
// take the name meanwhile (it is the private name of a source this run
// holds), so a copy that cannot be checked is removed by its name.
DosCode CreateLocked(DosEnv& env, const CopyJob& job, DosFile* dst) {
  constexpr int kTries = 8;
  for (int i = 0; i < kTries; ++i) {
    if (DosCode code = CreateNew(job.folder, job.name, dst)) return code;
    if (!job.lock) return kDosOk;
    FileInfo entry;
    std::string link;
    FileId id;
    DosCode code = env.Lock(dst->get());
    if (!code) code = env.GetEntryAt(job.folder, job.name, &entry, &link);
    if (!code && env.GetHandleId(dst->get(), &id) == kDosOk && id == entry.id) {
      return kDosOk;
    }
    dst->Close().IgnoreError();
    if (code != kDosFileNotFound) {
      env.DeleteAt(job.folder, job.name).IgnoreError();
      return kDosAccessDenied;
    }
  }
  return kDosAccessDenied;
}

// The steps that make the open copy complete, in this order: the data,
// the source's modification time, its permissions and read-only attribute
// (where the file system takes them: a failure is ignored), and with
// job.sync_to_disk its data on disk (and the entry at entry_path, when
// given). Each step runs on the open handles, so nothing is set on a file
// the name may meanwhile stand for. 0, or the kCopy* code of the first
// failed step.
CopyOutcome CompleteCopy(DosEnv& env, const CopyJob& job, DosHandle dst,
                         const FileInfo& source, CopyBuffer buffer,
                         std::string_view entry_path) {
  if (CopyOutcome code = MoveData(env, job.source, dst, source.size, buffer);
      code != CopyOutcome::kOk) {
    return code;
  }
  if (env.SetFileTime(dst, source.time) != kDosOk) {
    return CopyOutcome::kSetStamp;
  }
  // The permissions go where the file system holds them: one that keeps
  // none (FAT) refuses, and the copy stands without them.
  env.SetPermissions(dst, source.permissions, source.attr).IgnoreError();
  if (job.sync_to_disk &&
      (env.Sync(dst) != kDosOk ||
       (!entry_path.empty() && env.SyncEntry(entry_path) != kDosOk))) {
    return CopyOutcome::kWrite;  // the data may not have reached the disk
  }
  return CopyOutcome::kOk;
}

// CopyOpenFile, with the copy's entry synced at entry_path when given.
CopyOutcome CopyOpen(DosEnv& env, const CopyJob& job, char* buffer,
                     std::size_t size, std::string_view entry_path,
                     DosFile* copy, FileInfo* copied) {
  FileInfo unused;
  FileInfo& before = copied != nullptr ? *copied : unused;
  // The one look at the source: its identity, size, times, permissions.
  if (env.GetHandleInfo(job.source, &before) != kDosOk) {
    return CopyOutcome::kOpenSource;
  }
  // Never over an existing file: the name was checked free or cleared, and
  // one that appeared since is left alone.
  DosFile dst(env);
  if (CreateLocked(env, job, &dst) != kDosOk) return CopyOutcome::kOpenDest;
  CopyOutcome code =
      CompleteCopy(env, job, dst.get(), before, {buffer, size}, entry_path);
  FileInfo after;
  if (code == CopyOutcome::kOk &&
      (env.GetHandleInfo(job.source, &after) != kDosOk ||
       !SourceUnchanged(before, after, /*renamed=*/false))) {
    code = CopyOutcome::kSourceChanged;
  }
  if (code != CopyOutcome::kOk) {
    // The one clean-up path: a copy made read-only is made writable again,
    // so that the half-done destination can go.
    if (before.attr & kAttrReadOnly) {
      env.SetPermissions(dst.get(), before.permissions, kAttrArchive)
          .IgnoreError();
    }
    dst.Close().IgnoreError();
    env.DeleteAt(job.folder, job.name).IgnoreError();
    return code;
  }
  *copy = std::move(dst);
  return CopyOutcome::kOk;
}

// CopyOpen, then the copy closed; a failed close leaves the complete copy
// in place.
CopyOutcome CopyAndClose(DosEnv& env, const CopyJob& job, char* buffer,
                         std::size_t size, std::string_view entry_path,
                         FileInfo* copied) {
  DosFile copy(env);
  const CopyOutcome code =
      CopyOpen(env, job, buffer, size, entry_path, &copy, copied);
  if (code != CopyOutcome::kOk) return code;
  if (copy.Close() != kDosOk) return CopyOutcome::kClose;
  return CopyOutcome::kOk;
}

}  // namespace

SameFileAnswer SameFile(DosEnv& env, std::string_view a, std::string_view b) {
  SameFileAnswer answer;
  std::uint8_t attr_a = 0;
  std::uint8_t attr_b = 0;
  if ((answer.code = env.GetAttr(a, &attr_a)) != kDosOk) {
    answer.error = SameFileError::kFirstAttr;
    return answer;
  }
  if (DosCode code = env.GetAttr(b, &attr_b)) {
    if (code != kDosFileNotFound) {
      answer.error = SameFileError::kSecondAttr;
      answer.code = code;
    }
    return answer;
  }
  if (attr_a != attr_b) return answer;
  FileId id_a;
  FileId id_b;
  if ((answer.code = env.GetFileId(a, &id_a)) != kDosOk ||
      (answer.code = env.GetFileId(b, &id_b)) != kDosOk) {
    answer.error = SameFileError::kIdentity;
    return answer;
  }
  answer.same = id_a == id_b;
  return answer;
}

bool SourceUnchanged(const FileInfo& before, const FileInfo& after,
                     bool renamed) {
  return before.id == after.id && before.size == after.size &&
         SameTime(before.time, after.time) &&
         (renamed || SameTime(before.changed, after.changed));
}

// source then destination, as cp takes them; a swap fails every copy test
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
CopyOutcome CopyFile(DosEnv& env, std::string_view source,
                     std::string_view destination, char* buffer,
                     std::size_t size, bool sync_to_disk, FileInfo* copied) {
  DosFile src(env);
  if (src.Open(source, OpenMode::kRead) != kDosOk) {
    return CopyOutcome::kOpenSource;
  }
  CopyJob job;
  job.source = src.get();
  job.folder = kWorkingDir;
  job.name = destination;
  job.sync_to_disk = sync_to_disk;
  return CopyAndClose(env, job, buffer, size,
                      sync_to_disk ? destination : std::string_view(), copied);
}

CopyOutcome CopyOpenFile(DosEnv& env, const CopyJob& job, char* buffer,
                         std::size_t size, DosFile* copy, FileInfo* copied) {
  return CopyOpen(env, job, buffer, size, {}, copy, copied);
}

CopyOutcome CopyClosedFile(DosEnv& env, const CopyJob& job, char* buffer,
                           std::size_t size, FileInfo* copied) {
  return CopyAndClose(env, job, buffer, size, {}, copied);
}

std::string_view CopyErrorText(CopyOutcome code) {
  switch (code) {
    case CopyOutcome::kOpenSource:
      return "Unable to open source file during copy";
    case CopyOutcome::kOpenDest:
      return "Unable to open destination file during copy";
    case CopyOutcome::kRead:
      return "Error reading from source file during copy";
    case CopyOutcome::kWrite:
      return "Error writing to destination file during copy";
    case CopyOutcome::kGetStamp:
      return "Error getting Date/Time stamp for source file during copy";
    case CopyOutcome::kSetStamp:
      return "Error getting Date/Time stamp for destination file during copy";
    case CopyOutcome::kClose:
      return "Error closing destination file during copy";
    case CopyOutcome::kSourceChanged:
      return kSourceChangedText;
    case CopyOutcome::kOk:
      break;
  }
  return "UnKnown error during copy operation";
}

bool WholeCopy(DosEnv& env, std::string_view a, std::string_view b) {
  DosFile fa(env);
  DosFile fb(env);
  return fa.Open(a, OpenMode::kRead) == kDosOk &&
         fb.Open(b, OpenMode::kRead) == kDosOk &&
         SameBytes(env, fa.get(), fb.get());
}

bool SameBytes(DosEnv& env, DosHandle a, DosHandle b) {
  FileInfo ia;
  FileInfo ib;
  if (env.GetHandleInfo(a, &ia) != kDosOk ||
      env.GetHandleInfo(b, &ib) != kDosOk || ia.size != ib.size ||
      ia.id == ib.id || env.Seek(a, 0) != kDosOk || env.Seek(b, 0) != kDosOk) {
    return false;
  }
  std::string ba(kCopyBufferSize / 2, '\0');
  std::string bb(kCopyBufferSize / 2, '\0');
  for (std::int64_t done = 0; done < ia.size;) {
    std::size_t ga = 0;
    std::size_t gb = 0;
    if (env.Read(a, ba.data(), ba.size(), &ga) != kDosOk ||
        env.Read(b, bb.data(), ga, &gb) != kDosOk || ga == 0 || gb != ga ||
        ba.compare(0, ga, bb, 0, gb) != 0) {
      return false;
    }
    done += static_cast<std::int64_t>(ga);
  }
  return env.Seek(a, 0) == kDosOk;
}

}  // namespace daytag
