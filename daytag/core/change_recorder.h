// A change a per-file step makes (a rename, a copy, a move, a deletion to
// make way) and the interface every step tells its changes to: the
// journal, the dry run's list of the file in hand and the watch each
// implement it.
#ifndef DAYTAG_DAYTAG_CORE_CHANGE_RECORDER_H_
#define DAYTAG_DAYTAG_CORE_CHANGE_RECORDER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "daytag/core/run_stop.h"
#include "host/dos_env.h"

namespace daytag {

enum class ChangeKind {
  kRename,  // from: old path, to: new path (one directory)
  kCopy,    // from: the renamed file, to: its copy; size and time of the copy
  kMove,    // from: the renamed file, to: where it went; its size and time
  kDelete,  // from: a file in the way that the run deleted; its size, time
};

struct Change {
  ChangeKind kind = ChangeKind::kRename;
  std::string from;
  std::string to;         // empty for kDelete
  std::int64_t size = 0;  // kRename: only with has_facts
  FileTime time;          // modification time; kRename: only with has_facts
  // Device and inode of the file at to (a rename, a move, a copy); a line
  // of a journal written before they were recorded has none.
  FileId id;
  bool has_id = false;
  // A rename line: size and time are recorded (with the identity; a line
  // of an earlier journal has neither). Every other kind always has them.
  bool has_facts = false;
  // A rename line: the file's birth time, where the file system gives one.
  FileTime born;
  bool born_known = false;
};

// The size and modification time a change records for path (a stat, never
// an open: a FIFO in the way must not block the run; of a symbolic link
// the link's own), with its identity (and for a rename its birth time
// where known).
DosCode ReadChangeFacts(DosEnv& env, std::string_view path, Change* change);
// The same facts from info (an entry's own, as GetEntry gives them).
void TakeChangeFacts(const FileInfo& info, Change* change);

// Receives each change of a run as it happens (the journal, or the dry
// run's list of the file in hand).
class ChangeRecorder {
 public:
  virtual ~ChangeRecorder() = default;
  // Called before the change is made (a copy: once it stands, before it
  // counts); a stop when the change cannot be recorded, which is then not
  // made (the run ends).
  virtual RunStop Record(const Change& change) = 0;
  // The change last recorded was not made after all; a second call takes
  // back the one before it too (a move writes two lines ahead of one
  // change).
  virtual void Retract() {}
  // The change last recorded was made, and its file at path has another
  // identity since (a file system that renames by link and unlink gives
  // it a new inode number): id is what the file system now says. A stop
  // when it cannot be recorded (the change stands).
  virtual RunStop Renumbered(std::string_view /*path*/, const FileId& /*id*/) {
    return {};
  }
  // False when Record uses only a change's kind and names: the facts of
  // the entry (size, time, identity) are then not read for it.
  virtual bool WantsFacts() const { return true; }
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_CHANGE_RECORDER_H_
