// The result of a DOS call: success, or the DOS error code it failed with
// (the same numbers serve as the run's run-time error codes). Of a type of
// its own, so that a code never stands where a count, a size or a status
// belongs, and never goes unread.
#ifndef DAYTAG_HOST_DOS_CODE_H_
#define DAYTAG_HOST_DOS_CODE_H_

#include <cstdint>
#include <iosfwd>
#include <string>

namespace daytag {

class [[nodiscard]] DosCode {
 public:
  // Success.
  constexpr DosCode() = default;
  // The code of a number that comes from outside the program's own table
  // below (a test's fault of its choice).
  static constexpr DosCode FromNumber(std::uint16_t number) {
    return DosCode(number);
  }

  // True for a failure, as LLVM's error_code tells: `if (DosCode code =
  // ...)` takes the failure path.
  constexpr explicit operator bool() const { return number_ != 0; }
  // Codes compare by their number: the cause is no part of what they mean.
  constexpr bool operator==(const DosCode& other) const {
    return number_ == other.number_;
  }
  // The number the messages show ("Error # 5", "Runtime error 101").
  constexpr std::uint16_t number() const { return number_; }
  // The same code with the host's cause of it, a value only the host that
  // set it reads (the POSIX host: the system's error number).
  constexpr DosCode WithCause(int cause) const {
    DosCode code(number_);
    code.cause_ = cause;
    return code;
  }
  // True when the host told why the call failed (see WithCause).
  constexpr bool has_cause() const { return cause_ != 0; }
  // Why the call failed, as the console shows it after the DOS text: the
  // system's words for the host's cause ("Permission denied"), else a text
  // for the code's number ("Access denied" for 5); "" for success.
  std::string Reason() const;
  // For a call whose failure changes nothing (a close on a path that has
  // failed already): the code is dropped on purpose.
  constexpr void IgnoreError() const {}

 private:
  constexpr explicit DosCode(std::uint16_t number) : number_(number) {}

  std::uint16_t number_ = 0;
  int cause_ = 0;
};

// Writes the number (for test failure messages).
std::ostream& operator<<(std::ostream& out, DosCode code);

inline constexpr DosCode kDosOk{};
// A service the host, the file system or the file does not give (DOS's
// "invalid function"); the caller takes another way.
inline constexpr DosCode kDosInvalidFunction = DosCode::FromNumber(1);
inline constexpr DosCode kDosFileNotFound = DosCode::FromNumber(2);
inline constexpr DosCode kDosPathNotFound = DosCode::FromNumber(3);
inline constexpr DosCode kDosTooManyOpenFiles = DosCode::FromNumber(4);
inline constexpr DosCode kDosAccessDenied = DosCode::FromNumber(5);
inline constexpr DosCode kDosInvalidHandle = DosCode::FromNumber(6);
// tagsetup's search buffer cannot be had (as DOS's "insufficient memory").
inline constexpr DosCode kDosNoMemory = DosCode::FromNumber(8);
inline constexpr DosCode kDosNotSameDevice = DosCode::FromNumber(17);
inline constexpr DosCode kDosNoMoreFiles = DosCode::FromNumber(18);
inline constexpr DosCode kDosGeneralFailure = DosCode::FromNumber(31);
// The run-time errors of a short read (the file ended) and of a short
// write (the disk is full).
inline constexpr DosCode kDosDiskReadError = DosCode::FromNumber(100);
inline constexpr DosCode kDosDiskWriteError = DosCode::FromNumber(101);

}  // namespace daytag

#endif  // DAYTAG_HOST_DOS_CODE_H_
