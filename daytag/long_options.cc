/*
 * Sorts the words into long options and the rest, which keeps its order. Conflicts between options
 * are checked after the loop, so their order on the line does not matter. When the result is
 * false, *words is unchanged but *options may be partly filled.
 */
#include "daytag/long_options.h"

namespace daytag {
namespace {

// True when word is "--name" (no value) or "--name=..." (*value set,
// *has_value true).
bool IsOption(std::string_view word, std::string_view name, bool* has_value,
              std::string* value) {
  if (word.substr(0, 2) != "--" || word.substr(2, name.size()) != name) {
    return false;
  }
  std::string_view rest = word.substr(2 + name.size());
  if (rest.empty()) {
    *has_value = false;
    return true;
  }
  // A longer word that merely begins with the name, such as --watchdog, is no match and stays with
  // the rest.
  if (rest.front() != '=') return false;
  *has_value = true;
  *value = std::string(rest.substr(1));
  return true;
}

}  // namespace

bool TakeLongOptions(std::vector<std::string>* words, LongOptions* options) {
  *options = LongOptions();
  std::vector<std::string> rest;
  for (const std::string& word : *words) {
    bool has_value = false;
    std::string value;
    if (IsOption(word, "dry-run", &has_value, &value) ||
        IsOption(word, "watch", &has_value, &value)) {
      bool& flag = word[2] == 'd' ? options->dry_run : options->watch;
      if (has_value || flag) return false;
      flag = true;
    } else if (IsOption(word, "journal", &has_value, &value) ||
               IsOption(word, "undo", &has_value, &value)) {
      std::string& slot = word[2] == 'j' ? options->journal : options->undo;
      // Empty values are refused, so a slot that is not empty means the option was given before.
      if (!has_value || value.empty() || !slot.empty()) return false;
      slot = value;
    } else {
      rest.push_back(word);
    }
  }
  if (!options->undo.empty() &&
      (!rest.empty() || !options->journal.empty() || options->watch)) {
    return false;
  }
  // A dry run changes nothing, so nothing it shows would ever arrive.
  if (options->watch && options->dry_run) return false;
  *words = std::move(rest);
  return true;
}

}  // namespace daytag
