// What killed runs left under the private names of a transfer
// (daytag/transfer/private_names.h): a move's source hidden in the source
// folder, a copy in the target, settled by the next run before its first
// file.
#ifndef DAYTAG_DAYTAG_TRANSFER_KILLED_MOVES_H_
#define DAYTAG_DAYTAG_TRANSFER_KILLED_MOVES_H_

#include <functional>

#include "daytag/core/run_context.h"
#include "daytag/core/run_stop.h"
#include "daytag/core/step_outcome.h"

namespace daytag {

// Settles what killed runs left, before the first file (reads run, keeps
// caches' folders). With a copy or move set, a private name in TargetDir
// whose file no live run holds locked is removed (its source is whole). A
// private name in SourceDir that carries its file's own inode and that no
// live run holds: with a move set, its move is finished (the source
// removed when TargetDir holds a whole copy under its visible name, else
// moved there); without, it goes back under its visible name, or the first
// free numbered form (KORJUL04.QW1) when that is taken. For each source,
// report gets a record with the names set as for a file in hand, and its
// outcome: left for a later run, its text telling what became of it.
// Returns the stop that report or the recorder met, with nothing done
// after it.
[[nodiscard]] RunStop SettleKilledMoves(
    const RunContext& run, RunCaches& caches,
    const std::function<RunStop(FileRecord&, const StepOutcome&)>& report);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_KILLED_MOVES_H_
