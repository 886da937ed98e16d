// The renames of the per-file steps, none of which ever replaces a name:
// the file's rename in the source folder, and a move's one rename into the
// target within one file system. Each writes its journal lines first and
// takes them out again when the rename fails; a name another run took
// meanwhile gives the next free form of the final name.
#ifndef DAYTAG_DAYTAG_TRANSFER_RENAME_STEPS_H_
#define DAYTAG_DAYTAG_TRANSFER_RENAME_STEPS_H_

#include <functional>
#include <string_view>

#include "common/lstring.h"
#include "daytag/core/file_steps.h"
#include "daytag/core/run_changes.h"
#include "daytag/core/step_outcome.h"

namespace daytag {

// The name a file is to bear in the target (and in the source, while its
// move across file systems puts it back), and the next free form of it
// when another run took that name between the look-up and the rename
// (false when none is left; no next: the clash is the failure "Error # 5
// while trying to rename file").
struct FinalName {
  LString<255> name;
  std::function<bool(LString<255>*)> next;
};

// True when code, the refusal of a change onto final->name in folder, met
// a file that took the name meanwhile and final->name is now its next free
// form: the caller tries again. False for any other refusal, or with no
// next form left.
bool TakeNextForm(DosCode code, RunFolder& folder, FinalName* final);

// The journal lines of a move, ahead of its change: the rename line from
// old_name to the final name in the source (none for an empty old_name),
// then the move line from there into the target, its facts those of
// facts. *lines counts the lines written (none with a stop), for
// WithdrawLines.
[[nodiscard]] RunStop NoteMove(FileSteps& state, std::string_view old_name,
                               const LString<255>& final_name,
                               const FactsOf& facts, int* lines);
// Takes out the last lines journal lines.
void WithdrawLines(FileSteps& state, int lines);

// Renames old_name to final->name in the source: the rename of a file that
// is not moved. Done, the refusal ("rename file"), or the stop of a line
// that could not be written (nothing renamed).
[[nodiscard]] StepOutcome RenameInSource(FileSteps& state,
                                         std::string_view old_name,
                                         FinalName* final);

// Moves from, the name the file bears in the source, to final->name in the
// target by one rename, its lines (NoteMove's, from old_name) written
// first: old_name is from, or "" for a killed move's private name (no
// rename line). Done, the refusal ("rename file"; nothing changed), or the
// stop of a line that could not be written.
[[nodiscard]] StepOutcome MoveByRename(FileSteps& state, std::string_view from,
                                       std::string_view old_name,
                                       FinalName* final);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_RENAME_STEPS_H_
