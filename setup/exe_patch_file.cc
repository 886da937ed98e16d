#include "setup/exe_patch_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/dos_stamp.h"

namespace daytag {
namespace {

// The lowest offset in data[0, n) at which the len bytes of pattern start;
// empty for none.
std::optional<std::int64_t> FindLowest(const std::uint8_t* data, std::size_t n,
                                       const std::uint8_t* pattern,
                                       std::size_t len) {
  const std::uint8_t* end = data + n;
  const std::uint8_t* hit = std::search(data, end, pattern, pattern + len);
  if (hit == end) return std::nullopt;
  return hit - data;
}

}  // namespace

ExePatchFile::~ExePatchFile() { Release(); }

void ExePatchFile::Release() {
  file_.Close().IgnoreError();
  buffer_.reset();
}

DosCode ExePatchFile::Open(std::string_view name, StampPolicy policy,
                           std::uint16_t buffer_size, OpenMode mode) {
  return Start(policy, buffer_size,
               [&](DosFile* file) { return file->Open(name, mode); });
}

DosCode ExePatchFile::Create(std::string_view name, std::uint16_t buffer_size) {
  return Start(SystemStamp, buffer_size, [&](DosFile* file) {
    return file->Create(name, CreateMode::kNew);
  });
}

DosCode ExePatchFile::Start(StampPolicy policy, std::uint16_t buffer_size,
                            const std::function<DosCode(DosFile*)>& open) {
  Release();
  policy_ = policy;
  buffer_size_ = buffer_size;
  written_ = false;
  if (buffer_size < kMinSearchBuffer) return kDosNoMemory;
  buffer_.reset(new (std::nothrow) std::uint8_t[buffer_size]);
  if (!buffer_) return kDosNoMemory;
  DosFile file(*env_);
  DosCode code = open(&file);
  // Without the stamp KeepStamp and TodayStamp could not do their work.
  if (code == kDosOk) code = env_->GetStamp(file.get(), &stamp_);
  if (code != kDosOk) {
    buffer_.reset();
    return code;
  }
  file_ = std::move(file);
  return kDosOk;
}

PatchStatus ExePatchFile::ReadWindow(std::int64_t offset, std::uint8_t* dest,
                                     std::size_t n, std::size_t* got) {
  *got = 0;
  DosCode code = env_->Seek(file_.get(), offset);
  // A read may hand over less than asked before the end of the file; only
  // a read of 0 bytes marks the end.
  while (code == kDosOk && *got < n) {
    std::size_t part = 0;
    code = env_->Read(file_.get(), dest + *got, n - *got, &part);
    if (code == kDosOk && part == 0) break;
    *got += part;
  }
  return code ? PatchStatus::Transfer(code) : PatchStatus();
}

PatchStatus ExePatchFile::Size(std::int64_t* size) {
  if (!file_.is_open()) return PatchStatus::Transfer(kDosInvalidHandle);
  if (DosCode code = env_->FileSize(file_.get(), size)) {
    return PatchStatus::Transfer(code);
  }
  return {};
}

// The pattern's length and the skipped tail: a swap fails every search
// test.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
PatchStatus ExePatchFile::SearchBackward(const std::uint8_t* pattern,
                                         std::uint16_t len, std::int64_t skip,
                                         std::optional<std::int64_t>* found) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  found->reset();
  if (!file_.is_open()) return PatchStatus::Transfer(kDosInvalidHandle);
  if (len == 0 || len >= buffer_size_) return {};
  std::int64_t size = 0;
  if (PatchStatus status = Size(&size); !status.ok()) return status;
  // The searched area is [0, end): the skipped tail is never read, also
  // when the file is shorter than one window.
  std::int64_t end = size - std::max<std::int64_t>(skip, 0);
  if (end < 0) end = 0;

  // Each window after the first reads step bytes fresh in front of the
  // previous one; the last len bytes of the buffer carry the first len
  // bytes of the previous window, so a match on the border is seen whole.
  const std::size_t step = buffer_size_ - len;
  std::uint8_t* buf = buffer_.get();
  std::int64_t pos = std::max<std::int64_t>(end - buffer_size_, 0);
  std::size_t n = 0;
  PatchStatus status =
      ReadWindow(pos, buf, static_cast<std::size_t>(end - pos), &n);
  if (!status.ok()) return status;
  std::optional<std::int64_t> idx = FindLowest(buf, n, pattern, len);
  while (!idx && pos > 0) {
    std::memmove(buf + step, buf, len);
    std::int64_t prev = pos;
    pos = std::max<std::int64_t>(pos - static_cast<std::int64_t>(step), 0);
    // step bytes, except for the window that reaches the start of the file.
    std::size_t count = static_cast<std::size_t>(prev - pos);
    std::size_t m = 0;
    status = ReadWindow(pos, buf, count, &m);
    if (!status.ok()) return status;
    if (m < step) std::memmove(buf + m, buf + step, len);
    if (m > 0) idx = FindLowest(buf, m + len, pattern, len);
  }
  if (idx) *found = pos + *idx;
  return {};
}

PatchStatus ExePatchFile::ReadAt(std::int64_t offset, void* dest,
                                 std::uint16_t count) {
  if (!file_.is_open()) return PatchStatus::Transfer(kDosInvalidHandle);
  std::size_t got = 0;
  PatchStatus status =
      ReadWindow(offset, static_cast<std::uint8_t*>(dest), count, &got);
  if (!status.ok()) return status;
  return got < count ? PatchStatus::Transfer(kDosDiskReadError) : PatchStatus();
}

PatchStatus ExePatchFile::WriteAt(std::int64_t offset, const void* src,
                                  std::uint16_t count) {
  if (!file_.is_open()) return PatchStatus::Transfer(kDosInvalidHandle);
  DosCode code = env_->Seek(file_.get(), offset);
  std::size_t written = 0;
  if (code == kDosOk) {
    written_ = true;
    code = env_->Write(file_.get(), src, count, &written);
  }
  if (code != kDosOk) return PatchStatus::Transfer(code);
  return written < count ? PatchStatus::Transfer(kDosDiskWriteError)
                         : PatchStatus();
}

PatchStatus ExePatchFile::Close() {
  if (!file_.is_open()) return PatchStatus::Closing(kDosInvalidHandle);
  buffer_.reset();
  DosCode first = kDosOk;
  switch (policy_) {
    case KeepStamp:
      first = env_->SetStamp(file_.get(), stamp_);
      break;
    case TodayStamp: {
      StampFields f = UnpackStamp(stamp_);
      env_->GetDate(&f.year, &f.month, &f.day);
      stamp_ = PackStamp(f);
      first = env_->SetStamp(file_.get(), stamp_);
      break;
    }
    case SystemStamp:
      break;
  }
  // A write-back failure of the saved bytes shows here at the latest; close
  // itself may report nothing of it.
  if (written_) {
    DosCode code = env_->Sync(file_.get());
    if (first == kDosOk) first = code;
  }
  DosCode code = file_.Close();
  if (first == kDosOk) first = code;
  return PatchStatus::Closing(first);
}

}  // namespace daytag
