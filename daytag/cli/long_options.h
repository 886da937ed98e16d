// The long options of daytag's own (--dry-run, --journal=FILE,
// --undo=FILE, --watch, --quiet, --verbose, --help, --version): every word
// that starts with "--" (up to a lone "--") is one of them, wherever it
// stands, and is taken out of the words before the DOS command line is
// read, so that the DOS switches mean what they always meant.
#ifndef DAYTAG_DAYTAG_CLI_LONG_OPTIONS_H_
#define DAYTAG_DAYTAG_CLI_LONG_OPTIONS_H_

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
  bool quiet = false;    // --quiet: no banner, no progress line
  bool verbose = false;  // --verbose: a line per file on standard output
  bool help = false;     // --help
  bool version = false;  // --version
};

// What TakeLongOptions made of a command line: the long options and the
// DOS words left, or why the line cannot run.
struct TakenOptions {
  LongOptions options;
  std::vector<std::string> words;  // the DOS words, in their order
  // The reason as the console shows it after "daytag: "; empty when the
  // line can run.
  std::string refusal;
  bool ok() const { return refusal.empty(); }
};

// Takes every word that starts with "--" out of words into the options, up
// to a word "--", which ends the options: it goes too, and the words after
// it stay DOS words, also those that start with "--". Refused: a word that
// is no long option, a value after an option that takes none, an option
// given twice, --journal or --undo without a file, --undo beside any word
// but --dry-run, --quiet and --verbose, and --watch beside --dry-run.
TakenOptions TakeLongOptions(const std::vector<std::string>& words);

// The lines --help shows below the DOS help screen.
inline constexpr std::array<std::string_view, 18> kLongOptionsHelp = {
    "",
    "Long options, anywhere on the line:",
    "  --dry-run        show what the run would do, one line per file on",
    "                   standard output; nothing is changed or written",
    "  --journal=FILE   append what the run changes to FILE, for --undo",
    "  --undo=FILE      take back the last run in FILE (with --dry-run:",
    "                   show what it would take back)",
    "  --watch          after the run, handle every file that arrives in the",
    "                   FileSpec's folder, until stopped by a signal",
    "  --quiet          no banner: only failures reach standard error",
    "  --verbose        one line per file on standard output, as the run",
    "                   does it (the form of --dry-run)",
    "  --help           this help screen",
    "  --version        the version and the licence",
    "  --               the end of the long options: a word after it that",
    "                   starts with -- is read as a DOS word",
    "A word that starts with -- and is none of these changes nothing and",
    "ends with status 2.",
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CLI_LONG_OPTIONS_H_
