// What the per-file steps share: the run, its caches and the file in
// hand, and the run's two folders, open since the run's start, through
// which every step names its files.
#ifndef DAYTAG_DAYTAG_CORE_FILE_STEPS_H_
#define DAYTAG_DAYTAG_CORE_FILE_STEPS_H_

#include <string_view>

#include "common/lstring.h"
#include "daytag/core/run_context.h"
#include "daytag/core/run_folder.h"

namespace daytag {

// What the per-file steps work on: the run, its caches, the file in hand.
struct FileSteps {
  const RunContext& run;
  RunCaches& caches;
  FileRecord& file;
};

// The source directory's folder and the transfer's target folder, open
// since the run's start (the target one only with a copy or move set).
RunFolder& SourceFolder(FileSteps& state);
RunFolder& TargetFolder(FileSteps& state);
// The path of name in folder, for the journal, the log and the console.
inline LString<255> PathIn(const RunFolder& folder, std::string_view name) {
  return Concat<255>(folder.dir(), name);
}
// Remembers that the run made the file name in the target folder.
void KnowMade(FileSteps& state, std::string_view name);
// Remembers that the file name in the source folder is gone.
void KnowGone(FileSteps& state, std::string_view name);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_FILE_STEPS_H_
