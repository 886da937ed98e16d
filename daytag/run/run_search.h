// The search of a run: find-first of FileSpec in the source directory,
// opened once for the run, then find-next, each step's end looked at as
// the MS-DOS design does.
#ifndef DAYTAG_DAYTAG_RUN_RUN_SEARCH_H_
#define DAYTAG_DAYTAG_RUN_RUN_SEARCH_H_

#include <string_view>

#include "daytag/core/run_context.h"
#include "host/console.h"
#include "host/dir_iterator.h"
#include "host/dos_code.h"

namespace daytag {

// What a step of the search came to.
enum class SearchEnd {
  kMatch,        // a new match
  kNoMoreFiles,  // the search is done
  kFailed,       // it cannot go on: its console lines are written, and the
                 // run ends with status 1 (RunStop::Told)
};

// Which match FindMatch looks for: the first of a search it starts (the
// MS-DOS design's mode 'F') or the next of the search it goes on with
// ('N').
enum class FindMode { kFirst, kNext };

// kFirst starts the search for FileSpec (every attribute; the source
// directory's handle goes to caches' source folder), kNext goes on with
// *search. *found holds the entry of a match.
SearchEnd FindMatch(const RunContext& run, RunCaches& caches,
                    DirIterator* search, FindMode mode, SearchRec* found);

// Looks at the DOS code of the last search in the folder dir: a match (0),
// no more matches (18), or a failure, whose line is written, then the
// folder and the reason (CauseLine).
SearchEnd SearchEnded(Console& console, std::string_view dir, DosCode code);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_RUN_SEARCH_H_
