// The open-file services of the host double: each call journaled and
// failed on request, writes cut short or the disk full.
#include <algorithm>

#include "tests/fault_env.h"

namespace daytag::testing {

DosCode FaultEnv::OpenAt(DosDir d, std::string_view n, const OpenRequest& how,
                         DosHandle* h, OpenReply* r) {
  // Reset first, so that a refused or faulted open does not show an earlier call's refusal.
  r->refusal = OpenRefusal::kNone;
  const bool create = how.kind == OpenKind::kCreate;
  const bool appending = !create && how.mode == OpenMode::kAppend;
  const std::string p = PathIn(d, n);
  if (DosCode refused = PathCall(create ? Op::kCreate : Op::kOpen, d, p)) {
    return refused;
  }
  return PathOp(create ? Op::kCreate : Op::kOpen, p, [&] {
    DosCode code = DosEnvWrapper::OpenAt(d, n, how, h, r);
    // Kept after a success alone: later calls on *h get their path from this entry, and
    // OpenHandles counts it until Close.
    if (code == kDosOk) Opened(*h, p, appending);
    return code;
  });
}

DosCode FaultEnv::SetOpenFileInfo(DosHandle h, const FileChange& c) {
  Op op = Op::kSetPermissions;
  if (c.what == FileChange::What::kSize) op = Op::kTruncate;
  if (c.what == FileChange::What::kStamp) op = Op::kSetStamp;
  if (c.what == FileChange::What::kTime) op = Op::kSetFileTime;
  return HandleOp(op, h, [&] { return DosEnvWrapper::SetOpenFileInfo(h, c); });
}

DosCode FaultEnv::Read(DosHandle h, void* b, std::size_t n, std::size_t* got) {
  *got = 0;
  return HandleOp(Op::kRead, h,
                  [&] { return DosEnvWrapper::Read(h, b, n, got); });
}

DosCode FaultEnv::Write(DosHandle h, const void* b, std::size_t n,
                        std::size_t* w) {
  *w = 0;
  std::size_t index = 0;
  DosCode fault = Enter(Op::kWrite, {}, h, n, &index);
  if (fault) return Leave(index, fault);
  // With short_by_ 3 and room_ 10, a write of 8 takes 5 and leaves room for 5; a write of 9 next
  // is cut to 6, then to 5, and the disk is full.
  std::size_t take = n > short_by_ ? n - short_by_ : 0;
  take = std::min(take, room_);
  // kUnlimited stands for no limit; taking from it would turn it into a real one.
  if (room_ != kUnlimited) room_ -= take;
  // Comes after the cuts, so std_out() holds what a short or full write let through, and the host
  // sees none of it.
  if (h == kStdOutHandle && capture_stdout_) {
    std_out_.append(static_cast<const char*>(b), take);
    *w = take;
    return Leave(index, kDosOk);
  }
  // Code 0 with *w still 0 is how the full disk shows itself; the host is not called.
  if (take == 0) return Leave(index, kDosOk);
  return Leave(index, DosEnvWrapper::Write(h, b, take, w));
}

DosCode FaultEnv::ReadAt(DosHandle h, std::int64_t o, void* b, std::size_t n,
                         std::size_t* got) {
  *got = 0;
  return HandleOp(Op::kReadAt, h,
                  [&] { return DosEnvWrapper::ReadAt(h, o, b, n, got); });
}

DosCode FaultEnv::Seek(DosHandle h, std::int64_t o) {
  return HandleOp(Op::kSeek, h, [&] { return DosEnvWrapper::Seek(h, o); });
}

DosCode FaultEnv::CopyRange(DosHandle f, DosHandle t, std::size_t n,
                            std::size_t* c) {
  *c = 0;
  std::size_t index = 0;
  // Journaled under the target handle t, so the Call's path is that of the file written.
  DosCode fault = Enter(Op::kCopyRange, {}, t, n, &index);
  if (fault) return Leave(index, fault);
  // A full disk fails the kernel's copy (ENOSPC is a general failure).
  if (room_ == 0) return Leave(index, kDosGeneralFailure);
  // With n 100, copy_chunk_ 64 and room_ 40 this asks for 40. If the host copies them all, room_
  // drops to 0 and the next call fails above.
  std::size_t want = std::min({n, copy_chunk_, room_});
  DosCode code = DosEnvWrapper::CopyRange(f, t, want, c);
  if (room_ != kUnlimited) room_ -= *c;
  return Leave(index, code);
}

DosCode FaultEnv::Sync(DosHandle h) {
  return HandleOp(Op::kSync, h, [&] {
    DosCode code = DosEnvWrapper::Sync(h);
    // The crash model hears of it after a success alone, so a Sync made to fail leaves the data
    // unsynced for PowerCut.
    if (code == kDosOk && disk_ != nullptr) disk_->FileSynced(h);
    return code;
  });
}

DosCode FaultEnv::SyncEntry(std::string_view p) {
  if (DosCode refused = PathCall(Op::kSyncEntry, kWorkingDir, p)) {
    return refused;
  }
  return PathOp(Op::kSyncEntry, p, [&] {
    DosCode code = DosEnvWrapper::SyncEntry(p);
    if (code == kDosOk && disk_ != nullptr) disk_->EntrySynced(p);
    return code;
  });
}

DosCode FaultEnv::SyncFolder(DosDir d) {
  const std::string p = PathIn(d, "");
  return PathOp(Op::kSyncFolder, p, [&] {
    DosCode code = DosEnvWrapper::SyncFolder(d);
    if (code == kDosOk && disk_ != nullptr) {
      // The folder goes over with a closing slash: "/t" becomes "/t/". An empty path stays empty,
      // and testing for that first keeps back() off an empty string.
      disk_->EntrySynced(p.empty() || p.back() == '/' ? p : p + "/");
    }
    return code;
  });
}

DosCode FaultEnv::Close(DosHandle h) {
  std::size_t index = 0;
  DosCode fault = Enter(Op::kClose, {}, h, 0, &index);
  // Enter must come first, since it reads the handle's path from open_. The entry goes even with a
  // fault, as the host is asked to close the handle in both cases.
  open_.erase(h);
  DosCode code = DosEnvWrapper::Close(h);
  return Leave(index, fault ? fault : code);
}

DosCode FaultEnv::GetOpenFileInfo(DosHandle h, InfoWanted w, FileInfo* i) {
  Op op = Op::kGetHandleInfo;
  if (w == InfoWanted::kId) op = Op::kGetHandleId;
  if (w == InfoWanted::kSize) op = Op::kFileSize;
  if (w == InfoWanted::kStamp) op = Op::kGetStamp;
  if (w == InfoWanted::kTime) op = Op::kGetFileTime;
  return HandleOp(op, h,
                  [&] { return DosEnvWrapper::GetOpenFileInfo(h, w, i); });
}

DosCode FaultEnv::OpenForWriting(std::string_view p, const FileId& id, bool a,
                                 Writers* w) {
  return PathOp(Op::kOpenForWriting, p,
                [&] { return DosEnvWrapper::OpenForWriting(p, id, a, w); });
}

DosCode FaultEnv::GetCurrentDir(std::string* d) {
  return PathOp(Op::kGetCurrentDir, {},
                [&] { return DosEnvWrapper::GetCurrentDir(d); });
}

DosCode FaultEnv::WatchFolder(std::string_view dir,
                              std::unique_ptr<FolderEvents>* events) {
  return PathOp(Op::kWatchFolder, dir, [&] {
    // With a script set the host's watch is not started; the script is called once for each
    // WatchFolder that has no fault.
    if (!watch_events_) return DosEnvWrapper::WatchFolder(dir, events);
    *events = watch_events_();
    return kDosOk;
  });
}

void FaultEnv::GetClock(DosClock* now) {
  std::size_t index = 0;
  // The service returns no code, so a fault armed for kGetDate is dropped here; the hook, the
  // count and the journal still work.
  Enter(Op::kGetDate, {}, kNoHandle, 0, &index).IgnoreError();
  DosEnvWrapper::GetClock(now);
  if (fixed_date_) {
    now->year = year_;
    now->month = month_;
    now->day = day_;
  }
}
}  // namespace daytag::testing
