#include "daytag/cli/command_line.h"

#include <string_view>

#include "common/dos_names.h"
#include "common/file_spec.h"

namespace daytag {
namespace {

bool IsSwitchChar(char c) { return c == '-' || c == '/'; }

bool IsBlank(std::string_view w) {
  return w.find_first_not_of(' ') == std::string_view::npos;
}

bool IsValidSwitch(char c) {
  return std::string_view("?ACDELMSV").find(c) != std::string_view::npos &&
         c != 0;
}

// Sets TargetDir from a C or M value; false when it does not fit.
bool SetTargetDir(std::string_view value, DefaultsBlock* s) {
  std::string dir = EnsureTrailingBackslash(value);
  if (dir.size() > decltype(s->TargetDir)::capacity()) return false;
  s->TargetDir = dir;
  return true;
}

// An E value may hold only what a DOS extension can: after an optional
// leading dot, no second dot, blank, control character, wildcard or other
// character a DOS name cannot hold. What the cut to four drops is checked
// too: a value is refused for what it says, not for where it is cut.
bool ExtensionValueFits(std::string_view value) {
  if (!value.empty() && value.front() == '.') value.remove_prefix(1);
  for (char c : value) {
    if (!IsDosNameChar(c)) return false;
  }
  return true;
}

// The word without its leading switch marks.
std::string_view WithoutMarks(std::string_view w) {
  while (!w.empty() && IsSwitchChar(w.front())) w.remove_prefix(1);
  return w;
}

// The extension of a FileSpec word's name part ("" when it has none).
std::string_view ExtensionOf(std::string_view spec) {
  std::string_view name = SplitFileSpec(spec).name;
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view()
                                       : name.substr(dot + 1);
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

// text in single quotes as a POSIX shell reads it back.
std::string ShellQuoted(std::string_view text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  q += '\'';
  return q;
}

// An invalid item: *why gets the word and what is wrong with it.
CommandOutcome Invalid(std::string_view word, std::string_view what,
                       std::string* why) {
  if (why != nullptr) {
    why->assign(word).append(": ").append(what);
  }
  return OutcomeInvalid;
}

// Why a FileSpec word does not fit ("" when it does).
std::string_view FileSpecMisfit(std::string_view spec) {
  if (spec.size() > LString<79>::capacity()) {
    return "the FileSpec is longer than 79 characters";
  }
  if (SplitFileSpec(spec).dir.size() > kMaxDirPart) {
    return "the FileSpec's folder is longer than 67 characters";
  }
  return {};
}

// The first word that does not fit the 15 items.
std::string_view SixteenthWord(const std::vector<std::string>& words) {
  std::size_t n = 0;
  for (const std::string& word : words) {
    if (!IsBlank(word) && n++ == kMaxCmdItems) return word;
  }
  return {};
}

constexpr std::string_view kNoSuchSwitch =
    "no such switch (the switches are /? /A /C /D /E /L /M /S /V; a "
    "FileSpec has two characters or more)";

}  // namespace

std::vector<std::string> FileSpecWords(const std::vector<std::string>& words) {
  std::vector<std::string> specs;
  for (const std::string& word : words) {
    if (IsBlank(word)) continue;
    std::string_view w = WithoutMarks(word);
    const bool has_value = w.find('=') != std::string_view::npos;
    if (!has_value && w.size() >= 2) {
      specs.push_back(word);
      continue;
    }
    std::string_view name = w.substr(0, w.find('='));
    if (name.size() == 1) {
      char c = UpperChar(name.front());
      if (c == '?' || c == 'D' || c == 'S') break;
    }
  }
  return specs;
}

std::string MoreThanOneFileSpecText(const std::vector<std::string>& specs) {
  std::string text = "more than one FileSpec (" + specs[0] + ", " + specs[1];
  // The tail is one literal with the count's word, so that no short piece
  // of the text stands alone in the program (lintian reads " mor" there).
  constexpr std::string_view kTail =
      " more); quote the pattern so that the shell leaves it to daytag";
  if (specs.size() > 2) {
    text += " and ";
    text += std::to_string(specs.size() - 2);
    text += kTail;
  } else {
    text += kTail.substr(kTail.find(')'));
  }
  const std::string_view dir = SplitFileSpec(specs[0]).dir;
  std::string_view ext = ExtensionOf(specs[0]);
  for (const std::string& spec : specs) {
    if (SplitFileSpec(spec).dir != dir) return text;
    if (!SameLetters(ExtensionOf(spec), ext)) ext = "*";
  }
  std::string pattern(dir);
  pattern += ext.empty() ? std::string("*") : "*." + std::string(ext);
  text += ": daytag " + ShellQuoted(pattern);
  return text;
}

bool SplitCommandLine(const std::vector<std::string>& words, CmdItems* items) {
  *items = CmdItems();
  std::size_t n = 0;
  for (const std::string& word : words) {
    if (IsBlank(word)) continue;
    if (n == kMaxCmdItems) return false;
    CmdItem& item = items->items[n++];
    item.word = word;
    std::string_view w(word);
    while (!w.empty() && IsSwitchChar(w.front())) w.remove_prefix(1);
    std::size_t eq = w.find('=');
    if (eq == std::string_view::npos) {
      item.Name = w;
    } else {
      item.Name = w.substr(0, eq);
      item.Value = w.substr(eq + 1);
      item.has_value = true;
    }
  }
  items->count = static_cast<std::uint8_t>(n);
  return true;
}

namespace {

// What ParseCommandLine's walk has met so far.
struct SeenSwitches {
  bool transfer = false;  // a C or M switch was applied
  bool log = false;       // an L switch was applied
  bool date = false;      // a V switch was met
};

// Applies the switch item c (a valid letter): OutcomeRun to go on with the
// next item, else the outcome the walk ends with.
CommandOutcome ApplySwitch(char c, const CmdItem& item, DefaultsBlock* s,
                           SeenSwitches* seen, std::string* why) {
  std::string_view value = item.Value;
  switch (c) {
    case '?':
      return OutcomeHelp;
    case 'D':
      return OutcomeDefaults;
    case 'S':
      return OutcomeSettings;
    case 'C':
    case 'M':
      if (!SetTargetDir(value, s)) {
        return Invalid(
            item.word,
            "the folder is longer than 66 characters (67 with its '/')", why);
      }
      s->TransferMode = c;
      seen->transfer = true;
      break;
    case 'L':
      if (value.size() > decltype(s->LogFileName)::capacity()) {
        return Invalid(item.word,
                       "the log file's name is longer than 79 characters", why);
      }
      s->LogFileName = value;
      s->LogMode = 'A';
      seen->log = true;
      break;
    case 'A': {
      char a = UpperChar(item.Value.front());
      if (a == 'A' || a == 'O') s->LogMode = a;
      break;
    }
    case 'V': {
      seen->date = true;
      char d = item.Value.front();
      if (d < '1' || d > '6') {
        return Invalid(item.word, "the date format is a digit from 1 to 6",
                       why);
      }
      s->DateFormat = static_cast<std::uint8_t>(d - '0');
      break;
    }
    case 'E':
      if (!ExtensionValueFits(value)) {
        return Invalid(item.word,
                       "the extension holds a character no DOS name can hold",
                       why);
      }
      s->NewExtension = value;
      if (!s->NewExtension.empty() && s->NewExtension.front() != '.') {
        s->NewExtension = Concat<4>(".", value);
      }
      break;
  }
  return OutcomeRun;
}

}  // namespace

CommandOutcome ParseCommandLine(const std::vector<std::string>& words,
                                DefaultsBlock* s, std::string* why) {
  SeenSwitches seen;
  bool spec_seen = false;
  CmdItems items;
  if (!SplitCommandLine(words, &items)) {
    return Invalid(SixteenthWord(words),
                   "more than 15 words on the command line", why);
  }
  if (items.count == 0) return OutcomeHelp;

  for (std::size_t i = 0; i < items.count; ++i) {
    const CmdItem& item = items.items[i];
    if (!item.has_value && item.Name.size() >= 2) {
      // One FileSpec word per command line: a second one would mostly
      // come from a wildcard the shell expanded.
      if (spec_seen) return Invalid(item.word, "a second FileSpec", why);
      if (std::string_view misfit = FileSpecMisfit(item.word);
          !misfit.empty()) {
        return Invalid(item.word, misfit, why);
      }
      s->FileSpec = item.word;
      spec_seen = true;
      continue;
    }
    char c = UpperChar(item.Name.front());
    if (!IsValidSwitch(c)) return Invalid(item.word, kNoSuchSwitch, why);
    if (item.Name.size() != 1) {
      return Invalid(item.word, "a switch is one letter", why);
    }
    if (CommandOutcome outcome = ApplySwitch(c, item, s, &seen, why);
        outcome != OutcomeRun) {
      return outcome;
    }
  }
  if (!seen.log) s->LogMode = 'N';
  if (!seen.date) s->DateFormat = 1;
  if (!seen.transfer) s->TransferMode = 'N';
  return OutcomeRun;
}

}  // namespace daytag
