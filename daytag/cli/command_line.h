// daytag's command line: the words of the host's argument vector become
// name/value items, and the items change the run settings.
#ifndef DAYTAG_DAYTAG_CLI_COMMAND_LINE_H_
#define DAYTAG_DAYTAG_CLI_COMMAND_LINE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/defaults_block.h"
#include "common/lstring.h"

namespace daytag {

enum CommandOutcome : std::uint8_t {
  OutcomeRun = 0,
  OutcomeHelp = 1,
  OutcomeDefaults = 2,
  OutcomeSettings = 3,
  OutcomeInvalid = 4,
};

struct CmdItem {
  LString<20> Name;    // the word up to its first '=', leading marks removed
  LString<255> Value;  // everything after the first '='
  bool has_value = false;  // the word holds a '='
  std::string word;        // the word exactly as given
};

inline constexpr std::size_t kMaxCmdItems = 15;

struct CmdItems {
  std::array<CmdItem, kMaxCmdItems> items;
  std::uint8_t count = 0;
};

// Splits the words (argv without the program name) into items: one word,
// one item; empty and blank words are skipped. Returns false when there are
// more than 15 words (nothing is stored beyond the fifteenth).
bool SplitCommandLine(const std::vector<std::string>& words, CmdItems* items);

// The FileSpec words among words (argv without the program name and the
// long options), in order, up to the first ?, D or S switch, where the
// walk of the command line ends.
std::vector<std::string> FileSpecWords(const std::vector<std::string>& words);

// What the console says (after "daytag: ") of more than one FileSpec word,
// most likely a pattern the shell expanded: the first two words, how many
// more, and the quoted pattern to type instead (their folder, and their
// common extension or *.*); without a pattern when the folders differ.
// REQUIRES: specs holds two words or more.
std::string MoreThanOneFileSpecText(const std::vector<std::string>& specs);

// Applies the words to *settings and tells what the run driver does next.
// "--help" and "--version" are handled by the driver before this. For
// OutcomeInvalid, *why (when given) names the word and what is wrong with
// it ("/V=9: the date format is a digit from 1 to 6").
CommandOutcome ParseCommandLine(const std::vector<std::string>& words,
                                DefaultsBlock* settings,
                                std::string* why = nullptr);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CLI_COMMAND_LINE_H_
