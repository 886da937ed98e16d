// The transfer of a renamed file: its copy or move to the target
// directory. A move is one rename within a file system, else a copy whose
// source goes only once the copy is on disk and the source's name still
// stands for the copied file.
#ifndef DAYTAG_DAYTAG_TRANSFER_H_
#define DAYTAG_DAYTAG_TRANSFER_H_

#include <string_view>

#include "common/lstring.h"
#include "daytag/copy_engine.h"  // kSourceChangedText, the copy's texts
#include "daytag/run_context.h"

namespace daytag {

// ErrorText of a copy or move onto the file itself.
inline constexpr std::string_view kSameFileText =
    "Source and destination files are the same during copy";

// Copies or moves source to destination when TransferMode is 'C' or 'M'
// and ErrorText is empty; refusals (a same file, a destination that cannot
// be examined, a source that is no regular file) and copy failures go into
// ErrorText. A move within one file system is one rename that never
// replaces a file; across file systems (and for a read-only source) it is
// a copy, and the source is deleted only after the copy is on disk and
// only while its name still stands for the copied file (else
// kSourceChangedText, the copy removed); a refused deletion returns the
// stop. Reads run (settings, SourceDir; tells its recorder of each change),
// caches (the two folders and the files the run made, kept up to date) and
// file's FoundEntry (its attributes) and ErrorText, which it sets on a
// failure; returns TransferredTo when the file was copied or moved.
[[nodiscard]] FileOutcome TransferFile(const RunContext& run, RunCaches& caches,
                                       FileRecord& file,
                                       const LString<255>& source,
                                       const LString<255>& destination);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_H_
