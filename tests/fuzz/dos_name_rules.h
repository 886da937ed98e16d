// The DOS name rules written down on their own, as the MS-DOS design states
// them, to judge the programs' name code by: which characters a name may
// hold, the 8.3 grammar, the 11-character form of a wildcard pattern,
// matching as find-first does it, and the code page 437 upper case. Shares
// no code with the programs (its own case table included), so that a fault
// in one is not repeated in the other.
#ifndef DAYTAG_TESTS_FUZZ_DOS_NAME_RULES_H_
#define DAYTAG_TESTS_FUZZ_DOS_NAME_RULES_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace daytag::rules {

// Code page 437's small letters from 128 up and the capital DOS gives each;
// a small letter without a capital of its own becomes the plain letter.
// Every other character from 128 up has no case.
inline constexpr std::pair<unsigned char, unsigned char> kCapitals437[] = {
    {0x81, 0x9A},  // u diaeresis -> U diaeresis
    {0x82, 0x90},  // e acute -> E acute
    {0x83, 'A'},   // a circumflex
    {0x84, 0x8E},  // a diaeresis -> A diaeresis
    {0x85, 'A'},   // a grave
    {0x86, 0x8F},  // a ring -> A ring
    {0x87, 0x80},  // c cedilla -> C cedilla
    {0x88, 'E'},   // e circumflex
    {0x89, 'E'},   // e diaeresis
    {0x8A, 'E'},   // e grave
    {0x8B, 'I'},   // i diaeresis
    {0x8C, 'I'},   // i circumflex
    {0x8D, 'I'},   // i grave
    {0x91, 0x92},  // ae -> AE
    {0x93, 'O'},   // o circumflex
    {0x94, 0x99},  // o diaeresis -> O diaeresis
    {0x95, 'O'},   // o grave
    {0x96, 'U'},   // u circumflex
    {0x97, 'U'},   // u grave
    {0x98, 'Y'},   // y diaeresis
    {0xA0, 'A'},   // a acute
    {0xA1, 'I'},   // i acute
    {0xA2, 'O'},   // o acute
    {0xA3, 'U'},   // u acute
    {0xA4, 0xA5},  // n tilde -> N tilde
};

// The DOS upper case of one character: a-z to A-Z, the small letters above
// by their capitals, everything else as it is.
inline unsigned char Capital(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  for (const auto& [small, capital] : kCapitals437) {
    if (c == small) return capital;
  }
  return c;
}

// The characters a DOS name may hold besides its one dot: letters, digits,
// the punctuation DOS leaves to names, and every byte from 128 up.
inline bool NameChar(unsigned char c) {
  if (c >= 128) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// An 8.3 name: 1 to 8 name characters, then optionally a dot and 1 to 3
// more; "." and ".." are the names of a folder and its parent.
inline bool DosName(std::string_view name) {
  if (name == "." || name == "..") return true;
  std::size_t base = 0, ext = 0;
  bool in_ext = false;
  for (char c : name) {
    if (c == '.' && !in_ext) {
      in_ext = true;
    } else if (!NameChar(static_cast<unsigned char>(c))) {
      return false;
    } else {
      ++(in_ext ? ext : base);
    }
  }
  return base >= 1 && base <= 8 && (in_ext ? ext >= 1 && ext <= 3 : true);
}

// The 11-character form of a pattern as DOS builds it, one character at a
// time: name field 8 wide, extension 3, blank-filled; '*' fills the rest of
// its field with '?'; what does not fit a field is dropped; a second dot
// ends the pattern. "." and ".." stand in the name field as they are.
inline std::string Form(std::string_view pattern) {
  std::string form(11, ' ');
  if (pattern == "." || pattern == "..") {
    form.replace(0, pattern.size(), pattern);
    return form;
  }
  std::size_t start = 0, width = 8, pos = 0;
  bool field_done = false;
  for (char c : pattern) {
    if (c == '.') {
      if (start == 8) break;
      start = 8, width = 3, pos = 0, field_done = false;
    } else if (field_done) {
      continue;
    } else if (c == '*') {
      for (; pos < width; ++pos) form[start + pos] = '?';
      field_done = true;
    } else if (pos < width) {
      form[start + pos++] = c;
    }
  }
  return form;
}

// One field of a name against the same field of a pattern, position by
// position: past its end a field reads as blanks, as DOS pads it; '?'
// matches anything, '*' everything from there on; other characters
// compare in upper case. The pattern counts only as far as the field is
// wide.
inline bool FieldMatches(std::string_view name, std::string_view pattern,
                         std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    const char p = i < pattern.size() ? pattern[i] : ' ';
    const char n = i < name.size() ? name[i] : ' ';
    if (p == '*') return true;
    if (p == '?') continue;
    if (Capital(static_cast<unsigned char>(p)) !=
        Capital(static_cast<unsigned char>(n))) {
      return false;
    }
  }
  return true;
}

// A name split into name and extension at its dot ("." and ".." have no
// extension); a pattern's extension ends at its next dot.
inline std::pair<std::string_view, std::string_view> Fields(
    std::string_view text) {
  if (text == "." || text == "..") return {text, {}};
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {text, {}};
  std::string_view ext = text.substr(dot + 1);
  return {text.substr(0, dot), ext.substr(0, ext.find('.'))};
}

// True when the 8.3 name is found by the pattern.
// the name, then the pattern, as MatchesPattern takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
inline bool Matches(std::string_view name, std::string_view pattern) {
  const auto [name_base, name_ext] = Fields(name);
  const auto [pattern_base, pattern_ext] = Fields(pattern);
  return FieldMatches(name_base, pattern_base, 8) &&
         FieldMatches(name_ext, pattern_ext, 3);
}

}  // namespace daytag::rules

#endif  // DAYTAG_TESTS_FUZZ_DOS_NAME_RULES_H_
