// The check a run makes before it touches a file that another program may
// still be writing (a mailer receiving a packet).
#ifndef DAYTAG_DAYTAG_TRANSFER_WRITERS_H_
#define DAYTAG_DAYTAG_TRANSFER_WRITERS_H_

#include "common/lstring.h"
#include "daytag/core/file_steps.h"
#include "daytag/core/step_outcome.h"
#include "host/dos_env.h"

namespace daytag {

// The outcome of a file another program writes: left for a later run.
StepOutcome LeftOpenForWriting();

// Later (kOpenForWritingText) when another program holds the regular file
// name in SourceDir (found as entry) open for writing: the file is left for
// a later run; else done. The file itself is asked
// when it is to be copied or moved to another file system; a rename (a
// move within one file system too, which keeps the writer's file) may take
// the answer of the list of writers the host read earlier in the run.
// Where the host could not see every writer (file's writers_unseen set), a
// move that may cross file systems is left too, before any change.
[[nodiscard]] StepOutcome LeftForWriters(FileSteps& state,
                                         const SearchRec& entry,
                                         const LString<255>& name);

// Before the copy of a move across file systems, whose source goes away
// while a writer's later bytes would follow the source: the file left for a
// later run as above when the check could not see every writer, else done.
// Nothing of the file may have changed yet.
[[nodiscard]] StepOutcome LeftForUnseenWriters(FileSteps& state);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_WRITERS_H_
