// --undo=FILE: takes back the last run a journal holds, newest change
// first, only where the file at a path is the one the run left there (its
// device and inode, for a copy also its size and time) and only inside the
// run's folders. Renames go back, moved files come back (a rename, or
// across file systems a copy under a private name that is on disk and
// renamed to the old name before the moved file goes) and copies the run
// made are removed while they are unchanged. Nothing is ever replaced: a
// step whose old name is taken, or whose file is another one, is left and
// reported. Each step taken back (or given up for good) leaves the journal
// as soon as it is done, so a killed undo can be run again; the steps left
// stay as the journal's last block. The journal is locked for the undo, as
// for a run, and refused unless it is the user's and only the user may
// write it and its folder.
#ifndef DAYTAG_DAYTAG_UNDO_UNDO_H_
#define DAYTAG_DAYTAG_UNDO_UNDO_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/undo/undo_end.h"
#include "host/console.h"
#include "host/dos_env.h"

namespace daytag {

// Where an undo is: done of its total journal lines taken back (or left),
// the next one about path.
struct UndoStep {
  std::size_t done = 0;
  std::size_t total = 0;
  std::string_view path;
};

// Where the lines of an undo go: in a dry run every step's line and every
// problem to preview (standard output); in a real undo the problems to the
// console, and with verbose every step's line and problem to preview too.
struct UndoOutput {
  Console* console = nullptr;
  std::function<void(std::string_view)> preview;
  bool verbose = false;
  // Asked before each step: true ends the undo there, the journal holding
  // what is still to do.
  std::function<bool()> interrupted;
  // Called once the journal's block is read, before the first step, with
  // the run's folders it names and the open journal.
  std::function<void(const std::vector<std::string>&, DosHandle)> before_steps;
  // Told before each step (see UndoStep).
  std::function<void(const UndoStep&)> step;
};

// Takes back the last block of the journal at path through env, the
// journal itself read and updated through journal_env (env when nullptr).
// With dry_run, env is expected to keep its changes to itself and the
// journal is left as it is, only read. Returns how it ended (see UndoEnd).
UndoEnd UndoLastRun(DosEnv& env, std::string_view journal_path, bool dry_run,
                    const UndoOutput& output, DosEnv* journal_env = nullptr);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_UNDO_UNDO_H_
