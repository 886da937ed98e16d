// DOS names and wildcards: IsDosName, PatternForm and MatchesPattern on any
// name and pattern (the input split at its first NUL byte), against a plain
// reference written from the host's rules.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos_names.h"
#include "common/lstring.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool RefForbidden(unsigned char c) {
  if (c < 0x21 || c == 0x7f) return true;
  const std::string_view banned = "\"*+,/:;<=>?[\\]|";
  return banned.find(static_cast<char>(c)) != std::string_view::npos;
}

// A base of 1 to 8 characters, then optionally one dot and 1 to 3 more; no
// forbidden character anywhere; "." and ".." too.
bool RefIsDosName(std::string_view name) {
  if (name == "." || name == "..") return true;
  std::string base, ext;
  bool dot = false;
  for (char c : name) {
    if (c == '.') {
      if (dot) return false;
      dot = true;
      continue;
    }
    if (RefForbidden(static_cast<unsigned char>(c))) return false;
    (dot ? ext : base) += c;
  }
  return !base.empty() && base.size() <= 8 && (!dot || !ext.empty()) &&
         ext.size() <= 3;
}

// One field of the 11-character form: the characters before the first '*'
// cut to width, then '?' up to width when a '*' came within it, else ' '.
std::string RefField(std::string_view part, std::size_t width) {
  std::size_t star = part.find('*');
  std::string field(part.substr(0, std::min(star, width)));
  const bool wild = star != std::string_view::npos && star < width;
  field.resize(width, wild ? '?' : ' ');
  return field;
}

// Base up to the first dot, extension from there to the next dot.
std::string RefForm(std::string_view text) {
  if (text == "." || text == "..") return RefField(text, 8) + "   ";
  std::size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  std::string_view ext;
  if (dot != std::string_view::npos) {
    ext = text.substr(dot + 1);
    ext = ext.substr(0, ext.find('.'));
  }
  return RefField(base, 8) + RefField(ext, 3);
}

bool RefMatches(std::string_view name, std::string_view pattern) {
  const std::string n = RefForm(name);
  const std::string p = RefForm(pattern);
  for (std::size_t i = 0; i < 11; ++i) {
    if (p[i] != '?' && daytag::UpperChar(p[i]) != daytag::UpperChar(n[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view name = input.substr(0, nul);
  std::string_view pattern =
      nul == std::string_view::npos ? name : input.substr(nul + 1);

  FUZZ_CHECK(daytag::IsDosName(name) == RefIsDosName(name));
  const std::array<char, 11> form = daytag::PatternForm(pattern);
  FUZZ_CHECK(std::string(form.data(), form.size()) == RefForm(pattern));
  if (RefIsDosName(name)) {
    FUZZ_CHECK(daytag::MatchesPattern(name, form) == RefMatches(name, pattern));
    // Every DOS name matches itself and "*.*".
    FUZZ_CHECK(daytag::MatchesPattern(name, daytag::PatternForm(name)));
    FUZZ_CHECK(daytag::MatchesPattern(name, daytag::PatternForm("*.*")));
  }
  return 0;
}
