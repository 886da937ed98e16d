// The per-file steps: names, rename with clash handling, copy or move.
// (Placeholder until the rename step lands: the steps do nothing yet.)
#ifndef DAYTAG_DAYTAG_RENAME_TRANSFER_H_
#define DAYTAG_DAYTAG_RENAME_TRANSFER_H_

#include "daytag/run_state.h"

namespace daytag {

// Sets BaseName, BaseExt and NewExt from the found entry.
void PrepareNames(RunState& state);

// Gives the found file its date-coded name, resolves a clash, renames and
// copies or moves it; failures go into ErrorText.
void RenameFile(RunState& state, SearchRec entry);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RENAME_TRANSFER_H_
