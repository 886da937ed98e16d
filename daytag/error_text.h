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

// The console line of a run whose TargetDir (dir) does not exist or is no
// directory.
inline std::string NoTargetDirectoryText(std::string_view dir) {
  std::string text = "Directory ";
  text += dir;
  text += " does not exist. Terminating program...";
  return text;
}

// The console line of a run folder dir (the source, the target, the log's
// or the journal's) that the run does not use: the way to it leads through
// a symbolic link of another user than the one running and root.
inline std::string ForeignLinkFolderText(std::string_view dir) {
  std::string text = "Directory ";
  text += dir.empty() ? std::string_view("./") : dir;
  text +=
      " is not used: a symbolic link on its way is owned by another user. "
      "Terminating program...";
  return text;
}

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
