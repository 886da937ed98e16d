// How the run's own records open, so that no other user steers them to a
// file of their choice: the log with the owner's guard, the journal also
// only as a regular file; and the console's names of a refusal.
#ifndef DAYTAG_DAYTAG_RECORDS_RECORD_OPENS_H_
#define DAYTAG_DAYTAG_RECORDS_RECORD_OPENS_H_

#include <cstdint>
#include <string_view>

#include "host/dos_env.h"
#include "host/dos_file.h"

namespace daytag {

inline constexpr OpenRequest kLogOpen{OpenKind::kOpen, OpenMode::kAppend,
                                      CreateMode::kTruncate, OpenGuard::kOwner};
inline constexpr OpenRequest kJournalOpen{OpenKind::kOpen, OpenMode::kAppend,
                                          CreateMode::kTruncate,
                                          OpenGuard::kRegular};
// An undo's preview reads the journal, refused what the undo would be.
inline constexpr OpenRequest kJournalToPreview{OpenKind::kOpen, OpenMode::kRead,
                                               CreateMode::kTruncate,
                                               OpenGuard::kRegular};

// file->OpenAt(d, name, how) of a record: *size its size, *refusal why the
// open refused it (else kNone).
DosCode OpenRecordAt(DosFile* file, DosDir d, std::string_view name,
                     const OpenRequest& how, std::int64_t* size,
                     OpenRefusal* refusal);

// The reason of a refusal as the console line names it; "" for kNone.
std::string_view RefusalText(OpenRefusal refusal);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RECORDS_RECORD_OPENS_H_
