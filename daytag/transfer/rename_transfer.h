// The per-file steps of a run: the file's names, its rename to the
// date-coded name with clash handling (numbering or deleting what is in the
// way), then its copy or move to the target directory
// (daytag/transfer/transfer.h). Each returns its outcome: a per-file failure
// carries its text; a refused checked deletion is a run-time error stop,
// which the step returns at once.
#ifndef DAYTAG_DAYTAG_TRANSFER_RENAME_TRANSFER_H_
#define DAYTAG_DAYTAG_TRANSFER_RENAME_TRANSFER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/lstring.h"
#include "daytag/core/run_context.h"
#include "daytag/core/step_outcome.h"

namespace daytag {

// Sets NewName to the date-coded base name, resolves a clash (numbering or,
// in deletion mode, deleting the file in the way in TargetDir and then in
// SourceDir; the run's log is never deleted, the rename is refused with 5
// instead), renames the file in SourceDir and copies or moves it. A file
// already bearing its name (case ignored) is left alone and already_named
// tells so. Reads run (settings, SourceDir, the journal's identity; tells
// run's recorder of each change), caches (the folders and what they hold,
// the log's identity and the files the run made, kept up to date) and file
// (FoundEntry and the names); sets file's NewName and already_named. A file
// another process holds open for writing is left alone (a later outcome,
// kOpenForWritingText). Returns the path the file was renamed to, where it
// was copied or moved, and the outcome: the file's failure, or the stop of
// a refused deletion (or of a change the recorder cannot keep), with
// nothing done after it.
// REQUIRES: PrepareNames ran for file.
[[nodiscard]] FileOutcome RenameFile(const RunContext& run, RunCaches& caches,
                                     FileRecord& file);

// Numbers *final_name (its last 1, 2 or 3 characters replaced by 1 to 999)
// until neither SourceDir nor, with a copy or move set, TargetDir holds a
// file of that name; the unnumbered name is tried first. A numbered form
// that is no DOS name counts as taken. False when every form is taken.
// Reads run's settings and SourceDir; uses and keeps caches' folders and
// number hints.
bool FindFreeName(const RunContext& run, RunCaches& caches,
                  LString<255>* final_name);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_RENAME_TRANSFER_H_
