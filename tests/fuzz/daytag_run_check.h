// One whole daytag run inside a MemDosEnv over a small mail folder, with
// the properties every run must keep checked afterwards.
#ifndef DAYTAG_TESTS_FUZZ_DAYTAG_RUN_CHECK_H_
#define DAYTAG_TESTS_FUZZ_DAYTAG_RUN_CHECK_H_

#include <string>
#include <vector>

#include "common/defaults_block.h"

namespace daytag::fuzz {

// Runs daytag on words with record as the stored defaults, then checks:
// the exit status is 0 or 1, no handle is left open, and every file the
// folder held still exists with its contents whole (as a prefix: a log
// may have been appended to it), except the one a log written afresh
// emptied and, in deletion mode, those of the source and target directory
// (a file in the way of a new name is deleted).
// Every file the run made, but the log, lies in the source or the target
// directory and has a DOS name.
// Returns the exit status.
int RunDaytagAndCheck(const std::vector<std::string>& words,
                      const DefaultsBlock& record);

}  // namespace daytag::fuzz

#endif  // DAYTAG_TESTS_FUZZ_DAYTAG_RUN_CHECK_H_
