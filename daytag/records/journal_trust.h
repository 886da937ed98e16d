// The one rule by which a run and an undo trust a journal: a run refuses up
// front the journal that its undo would refuse, so that what a run writes
// can always be taken back, and nothing another user wrote is ever taken
// for the run's own lines.
#ifndef DAYTAG_DAYTAG_RECORDS_JOURNAL_TRUST_H_
#define DAYTAG_DAYTAG_RECORDS_JOURNAL_TRUST_H_

#include <cstdint>
#include <string_view>

#include "host/dos_env.h"

namespace daytag {

// Why the rule does not trust a journal.
enum class JournalDoubt {
  kNone,            // trusted
  kNotRegular,      // no regular file
  kNotYours,        // another user's file
  kOthersMayWrite,  // other users may write it or replace it in its folder
};

// The words the messages give for doubt ("" for kNone).
std::string_view DoubtText(JournalDoubt doubt);

// What the rule looks at.
struct JournalFacts {
  std::uint32_t user = 0;  // the user who runs
  FileInfo folder;         // the journal's folder
  MountFacts mount;        // of the folder's file system
  bool exists = false;     // a journal file is there (else the folder decides)
  FileInfo file;           // the journal file, when it exists
};

// Why the journal is not trusted, kNone when it is: a regular file
// (kNotRegular) of the user's (kNotYours) that no one else may write, in a
// folder no one else can use to replace it: the user's or root's and
// writable by no one else, or sticky (as /tmp: others can neither rename
// nor delete a file they do not own there) and the user's or root's
// (kOthersMayWrite). On a file system that keeps no permission bits the
// modes say nothing: the owner the mount gives the file decides, and a
// mount that other users may reach is one they may write (kOthersMayWrite).
JournalDoubt JournalTrust(const JournalFacts& facts);

// The rule for the journal name in the open folder d, as it stands on
// disk (a missing journal: the folder decides). The run asks it before it
// opens or creates the journal.
JournalDoubt JournalTrustAt(DosEnv& env, DosDir d, std::string_view name);

// The rule for the journal open as h in the open folder d (the facts of
// the file are those of the open file): what an undo asks once it opened
// the journal.
JournalDoubt OpenJournalTrustIn(DosEnv& env, DosDir d, DosHandle h);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RECORDS_JOURNAL_TRUST_H_
