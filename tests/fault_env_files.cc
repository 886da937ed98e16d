// The open-file services of the host double: each call journaled and
// failed on request, writes cut short or the disk full.
#include <algorithm>

#include "tests/fault_env.h"

namespace daytag::testing {

std::uint16_t FaultEnv::Open(std::string_view p, OpenMode m, DosHandle* h) {
  return PathOp(Op::kOpen, p, [&] {
    std::uint16_t code = DosEnvWrapper::Open(p, m, h);
    if (code == kDosOk) Opened(*h, p, m == OpenMode::kAppend);
    return code;
  });
}

std::uint16_t FaultEnv::OpenAppend(std::string_view p, DosHandle* h,
                                   std::int64_t* s, OpenRefusal* r) {
  *r = OpenRefusal::kNone;
  return PathOp(Op::kOpen, p, [&] {
    std::uint16_t code = DosEnvWrapper::OpenAppend(p, h, s, r);
    if (code == kDosOk) Opened(*h, p, true);
    return code;
  });
}

std::uint16_t FaultEnv::OpenJournal(std::string_view p, bool strict,
                                    DosHandle* h, std::int64_t* s,
                                    OpenRefusal* r) {
  *r = OpenRefusal::kNone;
  return PathOp(Op::kOpen, p, [&] {
    std::uint16_t code = DosEnvWrapper::OpenJournal(p, strict, h, s, r);
    if (code == kDosOk) Opened(*h, p, true);
    return code;
  });
}

std::uint16_t FaultEnv::Create(std::string_view p, CreateMode m, DosHandle* h) {
  return PathOp(Op::kCreate, p, [&] {
    std::uint16_t code = DosEnvWrapper::Create(p, m, h);
    if (code == kDosOk) Opened(*h, p, false);
    return code;
  });
}

std::uint16_t FaultEnv::Read(DosHandle h, void* b, std::size_t n,
                             std::size_t* got) {
  *got = 0;
  return HandleOp(Op::kRead, h,
                  [&] { return DosEnvWrapper::Read(h, b, n, got); });
}

std::uint16_t FaultEnv::Write(DosHandle h, const void* b, std::size_t n,
                              std::size_t* w) {
  *w = 0;
  std::size_t index = 0;
  std::uint16_t fault = Enter(Op::kWrite, {}, h, n, &index);
  if (fault != 0) return Leave(index, fault);
  std::size_t take = n > short_by_ ? n - short_by_ : 0;
  take = std::min(take, room_);
  if (room_ != kUnlimited) room_ -= take;
  if (h == kStdOutHandle && capture_stdout_) {
    std_out_.append(static_cast<const char*>(b), take);
    *w = take;
    return Leave(index, kDosOk);
  }
  if (take == 0) return Leave(index, kDosOk);
  return Leave(index, DosEnvWrapper::Write(h, b, take, w));
}

std::uint16_t FaultEnv::ReadAt(DosHandle h, std::int64_t o, void* b,
                               std::size_t n, std::size_t* got) {
  *got = 0;
  return HandleOp(Op::kReadAt, h,
                  [&] { return DosEnvWrapper::ReadAt(h, o, b, n, got); });
}

std::uint16_t FaultEnv::Seek(DosHandle h, std::int64_t o) {
  return HandleOp(Op::kSeek, h, [&] { return DosEnvWrapper::Seek(h, o); });
}

std::uint16_t FaultEnv::FileSize(DosHandle h, std::int64_t* s) {
  return HandleOp(Op::kFileSize, h,
                  [&] { return DosEnvWrapper::FileSize(h, s); });
}

std::uint16_t FaultEnv::Truncate(DosHandle h, std::int64_t s) {
  return HandleOp(Op::kTruncate, h,
                  [&] { return DosEnvWrapper::Truncate(h, s); });
}

std::uint16_t FaultEnv::GetStamp(DosHandle h, std::uint32_t* s) {
  return HandleOp(Op::kGetStamp, h,
                  [&] { return DosEnvWrapper::GetStamp(h, s); });
}

std::uint16_t FaultEnv::SetStamp(DosHandle h, std::uint32_t s) {
  return HandleOp(Op::kSetStamp, h,
                  [&] { return DosEnvWrapper::SetStamp(h, s); });
}

std::uint16_t FaultEnv::GetFileTime(DosHandle h, FileTime* t) {
  return HandleOp(Op::kGetFileTime, h,
                  [&] { return DosEnvWrapper::GetFileTime(h, t); });
}

std::uint16_t FaultEnv::SetFileTime(DosHandle h, FileTime t) {
  return HandleOp(Op::kSetFileTime, h,
                  [&] { return DosEnvWrapper::SetFileTime(h, t); });
}

std::uint16_t FaultEnv::CopyRange(DosHandle f, DosHandle t, std::size_t n,
                                  std::size_t* c) {
  *c = 0;
  std::size_t index = 0;
  std::uint16_t fault = Enter(Op::kCopyRange, {}, t, n, &index);
  if (fault != 0) return Leave(index, fault);
  // A full disk fails the kernel's copy (ENOSPC is a general failure).
  if (room_ == 0) return Leave(index, kDosGeneralFailure);
  std::size_t want = std::min({n, copy_chunk_, room_});
  std::uint16_t code = DosEnvWrapper::CopyRange(f, t, want, c);
  if (room_ != kUnlimited) room_ -= *c;
  return Leave(index, code);
}

std::uint16_t FaultEnv::Sync(DosHandle h) {
  return HandleOp(Op::kSync, h, [&] {
    std::uint16_t code = DosEnvWrapper::Sync(h);
    if (code == kDosOk && disk_ != nullptr) disk_->FileSynced(h);
    return code;
  });
}

std::uint16_t FaultEnv::SyncEntry(std::string_view p) {
  return PathOp(Op::kSyncEntry, p, [&] {
    std::uint16_t code = DosEnvWrapper::SyncEntry(p);
    if (code == kDosOk && disk_ != nullptr) disk_->EntrySynced(p);
    return code;
  });
}

std::uint16_t FaultEnv::Close(DosHandle h) {
  std::size_t index = 0;
  std::uint16_t fault = Enter(Op::kClose, {}, h, 0, &index);
  open_.erase(h);
  std::uint16_t code = DosEnvWrapper::Close(h);
  return Leave(index, fault != 0 ? fault : code);
}

std::uint16_t FaultEnv::GetHandleInfo(DosHandle h, FileInfo* i) {
  return HandleOp(Op::kGetHandleInfo, h,
                  [&] { return DosEnvWrapper::GetHandleInfo(h, i); });
}

std::uint16_t FaultEnv::OpenForWriting(std::string_view p, const FileId& id,
                                       bool a, bool* w) {
  return PathOp(Op::kOpenForWriting, p,
                [&] { return DosEnvWrapper::OpenForWriting(p, id, a, w); });
}

std::uint16_t FaultEnv::ListPrivateNames(DosDir d,
                                         std::vector<std::string>* n) {
  return PathOp(Op::kListPrivateNames, PathIn(d, ""),
                [&] { return DosEnvWrapper::ListPrivateNames(d, n); });
}

std::uint16_t FaultEnv::GetFileInfo(std::string_view p, FileInfo* i) {
  return PathOp(Op::kGetFileInfo, p,
                [&] { return DosEnvWrapper::GetFileInfo(p, i); });
}

std::uint16_t FaultEnv::GetCurrentDir(std::string* d) {
  return PathOp(Op::kGetCurrentDir, {},
                [&] { return DosEnvWrapper::GetCurrentDir(d); });
}

void FaultEnv::GetTime(int* h, int* m, int* s) {
  std::size_t index = 0;
  Enter(Op::kGetTime, {}, -1, 0, &index);
  DosEnvWrapper::GetTime(h, m, s);
}

void FaultEnv::GetDate(int* y, int* m, int* d) {
  std::size_t index = 0;
  Enter(Op::kGetDate, {}, -1, 0, &index);
  if (!fixed_date_) {
    DosEnvWrapper::GetDate(y, m, d);
    return;
  }
  *y = year_;
  *m = month_;
  *d = day_;
}

}  // namespace daytag::testing
