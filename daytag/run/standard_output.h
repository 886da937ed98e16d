// Standard output, where a dry run, --verbose and the undo's preview write
// their lines: always through the disk's host (a dry run's host writes
// nothing else).
#ifndef DAYTAG_DAYTAG_RUN_STANDARD_OUTPUT_H_
#define DAYTAG_DAYTAG_RUN_STANDARD_OUTPUT_H_

#include <string_view>

#include "daytag/core/run_stop.h"
#include "host/dos_env.h"

namespace daytag {

// Writes text and a line end on disk's standard output. A stop when that
// fails: OutputGone when the reader is gone, so that "daytag --dry-run |
// head" ends at once, as filters do.
[[nodiscard]] RunStop WriteStandardOutput(DosEnv& disk, std::string_view text);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_STANDARD_OUTPUT_H_
