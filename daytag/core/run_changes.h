// What the per-file steps tell of the changes they make: the journal line
// of each, written before the change (and taken out again when it is not
// made), and the files the run renamed or made, which the log never goes
// into. Every step names its file by a name in one of the run's open
// folders; the paths are only the text of the lines.
#ifndef DAYTAG_DAYTAG_CORE_RUN_CHANGES_H_
#define DAYTAG_DAYTAG_CORE_RUN_CHANGES_H_

#include <string_view>

#include "daytag/core/change_recorder.h"
#include "daytag/core/run_context.h"
#include "daytag/core/run_stop.h"

namespace daytag {

// Where a change's facts (size, time, device and inode) come from: the
// entry name in the open folder dir, which the change leaves at its new
// place, or info when the caller read them already.
struct FactsOf {
  DosDir dir = kNoDir;
  std::string_view name;
  const FileInfo* info = nullptr;
};

// Tells run's recorder (if any) of a change before it is made, with the
// facts of facts (size, time, device and inode, for a rename the birth
// time; read only when the recorder wants them). A stop when the recorder
// cannot keep it: the change is then not made. known, for a rename whose
// facts has nothing to read, is the entry's own identity (a search's, of
// an entry that is no link): the line then records that alone.
[[nodiscard]] RunStop NoteChange(const RunContext& run, ChangeKind kind,
                                 std::string_view from, std::string_view to,
                                 const FactsOf& facts,
                                 const FileId* known = nullptr);
// The change last noted was not made after all (twice: the two last).
void WithdrawChange(const RunContext& run);
// After a rename of the file whose identity was *id to name in the open
// folder d: where the host's renames into d may give a file a new inode
// number (RenameKeepsId false: sshfs), *id takes what the file system now
// says, and the result tells whether it changed. Everything that checks the
// file later (a move's change check, the watch) then compares with *id.
// No call at all where the host renames with the flag.
bool IdAfterRename(DosEnv& env, DosDir d, std::string_view name, FileId* id);
// IdAfterRename after a rename the run noted, and where the identity
// changed, run's recorder learns it for path, the place the run's last line
// left the file at (the journal's id line; the watch). A stop when the
// recorder cannot keep it (the rename stands).
[[nodiscard]] RunStop NoteRenamed(const RunContext& run, DosDir d,
                                  std::string_view name, std::string_view path,
                                  FileId* id);

// Remembers the file name in dir in caches.file_ids as one the run renamed or
// made (only where the run keeps a log file); known, when given and not 0,
// is its identity as the search found it, which spares asking for it.
void KnowRunMade(const RunContext& run, RunCaches& caches, DosDir dir,
                 std::string_view name, const FileId* known = nullptr);
// Forgets the file name in dir before it goes: its inode may come back as
// the log's.
void ForgetRunMade(const RunContext& run, RunCaches& caches, DosDir dir,
                   std::string_view name);

// Removes a copy the run made (name in dir), read-only or not, while name
// still stands for the file id; another file under the name stays.
void RemoveRunCopy(const RunContext& run, RunCaches& caches, DosDir dir,
                   std::string_view name, const FileId& id);

// Deletes name in dir when it still stands for the file id (an entry of
// its own, no link followed): 0, 2 when another file (or none) bears the
// name, or the code of the refused deletion.
DosCode DeleteIfStill(DosEnv& env, DosDir dir, std::string_view name,
                      const FileId& id);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_RUN_CHANGES_H_
