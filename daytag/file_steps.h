// What the per-file steps share: the run, its caches and the file in
// hand, and the run's two folders as the rename and the transfer use them
// (opened and read on first use, kept up to date with what the steps do).
#ifndef DAYTAG_DAYTAG_FILE_STEPS_H_
#define DAYTAG_DAYTAG_FILE_STEPS_H_

#include <string_view>

#include "daytag/run_context.h"
#include "daytag/run_folder.h"

namespace daytag {

// What the per-file steps work on: the run, its caches, the file in hand.
struct FileSteps {
  const RunContext& run;
  RunCaches& caches;
  FileRecord& file;
};

inline bool IsTransfer(char mode) { return mode == 'C' || mode == 'M'; }

// The run's folder for dir, opened and read on first use; nullptr when dir
// cannot be opened (the steps then work through paths).
RunFolder* FolderFor(FileSteps& state, RunFolder& folder, std::string_view dir);
// The source directory's folder (FolderFor of SourceDir).
RunFolder* SourceFolder(FileSteps& state);
// The target folder of the transfer when destination lies in it.
RunFolder* TargetFolderOf(FileSteps& state, std::string_view destination);
// The source folder when path lies in it.
RunFolder* SourceFolderOf(FileSteps& state, std::string_view path);
// Remembers that the run made a file at destination (a copy or a move).
void KnowMade(FileSteps& state, std::string_view destination);
// Remembers that the file at path in SourceDir is gone.
void KnowGone(FileSteps& state, std::string_view path);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_FILE_STEPS_H_
