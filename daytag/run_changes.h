// What the per-file steps tell of the changes they make: the journal line
// of each, written before the change (and taken out again when it is not
// made), and the files the run renamed or made, which the log never goes
// into.
#ifndef DAYTAG_DAYTAG_RUN_CHANGES_H_
#define DAYTAG_DAYTAG_RUN_CHANGES_H_

#include <string_view>

#include "daytag/journal.h"
#include "daytag/run_context.h"
#include "daytag/run_stop.h"

namespace daytag {

// Tells run's recorder (if any) of a change before it is made; the facts
// (size, time, device and inode) are those of the file at facts_of, which
// the change leaves at to. A stop when the recorder cannot keep it: the
// change is then not made.
[[nodiscard]] RunStop NoteChange(RunContext& run, ChangeKind kind,
                                 std::string_view from, std::string_view to,
                                 std::string_view facts_of);
// The change last noted was not made after all.
void WithdrawChange(RunContext& run);

// Remembers the file at path as one the run renamed or made (only where
// the run keeps a log file). id, when given and known (not 0, 0), is the
// file's identity (a renamed file keeps the one its search found), which
// spares asking for it.
void KnowRunMade(RunContext& run, std::string_view path,
                 const FileId* id = nullptr);
// Forgets the file at path before it goes: its inode may come back as the
// log's.
void ForgetRunMade(RunContext& run, std::string_view path);

// Removes a copy the run made again, read-only or not.
void RemoveRunCopy(RunContext& run, std::string_view destination);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_CHANGES_H_
