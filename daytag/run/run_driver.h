// daytag's main program: start-up, dispatch by the command line's outcome
// (the help screen, the settings report, the undo) and the run over every
// match, built whole before its first file (run_builder.h).
#ifndef DAYTAG_DAYTAG_RUN_RUN_DRIVER_H_
#define DAYTAG_DAYTAG_RUN_RUN_DRIVER_H_

#include <string>
#include <vector>

#include "daytag/core/run_context.h"

namespace daytag {

// Runs the program on the words of its command line (argv without the
// program name) with what setup holds (the command line changes its
// settings); returns the exit status (ExitStatus of how it ended). A dry
// run's host, the preview's over setup's, is chosen before the run context
// is made.
int RunDaytag(const std::vector<std::string>& words, RunSetup& setup);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_RUN_DRIVER_H_
