// The journal as an undo reads it: opened only as the user's own, locked
// and read whole; and the paths of its lines an undo may act on.
#ifndef DAYTAG_DAYTAG_UNDO_UNDO_JOURNAL_H_
#define DAYTAG_DAYTAG_UNDO_UNDO_JOURNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/dos_env.h"
#include "host/dos_file.h"

namespace daytag {

// Opens the journal at path for an undo (kJournalOpen, and the trust rule: the
// user's own file, which no one else may write, in a folder no one else may
// write), waits for its lock and reads it whole into *text. 0 with *journal
// open, or the DOS code (*journal stays open when the open went through;
// *why the words for why it was refused, "" for none). For a preview the
// journal is opened for reading only (kJournalToPreview): the same
// refusals, nothing opened for writing.
// REQUIRES: *journal holds no file.
DosCode ReadJournalForUndo(DosEnv& env, std::string_view path, DosFile* journal,
                           std::string* text, std::string_view* why,
                           bool preview = false);

// True for a path an undo may act on: absolute, without "." or ".." or
// empty components, directly inside one of the run's folders (each ending
// in '/').
bool InRunFolders(std::string_view path,
                  const std::vector<std::string>& folders);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_UNDO_UNDO_JOURNAL_H_
