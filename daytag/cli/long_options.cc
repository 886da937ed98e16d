#include "daytag/cli/long_options.h"

#include <utility>

namespace daytag {
namespace {

enum class Takes { kNothing, kFile };

struct OptionName {
  std::string_view name;
  Takes takes;
};

constexpr std::array<OptionName, 8> kOptions = {{
    {"dry-run", Takes::kNothing},
    {"journal", Takes::kFile},
    {"undo", Takes::kFile},
    {"watch", Takes::kNothing},
    {"quiet", Takes::kNothing},
    {"verbose", Takes::kNothing},
    {"help", Takes::kNothing},
    {"version", Takes::kNothing},
}};

std::string Quoted(std::string_view text) {
  std::string q = "'";
  q += text;
  q += '\'';
  return q;
}

// Sets the option named name (known to kOptions) from the word's value.
// False with *error for a value it does not take, or a file missing or
// given twice.
bool Apply(const OptionName& option, bool has_value, std::string_view value,
           LongOptions* options, std::string* error) {
  const std::string shown = Quoted(std::string("--") += option.name);
  if (option.takes == Takes::kNothing) {
    if (has_value) {
      *error = "option " + shown + " doesn't allow an argument";
      return false;
    }
    bool* flag = option.name == "dry-run"   ? &options->dry_run
                 : option.name == "watch"   ? &options->watch
                 : option.name == "quiet"   ? &options->quiet
                 : option.name == "verbose" ? &options->verbose
                 : option.name == "help"    ? &options->help
                                            : &options->version;
    if (*flag) {
      *error = "option " + shown + " may be given only once";
      return false;
    }
    *flag = true;
    return true;
  }
  if (value.empty()) {
    *error = "option " + shown + " requires a file: --" +
             std::string(option.name) + "=FILE";
    return false;
  }
  std::string& slot =
      option.name == "journal" ? options->journal : options->undo;
  if (!slot.empty()) {
    *error = "option " + shown + " may be given only once";
    return false;
  }
  slot = std::string(value);
  return true;
}

// Takes one word that starts with "--".
bool TakeWord(std::string_view word, LongOptions* options, std::string* error) {
  std::string_view body = word.substr(2);
  const std::size_t eq = body.find('=');
  const std::string_view name = body.substr(0, eq);
  const bool has_value = eq != std::string_view::npos;
  const std::string_view value =
      has_value ? body.substr(eq + 1) : std::string_view();
  for (const OptionName& option : kOptions) {
    if (option.name == name) {
      return Apply(option, has_value, value, options, error);
    }
  }
  *error = "unrecognized option " + Quoted(word);
  return false;
}

}  // namespace

bool TakeLongOptions(std::vector<std::string>* words, LongOptions* options,
                     std::string* error) {
  *options = LongOptions();
  std::vector<std::string> rest;
  bool options_end = false;
  for (const std::string& word : *words) {
    if (options_end || word.rfind("--", 0) != 0) {
      rest.push_back(word);
    } else if (word == "--") {
      options_end = true;
    } else if (!TakeWord(word, options, error)) {
      return false;
    }
  }
  if (!options->undo.empty()) {
    // The undo takes back what the journal holds: nothing else of a run
    // applies to it.
    std::string other;
    if (options->watch) other = "--watch";
    if (!options->journal.empty()) other = "--journal=" + options->journal;
    for (const std::string& word : rest) {
      if (other.empty() && word.find_first_not_of(' ') != std::string::npos) {
        other = word;
      }
    }
    if (!other.empty()) {
      *error =
          "option '--undo' goes only with --dry-run, --quiet and "
          "--verbose, not with " +
          Quoted(other);
      return false;
    }
  }
  // A dry run changes nothing, so nothing it shows would ever arrive.
  if (options->watch && options->dry_run) {
    *error = "option '--watch' does not go with --dry-run";
    return false;
  }
  *words = std::move(rest);
  return true;
}

}  // namespace daytag
