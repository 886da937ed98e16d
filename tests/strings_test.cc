#include <gtest/gtest.h>

#include <cstring>

#include "common/file_spec.h"
#include "common/lstring.h"

namespace daytag {
namespace {

TEST(LStringTest, AssignAndAppendCutToCapacity) {
  LString<4> s("ABCDEF");
  EXPECT_EQ(s.view(), "ABCD");
  s = "AB";
  // The storage behind the new length keeps its old characters.
  EXPECT_EQ(s.view(), "AB");
  EXPECT_EQ(s.data[2], 'C');
  s += "XYZ";
  EXPECT_EQ(s.view(), "ABXY");
  s += 'Q';
  EXPECT_EQ(s.view(), "ABXY");
  EXPECT_EQ((Concat<5>("AB", "CDEFG")).view(), "ABCDE");
}

TEST(LStringTest, OversizedLengthByteReadsAsCapacity) {
  LString<3> s;
  std::memcpy(s.data, "XYZ", 3);
  s.len = 200;
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(s.view(), "XYZ");
  EXPECT_EQ(s.at(3), 0);
}

TEST(LStringTest, EmptyValueHasCodeZeroFirstCharacter) {
  LString<10> s;
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.front(), 0);
  EXPECT_EQ(s.back(), 0);
}

TEST(UpperCharTest, AsciiAndCodePage437) {
  struct Case {
    unsigned char in, out;
  } cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'},
      {'{', '{'}, {129, 154},  // u umlaut -> U umlaut
      {132, 142},              // a umlaut -> A umlaut
      {130, 144},              // e acute -> E acute
      {133, 'A'},              // a grave has no capital: plain A
      {164, 165},              // n tilde -> N tilde
      {165, 165}, {166, 166}, {200, 200}, {255, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<unsigned char>(UpperChar(static_cast<char>(c.in))),
              c.out)
        << "code " << int(c.in);
  }
}

TEST(EnsureTrailingBackslashTest, AppendsSlashUnlessEmptyOrEnding) {
  EXPECT_EQ(EnsureTrailingBackslash(""), "");
  EXPECT_EQ(EnsureTrailingBackslash("/mail"), "/mail/");
  EXPECT_EQ(EnsureTrailingBackslash("/mail/"), "/mail/");
  // Backslash and colon are ordinary characters on this host.
  EXPECT_EQ(EnsureTrailingBackslash("C:"), "C:/");
  EXPECT_EQ(EnsureTrailingBackslash("a\\"), "a\\/");
}

TEST(SplitFileSpecTest, DirectoryPartEndsAtTheLastSlash) {
  struct Case {
    const char* spec;
    const char* dir;
    const char* name;
  } cases[] = {
      {"", "", ""},
      {"*.QWK", "", "*.QWK"},
      {"/", "/", ""},
      {"mail/", "mail/", ""},
      {"/home/bbs/*.QWK", "/home/bbs/", "*.QWK"},
      // Backslash and colon are ordinary characters on this host.
      {"C:\\MAIL\\*.QWK", "", "C:\\MAIL\\*.QWK"},
      {"a/b:c\\d/E.Q", "a/b:c\\d/", "E.Q"},
  };
  for (const Case& c : cases) {
    FileSpecParts parts = SplitFileSpec(c.spec);
    EXPECT_EQ(parts.dir, c.dir) << c.spec;
    EXPECT_EQ(parts.name, c.name) << c.spec;
  }
}

}  // namespace
}  // namespace daytag
