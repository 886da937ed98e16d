#include "common/lstring.h"

#include <array>

namespace daytag {
namespace {

// Upper case of codes 128 to 165 in code page 437, as the DOS country
// table gives it: accented small letters without a capital of their own
// become the plain capital.
constexpr std::array<unsigned char, 38> kUpper437 = {
    128, 154, 144, 'A', 142, 'A', 143, 128,  // 128-135
    'E', 'E', 'E', 'I', 'I', 'I', 142, 143,  // 136-143
    144, 146, 146, 'O', 153, 'O', 'U', 'U',  // 144-151
    'Y', 153, 154, 155, 156, 157, 158, 159,  // 152-159
    'A', 'I', 'O', 'U', 165, 165,            // 160-165
};

}  // namespace

char UpperChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 'a' + 'A');
  if (u >= 128 && u <= 165) return static_cast<char>(kUpper437[u - 128]);
  return c;
}

std::string UpperString(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperChar(c);
  return r;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

std::string EnsureTrailingBackslash(std::string_view text) {
  std::string r(text);
  if (!r.empty() && r.back() != '/') r.push_back('/');
  return r;
}

}  // namespace daytag
