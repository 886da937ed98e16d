// The long options of daytag's own (--dry-run, --journal=FILE,
// --undo=FILE, --watch): taken out of the words wherever they stand,
// before the DOS command line is read, so that the DOS switches mean what
// they always meant. A word that is none of them is left for the DOS
// command line.
#ifndef DAYTAG_DAYTAG_LONG_OPTIONS_H_
#define DAYTAG_DAYTAG_LONG_OPTIONS_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace daytag {

struct LongOptions {
  bool dry_run = false;  // --dry-run
  std::string journal;   // --journal=FILE ("" when not given)
  std::string undo;      // --undo=FILE ("" when not given)
  bool watch = false;    // --watch
};

// Removes the long options from *words into *options. False (the command
// line is invalid) for --journal or --undo without a file, for one given
// twice, for a value after --dry-run or --watch, for --undo beside anything
// but --dry-run, and for --watch beside --dry-run.
bool TakeLongOptions(std::vector<std::string>* words, LongOptions* options);

// The lines --help shows below the DOS help screen.
inline constexpr std::array<std::string_view, 11> kLongOptionsHelp = {
    "",
    "Long options, anywhere on the line:",
    "  --dry-run        show what the run would do, one line per file on",
    "                   standard output; nothing is changed or written",
    "  --journal=FILE   append what the run changes to FILE, for --undo",
    "  --undo=FILE      take back the last run in FILE (with --dry-run:",
    "                   show what it would take back)",
    "  --watch          after the run, handle every file that arrives in the",
    "                   FileSpec's folder, until stopped by a signal",
    "  --help           this help screen",
    "  --version        the banner",
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_LONG_OPTIONS_H_
