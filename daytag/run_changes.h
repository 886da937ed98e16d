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
// (size, time, device and inode, for a rename the birth time) are those of
// the entry at facts_of, which the change leaves at to, read only where
// the recorder wants them. A stop when the recorder cannot keep it: the
// change is then not made.
[[nodiscard]] RunStop NoteChange(const RunContext& run, ChangeKind kind,
                                 std::string_view from, std::string_view to,
                                 std::string_view facts_of);
// The change last noted was not made after all.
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

// Remembers the file at path in caches.own as one the run renamed or made
// (only where the run keeps a log file); known, when given and not 0, is
// its identity as the search found it, which spares asking for it.
void KnowRunMade(const RunContext& run, RunCaches& caches,
                 std::string_view path, const FileId* known = nullptr);
// Forgets the file at path before it goes: its inode may come back as the
// log's.
void ForgetRunMade(const RunContext& run, RunCaches& caches,
                   std::string_view path);

// Removes a copy the run made again, read-only or not.
void RemoveRunCopy(const RunContext& run, RunCaches& caches,
                   std::string_view destination);

// What MoveLink did: whether source was a symbolic link, whether it was
// moved, and the file's error text when it was not.
struct LinkMove {
  bool link = false;
  bool moved = false;
  std::string_view error;
};

// A move of the symbolic link source across file systems, as mv makes it:
// the same link (the same text) at destination, its journal line, then the
// source link removed while it is still that link; what the link points to
// is never copied. Nothing when source is no link. A stop when the line
// cannot be written (the new link goes again) or the source link cannot
// be removed (the new one stays, journaled as a copy).
[[nodiscard]] RunStop MoveLink(const RunContext& run, RunCaches& caches,
                               std::string_view source,
                               std::string_view destination, LinkMove* result);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_CHANGES_H_
