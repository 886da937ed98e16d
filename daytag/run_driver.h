// daytag's main program: start-up, dispatch by the command line's outcome,
// the help screen, the settings report and the run over every match.
#ifndef DAYTAG_DAYTAG_RUN_DRIVER_H_
#define DAYTAG_DAYTAG_RUN_DRIVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "daytag/run_state.h"

namespace daytag {

// Runs the program on the words of its command line (argv without the
// program name); returns the exit status.
int RunDaytag(const std::vector<std::string>& words, RunState& state);

void ShowBanner(RunState& state);
void ShowHelpScreen(RunState& state);
void ShowSettings(RunState& state);

// Sets ErrorText when FileSpec is empty, else SourceDir to its directory
// part (everything up to and including the last '/').
void CheckFileSpec(RunState& state);

// Mode 'F' starts the search for FileSpec (every attribute), 'N' goes on
// with it. True exactly when FoundEntry holds a new match. When the search
// failed so that the program must end, *stop_status is set (1) after the
// console line was written; it stays 0 otherwise.
bool FindMatch(RunState& state, char mode, int* stop_status);

// Looks at the DOS code of the last search: false for a match (0), true
// for no more matches (18) and for failures, which also write their line
// and set *stop_status.
bool SearchEnded(RunState& state, std::uint16_t code, int* stop_status);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_DRIVER_H_
