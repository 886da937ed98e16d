// The transfer of a file to the target directory. A move is one step from
// the file's old name: within one file system one rename into the target
// that never replaces a name; across file systems the old name becomes a
// private name first, the copy is written under a private name in the
// target, synced and renamed into place, and only then does the source go.
// A copy is written the same way from the renamed file. No state between
// the steps shows a torn file under a packet's name or a renamed packet
// that no later run moves (daytag/transfer/killed_moves.h settles what a killed
// run left).
#ifndef DAYTAG_DAYTAG_TRANSFER_TRANSFER_H_
#define DAYTAG_DAYTAG_TRANSFER_TRANSFER_H_

#include <string>
#include <string_view>

#include "common/lstring.h"
#include "daytag/core/file_steps.h"
#include "daytag/core/step_outcome.h"
#include "daytag/transfer/rename_steps.h"

namespace daytag {

// Each step returns its outcome: done, the file's failure (the file is
// where its FileOutcome leaves it), a file left for a later run, or a
// stop. Each reads state's run and keeps its caches' folders.

// Moves old_name from the source folder to final->name in the target.
// The journal gets the rename line (old name to the final name in the
// source) and the move line ahead of the change. After a failure the file
// is under its old name, or back under the final name in the source
// (renamed_to). A refused deletion of the source across file systems
// removes the copy first and is the stop.
[[nodiscard]] StepOutcome MoveFile(FileSteps& state,
                                   const LString<255>& old_name,
                                   FinalName* final, FileOutcome* outcome);

// Copies name, the file in hand renamed in the source folder, under the
// same name into the target folder, through a private name there; a copy
// that is not whole never bears the name.
[[nodiscard]] StepOutcome CopyRenamed(FileSteps& state,
                                      const LString<255>& name,
                                      FileOutcome* outcome);

// The rest of a move across file systems of the file open as source
// (locked), which bears the private name hidden in the source folder:
// copied to final->name in the target through a private name there, then
// the source removed; on a failure back under final->name (numbered when
// taken) in the source. old_name is the name the rename line gives when
// the final name has to be numbered ("": a killed run wrote that line,
// and the run that finishes its move writes only the move line).
[[nodiscard]] StepOutcome FinishMove(FileSteps& state, DosHandle source,
                                     const std::string& hidden,
                                     std::string_view old_name,
                                     FinalName* final, FileOutcome* outcome);

// A move a killed run left with its source under the private name hidden
// (open as source, locked): one rename into the target within one file
// system, else FinishMove. Its move line is written, no rename line.
[[nodiscard]] StepOutcome FinishKilledMove(FileSteps& state, DosHandle source,
                                           const std::string& hidden,
                                           FinalName* final,
                                           FileOutcome* outcome);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_TRANSFER_H_
