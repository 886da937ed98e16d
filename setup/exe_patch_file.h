// Access to an executable as a data file: find a byte pattern by searching
// from the end of the file, then read or write bytes at an offset. tagsetup
// uses it to find, load and save the defaults record inside daytag.
#ifndef DAYTAG_SETUP_EXE_PATCH_FILE_H_
#define DAYTAG_SETUP_EXE_PATCH_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "host/dos_env.h"
#include "host/dos_file.h"

namespace daytag {

// What Close does to the file's date/time stamp.
enum StampPolicy : std::uint8_t {
  KeepStamp = 0,    // back to the stamp read at Open
  TodayStamp = 1,   // today's date with the time of the stamp read at Open
  SystemStamp = 2,  // untouched: a written file carries the time of the save
};

inline constexpr std::uint16_t kMinSearchBuffer = 512;

// What a step of an ExePatchFile came to: nothing failed, a seek, read or
// write failed (a short read is kDosDiskReadError, a short write
// kDosDiskWriteError), or a step of Close failed.
class [[nodiscard]] PatchStatus {
 public:
  enum class Kind : std::uint8_t { kOk, kTransfer, kClose };

  PatchStatus() = default;
  static PatchStatus Transfer(DosCode code) { return {Kind::kTransfer, code}; }
  static PatchStatus Closing(DosCode code) {
    return code ? PatchStatus(Kind::kClose, code) : PatchStatus();
  }

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  DosCode code() const { return code_; }
  // The number tagsetup's messages show: 10000 plus the DOS code of a
  // failed transfer, the DOS code of a failed close, 0 for none.
  int Number() const {
    constexpr int kTransferBase = 10000;
    return (kind_ == Kind::kTransfer ? kTransferBase : 0) + code_.number();
  }
  bool operator==(const PatchStatus&) const = default;
  // For a step whose failure changes nothing (the close of a file that is
  // removed next): the status is dropped on purpose.
  constexpr void IgnoreError() const {}

 private:
  PatchStatus(Kind kind, DosCode code) : kind_(kind), code_(code) {}

  Kind kind_ = Kind::kOk;
  DosCode code_;
};

class ExePatchFile {
 public:
  // REQUIRES: env outlives the object.
  explicit ExePatchFile(DosEnv* env) : env_(env), file_(*env) {}
  // A file still open is closed as it is: no stamp policy, nothing written.
  ~ExePatchFile();
  ExePatchFile(const ExePatchFile&) = delete;
  ExePatchFile& operator=(const ExePatchFile&) = delete;

  // Opens name for reading and writing with a search buffer of buffer_size
  // bytes and keeps its stamp. On failure the object holds no file:
  // kDosNoMemory (8) for a buffer below 512 bytes or one that cannot be had,
  // else the DOS code of the open (5 for a read-only file or a running
  // program's). A file already open is released first, as the destructor
  // does. With OpenMode::kRead the file is only read (a record to start a
  // new defaults file from); a write then fails.
  DosCode Open(std::string_view name, StampPolicy policy,
               std::uint16_t buffer_size, OpenMode mode = OpenMode::kReadWrite);
  // As Open, for a file that name must not yet hold (created empty, for
  // reading and writing; 5 when the name exists). Close leaves its stamp.
  DosCode Create(std::string_view name, std::uint16_t buffer_size);

  // Searches the file from its end for the len bytes of pattern, leaving out
  // the last skip bytes, one buffer-sized window at a time; windows overlap
  // by len bytes so that no match is lost on a border. Within a window the
  // lowest offset wins; windows nearer the end are searched first. *found is
  // the match's offset, or empty (also for len 0 or len >= the buffer's
  // size: nothing is read); a failed seek or read is a failed transfer.
  // REQUIRES: open.
  PatchStatus SearchBackward(const std::uint8_t* pattern, std::uint16_t len,
                             std::int64_t skip,
                             std::optional<std::int64_t>* found);

  // Reads (writes) exactly count bytes at offset: a failed transfer with the
  // DOS code of the failed seek or transfer, kDosDiskReadError for a short
  // read, kDosDiskWriteError for a short write.
  PatchStatus ReadAt(std::int64_t offset, void* dest, std::uint16_t count);
  PatchStatus WriteAt(std::int64_t offset, const void* src,
                      std::uint16_t count);

  // The file's size in bytes.
  PatchStatus Size(std::int64_t* size);

  // Frees the search buffer, applies the stamp policy, flushes a file that
  // was written and closes it: a failed close with the first DOS code of
  // those steps, or ok.
  PatchStatus Close();

  bool IsOpen() const { return file_.is_open(); }
  DosHandle handle() const { return file_.get(); }

 private:
  // Seeks to offset and reads up to n bytes to dest (*got of them).
  PatchStatus ReadWindow(std::int64_t offset, std::uint8_t* dest, std::size_t n,
                         std::size_t* got);
  void Release();
  // Open and Create: the buffer, then the file that open makes.
  DosCode Start(StampPolicy policy, std::uint16_t buffer_size,
                const std::function<DosCode(DosFile*)>& open);

  DosEnv* env_;
  DosFile file_;
  bool written_ = false;
  std::uint32_t stamp_ = 0;
  std::uint16_t buffer_size_ = 0;
  StampPolicy policy_ = SystemStamp;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace daytag

#endif  // DAYTAG_SETUP_EXE_PATCH_FILE_H_
