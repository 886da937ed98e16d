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
// The refusal of a value it does not take, or a file missing or given
// twice; "" when it is set.
std::string Apply(const OptionName& option, bool has_value,
                  std::string_view value, LongOptions* options) {
  const std::string shown = Quoted(std::string("--") += option.name);
  if (option.takes == Takes::kNothing) {
    if (has_value) {
      return "option " + shown + " doesn't allow an argument";
    }
    bool* flag = option.name == "dry-run"   ? &options->dry_run
                 : option.name == "watch"   ? &options->watch
                 : option.name == "quiet"   ? &options->quiet
                 : option.name == "verbose" ? &options->verbose
                 : option.name == "help"    ? &options->help
                                            : &options->version;
    if (*flag) {
      return "option " + shown + " may be given only once";
    }
    *flag = true;
    return {};
  }
  if (value.empty()) {
    return "option " + shown + " requires a file: --" +
           std::string(option.name) + "=FILE";
  }
  std::string& slot =
      option.name == "journal" ? options->journal : options->undo;
  if (!slot.empty()) {
    return "option " + shown + " may be given only once";
  }
  slot = std::string(value);
  return {};
}

// Takes one word that starts with "--": its refusal, or "".
std::string TakeWord(std::string_view word, LongOptions* options) {
  std::string_view body = word.substr(2);
  const std::size_t eq = body.find('=');
  const std::string_view name = body.substr(0, eq);
  const bool has_value = eq != std::string_view::npos;
  const std::string_view value =
      has_value ? body.substr(eq + 1) : std::string_view();
  for (const OptionName& option : kOptions) {
    if (option.name == name) {
      return Apply(option, has_value, value, options);
    }
  }
  return "unrecognized option " + Quoted(word);
}

}  // namespace

TakenOptions TakeLongOptions(const std::vector<std::string>& words) {
  TakenOptions taken;
  LongOptions* options = &taken.options;
  bool options_end = false;
  for (const std::string& word : words) {
    if (options_end || word.rfind("--", 0) != 0) {
      taken.words.push_back(word);
    } else if (word == "--") {
      options_end = true;
    } else if (taken.refusal = TakeWord(word, options);
               !taken.refusal.empty()) {
      return taken;
    }
  }
  if (!options->undo.empty()) {
    // The undo takes back what the journal holds: nothing else of a run
    // applies to it.
    std::string other;
    if (options->watch) other = "--watch";
    if (!options->journal.empty()) other = "--journal=" + options->journal;
    for (const std::string& word : taken.words) {
      if (other.empty() && word.find_first_not_of(' ') != std::string::npos) {
        other = word;
      }
    }
    if (!other.empty()) {
      taken.refusal =
          "option '--undo' goes only with --dry-run, --quiet and "
          "--verbose, not with " +
          Quoted(other);
      return taken;
    }
  }
  // A dry run changes nothing, so nothing it shows would ever arrive.
  if (options->watch && options->dry_run) {
    taken.refusal = "option '--watch' does not go with --dry-run";
  }
  return taken;
}

}  // namespace daytag
