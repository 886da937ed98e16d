// daytag's main program: start-up, dispatch by the command line's outcome,
// the help screen, the settings report and the run over every match.
#ifndef DAYTAG_DAYTAG_RUN_RUN_DRIVER_H_
#define DAYTAG_DAYTAG_RUN_RUN_DRIVER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/core/run_context.h"
#include "host/dir_iterator.h"

namespace daytag {

// Runs the program on the words of its command line (argv without the
// program name) with what setup holds (the command line changes its
// settings); returns the exit status. A dry run's host, the preview's over
// setup's, is chosen before the run context is made.
int RunDaytag(const std::vector<std::string>& words, RunSetup& setup);

void ShowBanner(Console& console, const Settings& settings);
// Clears the screen and writes the help box; its drawing characters in
// ASCII when the locale has no UTF-8 (utf8 false).
void ShowHelpScreen(Console& console, bool utf8);
void ShowSettings(Console& console, const Settings& settings);

// Sets run's SourceDir to the directory part of FileSpec (everything up to
// and including the last '/'); false with *error_text set when FileSpec is
// empty.
bool CheckFileSpec(RunContext& run, LString<255>* error_text);

// Which match FindMatch looks for: the first of a search it starts (the
// MS-DOS design's mode 'F') or the next of the search it goes on with
// ('N').
enum class FindMode { kFirst, kNext };

// kFirst starts the search for FileSpec (every attribute; the source
// directory's handle goes to caches' source folder), kNext goes on with
// *search. True exactly when *found holds a new match. When the search
// failed so that the program must end, *stop_status is set (1) after the
// console line was written; it stays 0 otherwise.
bool FindMatch(const RunContext& run, RunCaches& caches, DirIterator* search,
               FindMode mode, SearchRec* found, int* stop_status);

// Looks at the DOS code of the last search in the folder dir: false for a
// match (0), true for no more matches (18) and for failures, which also
// write their line, then the folder and the reason (CauseLine), and set
// *stop_status.
bool SearchEnded(Console& console, std::string_view dir, DosCode code,
                 int* stop_status);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_RUN_DRIVER_H_
