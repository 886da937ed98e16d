// The text of a failed DOS call as the run's messages give it.
#ifndef DAYTAG_DAYTAG_ERROR_TEXT_H_
#define DAYTAG_DAYTAG_ERROR_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace daytag {

// The console line of a run whose source directory does not exist, met by
// the search or by the watch.
inline constexpr std::string_view kNoDirectoryText =
    "Directory does not exist. Terminating program...";

// "Error # " code " while trying to " action (e.g. "rename file").
inline std::string ErrorNumberText(std::uint16_t code,
                                   std::string_view action) {
  std::string text = "Error # ";
  text += std::to_string(code);
  text += " while trying to ";
  text += action;
  return text;
}

// What a DOS code of a failed open says, in the words of the system's
// own messages (for code 5, "Permission denied").
inline std::string DosErrorCause(std::uint16_t code) {
  switch (code) {
    case 2:
    case 3:
      return "No such file or directory";
    case 4:
      return "Too many open files";
    case 5:
      return "Permission denied";
    default:
      return "error " + std::to_string(code);
  }
}

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_ERROR_TEXT_H_
