/*
 * Folds a file's changes into one line of text, gathering the pieces apart and joining them at the
 * end, so that their place in the line does not depend on the order of the changes.
 */
#include "daytag/preview/preview.h"

namespace daytag {

std::string PreviewLine(const RunContext& run, const FileRecord& file,
                        const std::vector<Change>& changes) {
  std::string line(run.SourceDir.view());
  line += file.BaseName.view();
  line += file.BaseExt.view();
  std::string final_path = line;
  std::string replacing;
  std::string transfer;
  for (const Change& c : changes) {
    switch (c.kind) {
      case ChangeKind::kRename:
        // A later rename overwrites an earlier one: only the last name shows.
        final_path = c.to;
        break;
      case ChangeKind::kDelete:
        replacing += ", replacing " + c.from;
        break;
      case ChangeKind::kCopy:
        transfer = ", copied to " + c.to;
        break;
      case ChangeKind::kMove:
        transfer = ", moved to " + c.to;
        break;
    }
  }
  line += " -> ";
  line += final_path;
  line += replacing;
  line += transfer;
  if (!file.ErrorText.empty()) {
    line += ": ";
    line += file.ErrorText.view();
  }
  return line;
}

}  // namespace daytag
