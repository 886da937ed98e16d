// The text of a failed DOS call as the run's messages give it.
#ifndef DAYTAG_DAYTAG_CORE_ERROR_TEXT_H_
#define DAYTAG_DAYTAG_CORE_ERROR_TEXT_H_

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

// The error texts of the per-file steps (StepOutcome's texts besides
// ErrorNumberText's and the copy engine's CopyErrorText).

// A file whose stamp is no valid date (it keeps its name).
inline constexpr std::string_view kInvalidStampText =
    "File date stamp is not a valid date, file not renamed";
// The name and all 999 numbered forms of it are taken.
inline constexpr std::string_view kNoFreeNameText =
    "No free name found for the new file name, file not renamed";
// A file another process holds open for writing: it is left alone for a
// later run, and the file does not count as failed.
inline constexpr std::string_view kOpenForWritingText =
    "File is open for writing by another program, left for a later run";
// A copy or move onto the file itself.
inline constexpr std::string_view kSameFileText =
    "Source and destination files are the same during copy";
// A packet that is a symbolic link of another user than the one who runs
// and root: it is neither copied nor moved (and a log or journal so linked
// is refused in the same words).
inline constexpr std::string_view kForeignLinkText =
    "it is a symbolic link owned by another user";
// A copy or move whose source changed while it was copied (size,
// modification or change time), or whose source name no longer stood for
// the copied file when it was to be removed: the source is left alone
// under its name and the copy is removed.
inline constexpr std::string_view kSourceChangedText =
    "Source file changed during copy, its copy was removed";
// A killed move's source found under its private name: the target held a
// whole copy and the source was removed; or it had none and the source is
// back under its name; or its name was taken meanwhile (the numbered name
// follows the text), or every form of it is.
inline constexpr std::string_view kKilledMoveDoneText =
    "Move cut short by an earlier run finished, the source was removed";
inline constexpr std::string_view kKilledMoveUndoneText =
    "Move cut short by an earlier run undone, the file is back under its name";
inline constexpr std::string_view kKilledMoveNumberedText =
    "Move cut short by an earlier run undone, its name was taken, the file is "
    "back as ";
inline constexpr std::string_view kKilledMoveBlockedText =
    "Move cut short by an earlier run, its name and every numbered form are "
    "taken, file left hidden";

// "Error # " code " while trying to " action (e.g. "rename file").
inline std::string ErrorNumberText(DosCode code, std::string_view action) {
  std::string text = "Error # ";
  text += std::to_string(code.number());
  text += " while trying to ";
  text += action;
  return text;
}

// A DOS text of the console followed by the host's reason of code, where
// the host told one: "Error # 5 while trying to rename file (Permission
// denied)". The log keeps the DOS text alone.
inline std::string WithReason(std::string_view text, DosCode code) {
  std::string line(text);
  if (!code.has_cause()) return line;
  line += " (";
  line += code.Reason();
  line += ')';
  return line;
}

// The console's form of ErrorNumberText: with the host's reason after it.
inline std::string ErrorNumberLine(DosCode code, std::string_view action) {
  return WithReason(ErrorNumberText(code, action), code);
}

// The line that follows a DOS text of the console which names no path:
// "daytag: " path ": " the host's reason ("daytag: mail/: No such file or
// directory"). An empty folder path is the working directory, "./".
inline std::string CauseLine(std::string_view path, DosCode code) {
  std::string line = "daytag: ";
  line += path.empty() ? std::string_view("./") : path;
  line += ": ";
  line += code.Reason();
  return line;
}

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_ERROR_TEXT_H_
