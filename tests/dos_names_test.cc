// The DOS name rules, as tables of cases worked out by hand from the MS-DOS
// design: the characters a name may hold, 8.3 names, the 11-character form
// of a pattern, wildcard matching and the code page 437 upper case. Each
// table is run against the programs' code and against the rules written down
// on their own (tests/fuzz/dos_name_rules.h), which the fuzz target
// fuzz_dos_names then compares with the programs' code on any input.
#include "common/dos_names.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "common/lstring.h"
#include "tests/fuzz/dos_name_rules.h"

namespace daytag {
namespace {

std::string Hex(unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[c >> 4], kDigits[c & 15], 'h'};
}

TEST(DosNamesTest, CharactersANameMayHold) {
  // Letters, digits, the punctuation DOS leaves to names and the bytes of
  // 128 up; not the dot, the blank, controls, DEL or DOS's own punctuation.
  const std::string_view allowed =
      "AZaz09!#$%&'()-@^_`{}~\x80\x81\x9a\xa5\xe1\xff";
  static constexpr char kRefused[] = ". \"*+,/:;<=>?[\\]|\x7f\x01\x1f\t\0";
  const std::string_view refused(kRefused, sizeof kRefused - 1);
  for (char c : allowed) {
    EXPECT_TRUE(IsDosNameChar(c)) << Hex(c);
    EXPECT_TRUE(rules::NameChar(c)) << Hex(c);
  }
  for (char c : refused) {
    EXPECT_FALSE(IsDosNameChar(c)) << Hex(c);
    EXPECT_FALSE(rules::NameChar(c)) << Hex(c);
  }
  // Every byte the table above leaves out: the host and the rules agree.
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    EXPECT_EQ(IsDosNameChar(static_cast<char>(c)), rules::NameChar(c))
        << Hex(c);
  }
}

TEST(DosNamesTest, OnlyNamesDosCouldHoldAreVisible) {
  struct Case {
    const char* name;
    bool visible;
  } cases[] = {
      {".", true},
      {"..", true},
      {"KORVELIN.QWK", true},
      {"korvelin.qwk", true},
      {"A", true},
      {"ABCDEFGH", true},
      {"ABCDEFGH.ABC", true},
      {"A.B", true},
      {"\x81X.Q", true},
      {"\xff.\xff", true},
      {"A!#$%&'(", true},
      {"{}~^_`@-.-", true},
      {"ABCDEFGHI", false},
      {"ABCDEFGHI.A", false},
      {"A.QWKS", false},
      {"A.B.C", false},
      {"A.B.", false},
      {".QWK", false},
      {"...", false},
      {"..A", false},
      {"A.", false},
      {"MY FILE", false},
      {"A.B C", false},
      {"A+B", false},
      {"A,B", false},
      {"A;B", false},
      {"A=B", false},
      {"A<B", false},
      {"A>B", false},
      {"A[1]", false},
      {"A|B", false},
      {"A\\B", false},
      {"A/B", false},
      {"A:B", false},
      {"A\"B", false},
      {"A\tB", false},
      {"A\x7f", false},
      {"A*", false},
      {"A?", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDosName(c.name), c.visible) << c.name;
    EXPECT_EQ(rules::DosName(c.name), c.visible) << c.name;
  }
}

TEST(DosNamesTest, PatternsTakeTheirElevenCharacterForm) {
  struct Case {
    const char* pattern;
    const char* form;  // name field of 8, extension of 3
  } cases[] = {
      {"KORVELIN.QWK", "KORVELINQWK"},
      {"ab.qwk", "ab      qwk"},  // the form keeps the case
      {"*.QWK", "????????QWK"},
      {"*.*", "???????????"},
      {"*", "????????   "},
      {"*.", "????????   "},
      {"A.*", "A       ???"},
      {"AB.Q*", "AB      Q??"},
      {"AB.QW*", "AB      QW?"},  // a '*' in a field's last place
      {"ABCDEFG*.Q", "ABCDEFG?Q  "},
      {"KOR?.QWK", "KOR?    QWK"},
      {"K*N.QWK", "K???????QWK"},  // what follows a '*' in its field is lost
      {"*A", "????????   "},
      {"KORVELINXX.QWK", "KORVELINQWK"},  // the name field cut to 8
      {"ABCDEFGH*", "ABCDEFGH   "},       // a '*' past the field fills nothing
      {"ABCDEFGHI*.X", "ABCDEFGHX  "},
      {"A.QWKS", "A       QWK"},  // the extension cut to 3
      {"A.B.C", "A       B  "},   // a second dot ends the pattern
      {"A..B", "A          "},
      {".QWK", "        QWK"},
      {".", ".          "},
      {"..", "..         "},
      {"", "           "},
  };
  for (const Case& c : cases) {
    const std::array<char, 11> form = PatternForm(c.pattern);
    EXPECT_EQ(std::string(form.data(), form.size()), c.form) << c.pattern;
    EXPECT_EQ(rules::Form(c.pattern), c.form) << c.pattern;
  }
}

TEST(DosNamesTest, WildcardsMatchInElevenCharacterForm) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.QWK", "KORVELIN.QWK", true},
      {"*.qwk", "korvelin.QWK", true},
      {"*.QWK", "KORVELIN.qwk", true},
      {"*.QWK", "KORVELIN.QW", false},
      {"*.QWK", "KORVELIN", false},
      {"*.*", "KORVELIN", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*.QWK", ".", false},
      {"*", "KORVELIN", true},
      {"*", "KORVELIN.QWK", false},
      {"*.", "KORVELIN", true},  // only names without an extension
      {"*.", "A.QWK", false},
      {"*.Q*", "KORVELIN.QWK", true},
      {"*.Q*", "KORVELIN", false},
      {"?", "A", true},
      {"?", "AB", false},
      {"A?", "A", true},  // '?' matches the end of its field too
      {"KOR?.QWK", "KOR.QWK", true},
      {"KOR?.QWK", "KORV.QWK", true},
      {"KOR?.QWK", "KORVE.QWK", false},
      {"KORV?LIN.QWK", "KORVELIN.QWK", true},
      {"K*N.QWK", "KX.QWK", true},
      {"KORVELIN.Q?K", "KORVELIN.QWK", true},
      {"KORVELINXX.QWK", "KORVELIN.QWK", true},  // base cut to 8
      {"KORVELIN.QWK.BAK", "KORVELIN.QWK", true},
      {"KORVELIN", "KORVELIN.QWK", false},
      {"??.QWK", "AB.QWK", true},
      {"??.QWK", "ABC.QWK", false},
      {"A .QWK", "A.QWK", true},  // a blank reads as the end of the field
      {".", ".", true},
      {".", "..", false},
      {"..", ".", false},
      {"..", "..", true},
      // Code page 437 letters compare by their upper case.
      {"\x81*.QWK", "\x9aX.QWK", true},  // u diaeresis, U diaeresis
      {"\x9a*.QWK", "\x81X.QWK", true},
      {"\x84.QWK", "\x8e.QWK", true},  // a diaeresis, A diaeresis
      {"\x87.QWK", "\x80.QWK", true},  // c cedilla, C cedilla
      {"\xa4.QWK", "\xa5.QWK", true},  // n tilde, N tilde
      {"\x85.QWK", "a.QWK", true},     // a grave has the capital A
      {"\x85.QWK", "\xa0.QWK", true},  // as a acute has
      {"\x81.QWK", "U.QWK", false},    // u diaeresis has a capital of its own
      {"\xe1.QWK", "S.QWK", false},    // sharp s has no case
      {"\xe1.QWK", "\xe1.QWK", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, PatternForm(c.pattern)), c.match)
        << c.pattern << " vs " << c.name;
    EXPECT_EQ(rules::Matches(c.name, c.pattern), c.match)
        << c.pattern << " vs " << c.name;
  }
}

TEST(DosNamesTest, UpperCaseOfCodePage437) {
  struct Case {
    unsigned char c;
    unsigned char upper;
  } cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'`', '`'},   {'{', '{'},
      {'@', '@'},   {'0', '0'},   {0x00, 0x00}, {0x7f, 0x7f}, {0x81, 0x9a},
      {0x82, 0x90}, {0x84, 0x8e}, {0x86, 0x8f}, {0x87, 0x80}, {0x91, 0x92},
      {0x94, 0x99}, {0xa4, 0xa5}, {0x83, 'A'},  {0x85, 'A'},  {0xa0, 'A'},
      {0x88, 'E'},  {0x8d, 'I'},  {0xa1, 'I'},  {0x93, 'O'},  {0xa2, 'O'},
      {0x97, 'U'},  {0xa3, 'U'},  {0x98, 'Y'},  {0x80, 0x80}, {0x8e, 0x8e},
      {0x9a, 0x9a}, {0xa5, 0xa5}, {0x9b, 0x9b}, {0x9f, 0x9f}, {0xa6, 0xa6},
      {0xe1, 0xe1}, {0xff, 0xff},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<unsigned char>(UpperChar(static_cast<char>(c.c))),
              c.upper)
        << Hex(c.c);
    EXPECT_EQ(rules::Capital(c.c), c.upper) << Hex(c.c);
  }
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    EXPECT_EQ(static_cast<unsigned char>(UpperChar(static_cast<char>(c))),
              rules::Capital(c))
        << Hex(c);
  }
}

}  // namespace
}  // namespace daytag
