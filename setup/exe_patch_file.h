// Access to an executable as a data file: find a byte pattern by searching
// from the end of the file, then read or write bytes at an offset. tagsetup
// uses it to find, load and save the defaults record inside daytag.
#ifndef DAYTAG_SETUP_EXE_PATCH_FILE_H_
#define DAYTAG_SETUP_EXE_PATCH_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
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

// Status base of a failed step: LastStatus is 10000 plus the DOS code.
inline constexpr std::uint16_t kIoStatusBase = 10000;
// DOS codes of a transfer that moved fewer bytes than asked.
inline constexpr std::uint16_t kReadShort = 100;
inline constexpr std::uint16_t kWriteShort = kDosDiskWriteError;
// OpenStatus when the search buffer is below 512 bytes or not allocated.
inline constexpr std::uint16_t kOpenNoBuffer = 8;
inline constexpr std::uint16_t kMinSearchBuffer = 512;

class ExePatchFile {
 public:
  // REQUIRES: env outlives the object.
  explicit ExePatchFile(DosEnv* env) : env_(env), file_(*env) {}
  // A file still open is closed as it is: no stamp policy, nothing written.
  ~ExePatchFile();
  ExePatchFile(const ExePatchFile&) = delete;
  ExePatchFile& operator=(const ExePatchFile&) = delete;

  // Opens name for reading and writing with a search buffer of buffer_size
  // bytes and keeps its stamp. False on failure, the object then holds no
  // file and OpenStatus() tells why: 8 for a buffer below 512 bytes or one
  // that cannot be had, else the DOS code of the open (5 for a read-only
  // file). A file already open is released first, as the destructor does.
  bool Open(std::string_view name, StampPolicy policy,
            std::uint16_t buffer_size);

  // Searches the file from its end for the len bytes of pattern, leaving out
  // the last skip bytes, one buffer-sized window at a time; windows overlap
  // by len bytes so that no match is lost on a border. Within a window the
  // lowest offset wins; windows nearer the end are searched first. True when
  // found, with Position() at the match. A failed seek or read sets
  // LastStatus to 10000 + its code and gives false.
  // REQUIRES: open; 0 < len < buffer size (otherwise false, nothing read).
  bool SearchBackward(const std::uint8_t* pattern, std::uint16_t len,
                      std::int64_t skip);

  // Reads (writes) exactly count bytes at offset. LastStatus: 0 on success,
  // else 10000 + the DOS code of the failed seek or transfer, 10100 for a
  // short read, 10101 for a short write.
  void ReadAt(std::int64_t offset, void* dest, std::uint16_t count);
  void WriteAt(std::int64_t offset, const void* src, std::uint16_t count);

  // Position() when LastStatus() is 0, else 0.
  std::int64_t FoundOffset() const { return last_status_ == 0 ? position_ : 0; }

  // Frees the search buffer, applies the stamp policy, flushes a file that
  // was written and closes it. LastStatus becomes the first DOS code of
  // those steps (0 on success; no 10000 added).
  void Close();

  // The file's size in bytes; false with LastStatus set when it cannot be
  // had.
  bool Size(std::int64_t* size);

  bool IsOpen() const { return file_.is_open(); }
  std::uint16_t LastStatus() const { return last_status_; }
  std::uint16_t OpenStatus() const { return open_status_; }
  std::int64_t Position() const { return position_; }

 private:
  // Seeks to offset and reads up to n bytes to dest; false with LastStatus
  // set on a failed step.
  bool ReadWindow(std::int64_t offset, std::uint8_t* dest, std::size_t n,
                  std::size_t* got);
  void Release();

  DosEnv* env_;
  DosFile file_;
  bool written_ = false;
  std::uint32_t stamp_ = 0;
  std::int64_t position_ = 0;
  std::uint16_t buffer_size_ = 0;
  StampPolicy policy_ = SystemStamp;
  std::uint16_t last_status_ = 0;
  std::uint16_t open_status_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace daytag

#endif  // DAYTAG_SETUP_EXE_PATCH_FILE_H_
