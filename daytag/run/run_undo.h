// --undo=FILE: the last run a journal holds taken back (with --dry-run:
// the preview of it, one line per step on standard output).
#ifndef DAYTAG_DAYTAG_RUN_RUN_UNDO_H_
#define DAYTAG_DAYTAG_RUN_RUN_UNDO_H_

#include "daytag/cli/long_options.h"
#include "daytag/core/run_context.h"
#include "daytag/run/run_end.h"

namespace daytag {

// The undo's lines after the banner; failed when a step was left or could
// not be taken back; a signal's stop after an interrupt (the step in hand
// finishes), with the line that tells how far it got.
RunEnd RunUndo(RunSetup& setup, const LongOptions& options);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_RUN_UNDO_H_
