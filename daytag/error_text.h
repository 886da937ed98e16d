// The text of a failed DOS call as the run's messages give it.
#ifndef DAYTAG_DAYTAG_ERROR_TEXT_H_
#define DAYTAG_DAYTAG_ERROR_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos_code.h"

namespace daytag {

// The console line of a run whose source directory does not exist, met by
// the search or by the watch.
inline constexpr std::string_view kNoDirectoryText =
    "Directory does not exist. Terminating program...";

// "Error # " code " while trying to " action (e.g. "rename file").
inline std::string ErrorNumberText(DosCode code, std::string_view action) {
  std::string text = "Error # ";
  text += std::to_string(code.number());
  text += " while trying to ";
  text += action;
  return text;
}

// What a DOS code of a failed open says, in the words of the system's
// own messages (for code 5, "Permission denied").
inline std::string DosErrorCause(DosCode code) {
  if (code == kDosFileNotFound || code == kDosPathNotFound) {
    return "No such file or directory";
  }
  if (code == kDosTooManyOpenFiles) return "Too many open files";
  if (code == kDosAccessDenied) return "Permission denied";
  return "error " + std::to_string(code.number());
}

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_ERROR_TEXT_H_
