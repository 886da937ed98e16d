#include "daytag/rename_transfer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/dos_stamp.h"
#include "daytag/date_names.h"
#include "daytag/date_pictures.h"
#include "daytag/journal.h"
#include "daytag/run_extras.h"
#include "daytag/transaction_log.h"
#include "host/dos_file.h"
#include "host/dos_names.h"
#include "host/file_exists.h"

namespace daytag {
namespace {

// The kernel copy is asked for at most this much per call, so that a huge
// file still advances in steps the loop can account for.
constexpr std::size_t kMaxKernelChunk = std::size_t{1} << 30;

bool IsTransfer(char mode) { return mode == 'C' || mode == 'M'; }

// A name built from a stamp that is no real date would carry blanks.
bool StampIsDate(std::uint32_t stamp) {
  StampFields f = UnpackStamp(stamp);
  return CheckDate(static_cast<std::int16_t>(f.day),
                   static_cast<std::int16_t>(f.month),
                   static_cast<std::int16_t>(f.year));
}

std::string Location(std::string_view step, std::string_view path) {
  std::string where(step);
  where += " deleting ";
  where += path;
  return where;
}

// The run's folder for dir, opened and read on first use; nullptr when dir
// cannot be opened (the steps then work through paths).
RunFolder* FolderFor(RunState& state, RunFolder& folder, std::string_view dir) {
  return folder.Use(*state.env, dir) ? &folder : nullptr;
}

// The run's log or journal.
bool IsOwnFile(RunState& state, std::string_view path) {
  return IsLogFile(state, path) || IsJournalFile(state, path);
}

// Tells the run's recorder (if any) of a change just made; copies and
// moves carry the size and time of the file where it now is.
void Note(RunState& state, ChangeKind kind, std::string_view from,
          std::string_view to) {
  if (state.recorder == nullptr) return;
  Change change{kind, std::string(from), std::string(to), 0, {}};
  if (kind == ChangeKind::kCopy || kind == ChangeKind::kMove) {
    ReadChangeFacts(*state.env, to, &change);
  }
  state.recorder->Record(change);
}

RunFolder* SourceFolder(RunState& state) {
  return FolderFor(state, state.source_folder, state.SourceDir);
}

// A checked deletion of a file in the way: nothing when no file is there,
// the run-time error stop when the host refuses.
void DeleteInTheWay(RunState& state, RunFolder* folder, std::string_view dir,
                    const LString<255>& name) {
  const LString<255> path = Concat<255>(dir, name);
  std::uint16_t code = kDosOk;
  Change deleted{ChangeKind::kDelete, path.str(), "", 0, {}};
  if (folder != nullptr) {
    if (!folder->FileOnDisk(name)) return;
    if (state.recorder != nullptr) ReadChangeFacts(*state.env, path, &deleted);
    code = state.env->DeleteAt(folder->handle(), name);
    if (code == kDosOk) folder->known().Remove(name);
  } else {
    if (!FileExists(*state.env, path)) return;
    if (state.recorder != nullptr) ReadChangeFacts(*state.env, path, &deleted);
    code = state.env->Delete(path);
  }
  if (code != kDosOk) {
    RuntimeErrorStop(state, code, Location("RenameFile", path));
  }
  if (state.recorder != nullptr) state.recorder->Record(deleted);
}

// The first name from form *n on that neither SourceDir nor, with a copy
// or move set, TargetDir holds as a file. The folders' known names skip
// the forms known to be taken; the first other form is checked on disk.
bool NextFreeName(RunState& state, const LString<255>& unnumbered, int* n,
                  LString<255>* name) {
  const DefaultsBlock& s = state.settings;
  const bool transfer = IsTransfer(s.TransferMode);
  RunFolder* source = SourceFolder(state);
  // Without a transfer, or with the target in the source directory, one
  // folder is asked; a target that cannot be opened is asked by path.
  RunFolder* other = nullptr;
  bool other_by_path = false;
  if (transfer && s.TargetDir.view() != state.SourceDir.view()) {
    RunFolder* target = FolderFor(state, state.target_folder, s.TargetDir);
    if (target == nullptr) {
      other_by_path = true;
    } else if (source == nullptr || !target->SameAs(*source)) {
      other = target;
    }
  }
  const KnownNames* other_known = other != nullptr ? &other->known() : nullptr;
  std::uint64_t epoch = 0;
  if (source != nullptr) {
    epoch =
        source->known().numbered_removals() ^
        (other_known != nullptr ? other_known->numbered_removals() << 32 : 0);
    // The name itself is always tried first; taken, the numbering goes on
    // where it last ended.
    if (*n == 0 &&
        (source->known().HoldsFile(unnumbered) ||
         (other_known != nullptr && other_known->HoldsFile(unnumbered)))) {
      *n = std::max(1, state.number_hints.Start(unnumbered, epoch));
    }
  }
  for (; *n <= kLastNumber; ++*n) {
    if (source != nullptr) {
      *n = FirstFreeForm(unnumbered, *n, source->known(), other_known, name);
      if (*n < 0) return false;
      if (source->FileOnDisk(*name)) continue;
    } else if (!NumberedForm(unnumbered, *n, name) ||
               FileExists(*state.env, Concat<255>(state.SourceDir, *name))) {
      continue;
    }
    if (other != nullptr && other->FileOnDisk(*name)) continue;
    if (other_by_path &&
        FileExists(*state.env, Concat<255>(s.TargetDir, *name))) {
      continue;
    }
    // Only names that had to be numbered are remembered: a run of unique
    // names keeps no hint per file.
    if (source != nullptr && *n > 0) {
      state.number_hints.Remember(unnumbered, *n, epoch);
    }
    return true;
  }
  return false;
}

// Renames old_name to new_name in SourceDir, never over an existing name.
std::uint16_t RenameInSource(RunState& state, const LString<255>& old_name,
                             const LString<255>& new_name, bool directory) {
  RunFolder* source = SourceFolder(state);
  if (source == nullptr) {
    return state.env->Rename(Concat<255>(state.SourceDir, old_name),
                             Concat<255>(state.SourceDir, new_name));
  }
  std::uint16_t code = state.env->RenameAt(source->handle(), old_name,
                                           source->handle(), new_name);
  if (code == kDosOk) {
    source->known().Remove(old_name);
    source->known().Add(new_name,
                        directory ? NameKind::kDirectory : NameKind::kFile);
  }
  return code;
}

struct CopyBuffer {
  char* data;
  std::size_t size;
};

// Copies [position, stop) from src to dst at the handles' positions: the
// kernel's copy while it works, then the buffer. *position advances; a
// source that ends early (it shrank) ends the stretch. 0, 3 (read error)
// or 4 (write error or short write).
std::uint16_t CopyStretch(DosEnv& env, DosHandle src, DosHandle dst,
                          CopyBuffer buffer, std::int64_t stop,
                          bool* kernel_copy, std::int64_t* position) {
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
    if (env.Read(src, buffer.data, want, &got) != kDosOk) return kCopyRead;
    if (got == 0) {  // the source shrank meanwhile
      *position = stop;
      return kCopyOk;
    }
    std::size_t written = 0;
    if (env.Write(dst, buffer.data, got, &written) != kDosOk || written < got) {
      return kCopyWrite;
    }
    *position += static_cast<std::int64_t>(got);
  }
  return kCopyOk;
}

// Moves the data from src to dst, stretch by stretch of data: holes of the
// source are skipped, as cp skips them, so that the copy stays sparse. The
// size is asked before the first stretch and again when it is reached (a
// source that grew meanwhile is copied on). 0, 3 (read error) or 4 (write
// error or short write).
std::uint16_t MoveData(DosEnv& env, DosHandle src, DosHandle dst,
                       CopyBuffer buffer) {
  std::int64_t position = 0;
  std::int64_t total = 0;
  bool kernel_copy = true;
  bool holes = true;
  if (env.FileSize(src, &total) != kDosOk) return kCopyRead;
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
      if (env.Truncate(dst, total) != kDosOk) return kCopyWrite;
      position = total;
      continue;
    }
    if (data > position &&
        (env.Seek(src, data) != kDosOk || env.Seek(dst, data) != kDosOk)) {
      return kCopyRead;
    }
    position = data;
    if (std::uint16_t code =
            CopyStretch(env, src, dst, buffer, std::min(end, total),
                        &kernel_copy, &position)) {
      return code;
    }
    if (position >= total) {
      std::int64_t now = 0;
      if (env.FileSize(src, &now) != kDosOk) return kCopyRead;
      if (now > total) total = now;
    }
  }
  return kCopyOk;
}

bool SameTime(const FileTime& a, const FileTime& b) {
  return a.sec == b.sec && a.nsec == b.nsec;
}

// True when the facts of a source read after its copy match those read
// before it: size and modification time, and the change time unless the
// file was renamed in between (a rename sets it).
bool Unchanged(const FileInfo& before, const FileInfo& after, bool renamed) {
  return before.id == after.id && before.size == after.size &&
         SameTime(before.time, after.time) &&
         (renamed || SameTime(before.changed, after.changed));
}

// What a copy takes over from its source besides data and time.
struct SourceMeta {
  std::uint8_t attr = 0;
  std::uint16_t permissions = 0;
};

// The steps that make the open destination a complete copy, in this order:
// the data, the source's modification time, its permissions and read-only
// attribute (where the file system takes them: a failure is ignored), and
// with sync_to_disk data and directory entry on disk. Each
// step runs on the open handles, so nothing is set on a file the name may
// meanwhile stand for. 0, or the kCopy* code of the first failed step.
std::uint16_t CompleteCopy(DosEnv& env, DosHandle src, DosHandle dst,
                           std::string_view destination, const SourceMeta& meta,
                           CopyBuffer buffer, bool sync_to_disk) {
  if (std::uint16_t code = MoveData(env, src, dst, buffer)) {
    return code;
  }
  FileTime time;
  if (env.GetFileTime(src, &time) != kDosOk) return kCopyGetStamp;
  if (env.SetFileTime(dst, time) != kDosOk) return kCopySetStamp;
  // The permissions go where the file system holds them: one that keeps
  // none (FAT) refuses, and the copy stands without them.
  env.SetPermissions(dst, meta.permissions, meta.attr);
  if (sync_to_disk &&
      (env.Sync(dst) != kDosOk || env.SyncEntry(destination) != kDosOk)) {
    return kCopyWrite;  // the data may not have reached the disk
  }
  return kCopyOk;
}

// The target folder of the transfer when destination lies in it.
RunFolder* TargetFolderOf(RunState& state, std::string_view destination) {
  if (SplitFileSpec(destination).dir != state.settings.TargetDir.view()) {
    return nullptr;
  }
  return FolderFor(state, state.target_folder, state.settings.TargetDir);
}

// The source folder when path lies in it.
RunFolder* SourceFolderOf(RunState& state, std::string_view path) {
  if (SplitFileSpec(path).dir != state.SourceDir.view()) return nullptr;
  return SourceFolder(state);
}

// Remembers that the run made a file at destination (a copy or a move).
void KnowMade(RunState& state, std::string_view destination) {
  if (RunFolder* target = TargetFolderOf(state, destination)) {
    target->known().Add(SplitFileSpec(destination).name, NameKind::kFile);
  }
}

// Remembers that the file at path in SourceDir is gone.
void KnowGone(RunState& state, std::string_view path) {
  if (RunFolder* source = SourceFolderOf(state, path)) {
    source->known().Remove(SplitFileSpec(path).name);
  }
}

// A move by one rename with no-replace from SourceDir into TargetDir. A
// read-only source is not moved so: it takes the copy, whose deletion of
// the source refuses it as DOS does. 0 when the file was moved.
std::uint16_t MoveByRename(RunState& state, std::string_view source,
                           std::string_view destination) {
  if (state.FoundEntry.Attr & kAttrReadOnly) return kDosAccessDenied;
  RunFolder* from = SourceFolderOf(state, source);
  RunFolder* to = TargetFolderOf(state, destination);
  if (from == nullptr || to == nullptr) return kDosNotSameDevice;
  std::uint16_t code =
      state.env->RenameAt(from->handle(), SplitFileSpec(source).name,
                          to->handle(), SplitFileSpec(destination).name);
  if (code == kDosOk) {
    KnowGone(state, source);
    KnowMade(state, destination);
  }
  return code;
}

// Removes the copy a failed move made, read-only or not.
void RemoveCopy(DosEnv& env, std::string_view destination) {
  env.SetAttr(destination, kAttrArchive);
  env.Delete(destination);
}

// After a move's copy is on disk: removes the source only while its name
// still stands for the very file that was copied. The source is first
// renamed, never over another file, to a private name that no DOS program
// sees and no other run takes, then compared with the copied file, then
// deleted, or put back when it is another file. A file that took the name
// meanwhile is left alone, and the move fails: its copy is removed again.
// A refused rename or deletion stops the run, as a refused deletion of the
// source always has.
// A refused removal of a moved file's source: the copy stays, as a copy.
[[noreturn]] void StopWithCopy(RunState& state, std::uint16_t code,
                               std::string_view source,
                               std::string_view destination) {
  Note(state, ChangeKind::kCopy, source, destination);
  RuntimeErrorStop(state, code, Location("TransferFile", source));
}

// The private name a move across file systems gives its source at path
// while it checks and removes it: ".NAME.<inode>.daytag" in the same folder.
std::string PrivateName(std::string_view path, std::uint64_t ino) {
  const FileSpecParts parts = SplitFileSpec(path);
  std::string hidden(parts.dir);
  hidden += '.';
  hidden += parts.name;
  hidden += '.';
  hidden += std::to_string(ino);
  hidden += ".daytag";
  return hidden;
}

bool RemoveMovedSource(RunState& state, const LString<255>& source,
                       std::string_view destination, const FileInfo& copied) {
  DosEnv& env = *state.env;
  const std::string hidden = PrivateName(source, copied.id.ino);
  std::uint16_t code = env.Rename(source, hidden);
  if (code == kDosFileNotFound || code == kDosAccessDenied) {
    // Gone, or the private name is in use: the name cannot be checked.
    if (code == kDosAccessDenied && FileExists(env, source)) {
      StopWithCopy(state, code, source, destination);
    }
    RemoveCopy(env, destination);
    KnowGone(state, destination);
    state.ErrorText = kSourceChangedText;
    return false;
  }
  if (code != kDosOk) StopWithCopy(state, code, source, destination);
  // The rename set the change time; size and modification time still tell
  // a write since the copy's check.
  FileInfo now;
  if (env.GetFileInfo(hidden, &now) == kDosOk &&
      Unchanged(copied, now, /*renamed=*/true)) {
    code = env.Delete(hidden);
    if (code == kDosOk) {
      KnowGone(state, source);
      return true;
    }
    env.Rename(hidden, source);
    StopWithCopy(state, code, source, destination);
  }
  env.Rename(hidden, source);  // another file: back under its name
  RemoveCopy(env, destination);
  KnowGone(state, destination);
  state.ErrorText = kSourceChangedText;
  return false;
}

// True when another program holds the regular file name in SourceDir open
// for writing. The file itself is asked only when it is to be copied or
// moved; a rename alone trusts the list of writers taken at the run's
// first file, which costs nothing per file.
bool OpenForWritingElsewhere(RunState& state, const SearchRec& entry,
                             const LString<255>& name) {
  if ((entry.Attr & kAttrDirectory) || IsSpecialFile(entry.Attr)) return false;
  bool writing = false;
  const bool ask_file = IsTransfer(state.settings.TransferMode);
  return state.env->OpenForWriting(Concat<255>(state.SourceDir, name), entry.Id,
                                   ask_file, &writing) == kDosOk &&
         writing;
}

// The visible name a private name ".NAME.<inode>.daytag" stands for, and
// the inode it names.
bool ParsePrivateName(std::string_view hidden, std::string* visible,
                      std::uint64_t* ino) {
  constexpr std::string_view kTail = ".daytag";
  if (hidden.size() <= 1 + kTail.size() || !hidden.ends_with(kTail)) {
    return false;
  }
  std::string_view middle = hidden.substr(1, hidden.size() - 1 - kTail.size());
  std::size_t dot = middle.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view digits = middle.substr(dot + 1);
  if (digits.empty() || digits.size() > 19) return false;
  *ino = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    *ino = *ino * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *visible = std::string(middle.substr(0, dot));
  return true;
}

// True when b is a regular file with exactly the bytes of a.
bool WholeCopy(DosEnv& env, std::string_view a, std::string_view b) {
  DosFile fa(env);
  DosFile fb(env);
  FileInfo ia;
  FileInfo ib;
  if (fa.Open(a, OpenMode::kRead) != kDosOk ||
      fb.Open(b, OpenMode::kRead) != kDosOk ||
      env.GetHandleInfo(fa.get(), &ia) != kDosOk ||
      env.GetHandleInfo(fb.get(), &ib) != kDosOk || ia.size != ib.size ||
      ia.id == ib.id) {
    return false;
  }
  std::string ba(kCopyBufferSize / 2, '\0');
  std::string bb(kCopyBufferSize / 2, '\0');
  for (std::int64_t done = 0; done < ia.size;) {
    std::size_t ga = 0;
    std::size_t gb = 0;
    if (env.Read(fa.get(), ba.data(), ba.size(), &ga) != kDosOk ||
        env.Read(fb.get(), bb.data(), ga, &gb) != kDosOk || ga == 0 ||
        gb != ga || ba.compare(0, ga, bb, 0, gb) != 0) {
      return false;
    }
    done += static_cast<std::int64_t>(ga);
  }
  return true;
}

}  // namespace

void SettleKilledMoves(RunState& state, const std::function<void()>& report) {
  DosEnv& env = *state.env;
  DosDir dir = kNoDir;
  if (env.OpenDir(state.SourceDir, &dir) != kDosOk) return;
  std::vector<std::string> names;
  std::uint16_t listed = env.ListPrivateNames(dir, &names);
  env.CloseDir(dir);
  if (listed != kDosOk) return;
  const DefaultsBlock& s = state.settings;
  for (const std::string& name : names) {
    std::string visible;
    std::uint64_t ino = 0;
    FileInfo info;
    const LString<255> hidden = Concat<255>(state.SourceDir, name);
    // Only a name this program gave: it carries the file's own inode.
    if (!ParsePrivateName(name, &visible, &ino) ||
        env.GetFileInfo(hidden, &info) != kDosOk || !info.regular ||
        info.id.ino != ino) {
      continue;
    }
    const LString<255> source = Concat<255>(state.SourceDir, visible);
    state.FoundEntry.Name = visible;
    PrepareNames(state);
    state.NewName = state.BaseName;
    state.ErrorText.Clear();
    // The move was done when the target holds a whole copy: the source may
    // go. Anything less, and it comes back under its name.
    const bool whole =
        !s.TargetDir.empty() &&
        WholeCopy(env, hidden, Concat<255>(s.TargetDir, visible));
    if (whole && env.Delete(hidden) == kDosOk) {
      state.AlreadyNamed = s.TransferMode != 'M';
      if (state.recorder != nullptr) {
        Note(state, ChangeKind::kMove, source,
             Concat<255>(s.TargetDir, visible));
      }
      state.ErrorText = kKilledMoveDoneText;
    } else {
      state.AlreadyNamed = true;
      std::uint16_t code = env.Rename(hidden, source);
      state.ErrorText =
          code == kDosOk ? kKilledMoveUndoneText : kKilledMoveBlockedText;
    }
    report();
    state.ErrorText.Clear();
    state.AlreadyNamed = false;
  }
}

void PrepareNames(RunState& state) {
  std::string_view name = state.FoundEntry.Name.view();
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) dot = name.size();
  state.BaseName = name.substr(0, dot);
  state.BaseExt = name.substr(dot);
  const LString<4>& new_extension = state.settings.NewExtension;
  if (new_extension.empty()) {
    state.NewExt = state.BaseExt;
  } else if (new_extension.view() == ".") {
    state.NewExt.Clear();  // no extension: DOS drops the trailing dot
  } else {
    state.NewExt = new_extension;
  }
}

void RenameFile(RunState& state, SearchRec entry) {
  const DefaultsBlock& s = state.settings;
  state.NewName =
      DateCodedName(state.BaseName, entry, s.DateFormat, state.Utf8Locale);

  LString<255> old_name = Concat<255>(state.BaseName, state.BaseExt);
  LString<255> final_name = Concat<255>(state.NewName, state.NewExt);

  state.AlreadyNamed = SameTextIgnoringCase(old_name, final_name);
  if (state.AlreadyNamed) return;
  if (!StampIsDate(entry.Time)) {
    state.ErrorText = kInvalidStampText;
    return;
  }
  if (OpenForWritingElsewhere(state, entry, old_name)) {
    state.ErrorText = kOpenForWritingText;
    state.LeftForLater = true;
    return;
  }

  const bool directory = (entry.Attr & kAttrDirectory) != 0;
  std::uint16_t code = kDosOk;
  if (s.CollisionMode == 'C') {
    // A name another process takes between the check and the rename makes
    // the rename fail without replacing it; numbering goes on after it.
    const LString<255> unnumbered = final_name;
    for (int n = 0;; ++n) {
      if (!NextFreeName(state, unnumbered, &n, &final_name)) {
        state.ErrorText = kNoFreeNameText;
        return;
      }
      code = RenameInSource(state, old_name, final_name, directory);
      RunFolder* source = SourceFolder(state);
      if (code != kDosAccessDenied || source == nullptr ||
          !source->FileOnDisk(final_name)) {
        break;
      }
    }
  } else if (IsOwnFile(state, Concat<255>(state.SourceDir, final_name)) ||
             (IsTransfer(s.TransferMode) &&
              IsOwnFile(state, Concat<255>(s.TargetDir, final_name)))) {
    // The run's own log and journal are never deleted to make way: the
    // rename is refused as one onto a name in use is.
    code = kDosAccessDenied;
  } else {
    // Target directory first, then the source directory.
    RunFolder* source = SourceFolder(state);
    if (IsTransfer(s.TransferMode)) {
      DeleteInTheWay(state, FolderFor(state, state.target_folder, s.TargetDir),
                     s.TargetDir, final_name);
    }
    DeleteInTheWay(state, source, state.SourceDir, final_name);
    code = RenameInSource(state, old_name, final_name, directory);
  }

  LString<255> new_path = Concat<255>(state.SourceDir, final_name);
  if (code != kDosOk) {
    std::string text = "Error # ";
    text += std::to_string(code);
    text += " while trying to rename file";
    state.ErrorText = text;
    return;
  }
  Note(state, ChangeKind::kRename, Concat<255>(state.SourceDir, old_name),
       new_path);
  if (IsTransfer(s.TransferMode)) {
    TransferFile(state, new_path, Concat<255>(s.TargetDir, final_name));
  }
}

bool FindFreeName(RunState& state, LString<255>* final_name) {
  const LString<255> unnumbered = *final_name;
  int n = 0;
  return NextFreeName(state, unnumbered, &n, final_name);
}

void TransferFile(RunState& state, LString<255> source,
                  LString<255> destination) {
  char mode = state.settings.TransferMode;
  // Any stored mode other than C and M transfers nothing.
  if (!state.ErrorText.empty() || !IsTransfer(mode)) return;
  std::uint16_t error = 0;
  std::uint16_t dos_code = 0;
  if (SameFile(*state.env, source, destination, &error, &dos_code)) {
    state.ErrorText = kSameFileText;
    return;
  }
  // A destination that cannot be examined (TargetDir missing or no
  // directory) is no same file: the refusal names the real cause.
  if (error != 0) {
    state.ErrorText = CopyRefusedText(dos_code);
    return;
  }
  // Only a regular file is copied: a FIFO, socket or device is never
  // opened (a FIFO would hold the run and every signal).
  std::uint8_t attr = 0;
  if (state.env->GetAttr(source, &attr) == kDosOk && IsSpecialFile(attr)) {
    state.ErrorText = CopyRefusedText(kDosAccessDenied);
    return;
  }
  const bool move = mode == 'M';
  // Within one file system a move is a rename into TargetDir: no data is
  // copied and the file keeps its identity, owner and times. Across file
  // systems (17), or where a rename is refused, the copy below runs and
  // reports what stands in its way.
  if (move && MoveByRename(state, source, destination) == kDosOk) {
    Note(state, ChangeKind::kMove, source, destination);
    return;
  }
  char buffer[kCopyBufferSize];
  FileInfo copied;
  std::uint16_t code = CopyFile(*state.env, source, destination, buffer,
                                sizeof buffer, /*sync_to_disk=*/move, &copied);
  if (code != kCopyOk) {
    state.ErrorText = CopyErrorText(code);
    return;
  }
  KnowMade(state, destination);
  if (!move) {
    Note(state, ChangeKind::kCopy, source, destination);
    return;
  }
  // The copy's data and directory entry are on disk: the source may go.
  if (RemoveMovedSource(state, source, destination, copied)) {
    Note(state, ChangeKind::kMove, source, destination);
  }
}

bool SameFile(DosEnv& env, std::string_view a, std::string_view b,
              std::uint16_t* error, std::uint16_t* dos_code) {
  std::uint16_t unused = 0;
  if (dos_code == nullptr) dos_code = &unused;
  *error = 0;
  *dos_code = kDosOk;
  std::uint8_t attr_a = 0;
  std::uint8_t attr_b = 0;
  if ((*dos_code = env.GetAttr(a, &attr_a)) != kDosOk) {
    *error = 1;
    return false;
  }
  std::uint16_t code = env.GetAttr(b, &attr_b);
  if (code != kDosOk) {
    if (code != kDosFileNotFound) {
      *error = 2;
      *dos_code = code;
    }
    return false;
  }
  if (attr_a != attr_b) return false;
  FileId id_a;
  FileId id_b;
  if ((*dos_code = env.GetFileId(a, &id_a)) != kDosOk ||
      (*dos_code = env.GetFileId(b, &id_b)) != kDosOk) {
    *error = 3;
    return false;
  }
  return id_a == id_b;
}

std::string CopyRefusedText(std::uint16_t code) {
  std::string text = "Error # ";
  text += std::to_string(code);
  text += " while trying to copy file";
  return text;
}

std::uint16_t CopyFile(DosEnv& env, std::string_view source,
                       std::string_view destination, char* buffer,
                       std::size_t size, bool sync_to_disk, FileInfo* copied) {
  SourceMeta meta;
  if (env.GetAttr(source, &meta.attr) != kDosOk ||
      env.GetPermissions(source, &meta.permissions) != kDosOk) {
    return kCopyOpenSource;
  }
  DosFile src(env);
  if (src.Open(source, OpenMode::kRead) != kDosOk) return kCopyOpenSource;
  FileInfo unused;
  FileInfo& before = copied != nullptr ? *copied : unused;
  if (env.GetHandleInfo(src.get(), &before) != kDosOk) return kCopyOpenSource;
  // Never over an existing file: the name was checked free or cleared, and
  // one that appeared since is left alone.
  DosFile dst(env);
  if (dst.Create(destination, CreateMode::kNew) != kDosOk) {
    return kCopyOpenDest;
  }
  std::uint16_t code = CompleteCopy(env, src.get(), dst.get(), destination,
                                    meta, {buffer, size}, sync_to_disk);
  FileInfo after;
  if (code == kCopyOk && (env.GetHandleInfo(src.get(), &after) != kDosOk ||
                          !Unchanged(before, after, /*renamed=*/false))) {
    code = kCopySourceChanged;
  }
  if (code != kCopyOk) {
    // The one clean-up path: a copy made read-only is made writable again,
    // so that the half-done destination can go.
    if (meta.attr & kAttrReadOnly) {
      env.SetPermissions(dst.get(), meta.permissions, kAttrArchive);
    }
    dst.Close();
    env.Delete(destination);
    return code;
  }
  // The destination is complete; a failed close leaves it in place.
  if (dst.Close() != kDosOk) return kCopyClose;
  return kCopyOk;
}

std::string_view CopyErrorText(std::uint16_t code) {
  switch (code) {
    case kCopyOpenSource:
      return "Unable to open source file during copy";
    case kCopyOpenDest:
      return "Unable to open destination file during copy";
    case kCopyRead:
      return "Error reading from source file during copy";
    case kCopyWrite:
      return "Error writing to destination file during copy";
    case kCopyGetStamp:
      return "Error getting Date/Time stamp for source file during copy";
    case kCopySetStamp:
      return "Error getting Date/Time stamp for destination file during copy";
    case kCopyClose:
      return "Error closing destination file during copy";
    case kCopySourceChanged:
      return kSourceChangedText;
    default:
      return "UnKnown error during copy operation";
  }
}

}  // namespace daytag
