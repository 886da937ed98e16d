/*
 * Checks names against DOS's 8.3 rules and matches them to wildcard patterns. Matching turns both
 * sides into 11 characters without the dot, eight for the base and three for the extension, padded
 * with blanks, and compares them position by position. The validity checks share one table of
 * forbidden characters, which leaves out the dot because each caller treats it separately.
 */
#include "common/dos_names.h"

#include <algorithm>
#include <cstring>

#include "common/lstring.h"

namespace daytag {
namespace {

// The characters no DOS name holds: controls, the blank, DEL and the
// punctuation DOS keeps for its own use.
constexpr std::array<bool, 256> kForbidden = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c <= ' '; ++c) table[c] = true;
  table[127] = true;
  for (char c : std::string_view("\"*+,/:;<=>?[\\]|")) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();

// Taking unsigned char keeps bytes from 128 up inside the table; they count as allowed.
bool IsForbidden(unsigned char c) { return kForbidden[c]; }

// Fills a field of the 11-character form from a pattern or name part.
void FillField(std::string_view part, char* field, std::size_t width) {
  std::size_t i = 0;
  for (; i < width && i < part.size(); ++i) {
    if (part[i] == '*') break;
    field[i] = part[i];
  }
  char fill = (i < part.size() && i < width && part[i] == '*') ? '?' : ' ';
  for (; i < width; ++i) field[i] = fill;
}

std::array<char, 11> NameForm(std::string_view name) {
  std::array<char, 11> form;
  std::string_view base = name, ext;
  // Splitting these two at their first dot would leave an empty base, so they stay whole in the
  // base field.
  if (name != "." && name != "..") {
    std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
      base = name.substr(0, dot);
      ext = name.substr(dot + 1);
    }
  }
  FillField(base, form.data(), 8);
  FillField(ext, form.data() + 8, 3);
  return form;
}

}  // namespace

// Only ASCII letters change. False means there was none, and swapped then equals name.
bool SwappedCase(std::string_view name, std::string* swapped) {
  swapped->assign(name);
  bool letter = false;
  for (char& c : *swapped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      letter = true;
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      letter = true;
    }
  }
  return letter;
}

bool IsDosNameChar(char c) {
  return c != '.' && !IsForbidden(static_cast<unsigned char>(c));
}

bool IsDosExtension(std::string_view ext) {
  // Empty and a lone "." both pass.
  if (ext.empty()) return true;
  if (ext.front() != '.' || ext.size() > 4) return false;
  for (char c : ext.substr(1)) {
    if (!IsDosNameChar(c)) return false;
  }
  return true;
}

bool IsDosName(std::string_view name) {
  if (name == "." || name == "..") return true;
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    // A trailing dot, as in "FOO.", is refused.
    if (ext.empty() || ext.size() > 3) return false;
    if (ext.find('.') != std::string_view::npos) return false;
    for (char c : ext) {
      if (IsForbidden(static_cast<unsigned char>(c))) return false;
    }
  }
  for (char c : base) {
    if (IsForbidden(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::array<char, 11> PatternForm(std::string_view pattern) {
  if (pattern == "." || pattern == "..") return NameForm(pattern);
  std::array<char, 11> form;
  std::size_t dot = pattern.find('.');
  std::string_view base = pattern.substr(0, dot);
  std::string_view ext;
  if (dot != std::string_view::npos) {
    ext = pattern.substr(dot + 1);
    // Anything from a second dot on is ignored.
    ext = ext.substr(0, ext.find('.'));
  }
  FillField(base, form.data(), 8);
  FillField(ext, form.data() + 8, 3);
  return form;
}

bool MatchesPattern(std::string_view name, const std::array<char, 11>& form) {
  std::array<char, 11> n = NameForm(name);
  for (std::size_t i = 0; i < 11; ++i) {
    // '?' also matches padding, so "A?.TXT" finds "A.TXT".
    if (form[i] == '?' || form[i] == n[i]) continue;
    if (UpperChar(form[i]) != UpperChar(n[i])) return false;
  }
  return true;
}

DosName DosName::Of(std::string_view name, NameKind kind) {
  DosName n;
  // Longer names are cut to the capacity of text, which keeps the copy in bounds.
  n.size = static_cast<std::uint8_t>(std::min(name.size(), n.text.size()));
  std::memcpy(n.text.data(), name.data(), n.size);
  n.kind = kind;
  return n;
}

}  // namespace daytag
