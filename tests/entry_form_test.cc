// The entry form's rules without a screen: the layout fits the window, the
// check of the date-format field, how typed text becomes a stored value
// with its fix-ups, and how stored bytes are shown.
#include "setup/entry_form.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>

namespace daytag {
namespace {

class EntryFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(EntryFormTest, EveryTextAndFieldFitsInsideTheFrame) {
  for (const StaticText& t : StaticTexts()) {
    EXPECT_GE(t.column, 2) << t.text;
    EXPECT_LE(t.column + static_cast<int>(std::strlen(t.text)) - 1, 79)
        << t.text;
    EXPECT_LT(t.row, kDividerRow) << t.text;
  }
  int last_row = 0;
  for (const FieldSpec& f : FieldSpecs()) {
    EXPECT_GT(f.row, last_row) << f.prompt;  // cursor order is top to bottom
    last_row = f.row;
    EXPECT_LE(kFieldColumn + f.width - 1, 79) << f.prompt;
    EXPECT_LT(kPromptColumn + static_cast<int>(std::strlen(f.prompt)),
              kFieldColumn)
        << f.prompt;
    EXPECT_EQ(HelpLine(f).size(), static_cast<std::size_t>(kHelpWidth));
    EXPECT_GE(f.longest, f.width) << f.prompt;
  }
  EXPECT_LT(last_row, kDividerRow);
  EXPECT_EQ(TitleColumn(), 27);
  EXPECT_EQ(FooterColumn() + static_cast<int>(std::strlen(kFooter)) - 1, 79);
}

TEST_F(EntryFormTest, DateFormatCheck) {
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"1", 0},
      {"6", 0},
      {" 3 ", 0},
      {"06", 0},
      {"0", kOutOfRange},
      {"7", kOutOfRange},
      {"10", kOutOfRange},
      {"99999", kOutOfRange},
      {"", kInvalidNumber},
      {"  ", kInvalidNumber},
      {"a", kInvalidNumber},
      {"1 2", kInvalidNumber},
      {"-1", kInvalidNumber},
  };
  for (const auto& c : cases) {
    CheckResult r = CheckDateFormat(c.text);
    EXPECT_EQ(r.code, c.code) << '"' << c.text << '"';
    EXPECT_EQ(std::string(r.message).empty(), c.code == 0) << c.text;
  }
}

// A value typed into a field, stored and fixed up as on leaving the field.
TEST_F(EntryFormTest, TypedTextStoredAndFixedUp) {
  using Want = std::function<void(DefaultsBlock&)>;
  const std::string long_dir(70, 'D');
  const std::string dir66(66, 'D');
  const struct {
    Bound bound;
    std::string text;
    Want want;
  } cases[] = {
      {Bound::kTargetDir, "C:/MAIL", [](auto& b) { b.TargetDir = "C:/MAIL/"; }},
      {Bound::kTargetDir, "C:/MAIL/",
       [](auto& b) { b.TargetDir = "C:/MAIL/"; }},
      {Bound::kTargetDir, "C:", [](auto& b) { b.TargetDir = "C:/"; }},
      {Bound::kTargetDir, "", [](auto&) {}},
      // A full value without '/' gives up its last character for it: a
      // run would glue every name to the directory's.
      {Bound::kTargetDir, long_dir,
       [&](auto& b) { b.TargetDir = long_dir.substr(0, 66) + "/"; }},
      // The '/' would split the last character: that character goes.
      {Bound::kTargetDir, dir66 + "\xC3\xA9",
       [&](auto& b) { b.TargetDir = dir66 + "/"; }},
      {Bound::kNewExtension, "QWK", [](auto& b) { b.NewExtension = ".QWK"; }},
      {Bound::kNewExtension, "QWKS", [](auto& b) { b.NewExtension = ".QWK"; }},
      {Bound::kNewExtension, ".QW", [](auto& b) { b.NewExtension = ".QW"; }},
      {Bound::kNewExtension, "  ", [](auto&) {}},
      {Bound::kNewExtension, "\xC3\xA9\xC3\xA9",
       [](auto& b) { b.NewExtension = ".\xC3\xA9"; }},
      {Bound::kFileSpec, "C:/MY_MAIL/A B  ",
       [](auto& b) { b.FileSpec = "C:/MY_MAIL/A B"; }},
      {Bound::kFileSpec, std::string(90, 'F'),
       [](auto& b) { b.FileSpec = std::string(79, 'F'); }},
      {Bound::kLogFileName, "\x84\x81.LOG",
       [](auto& b) { b.LogFileName = "\x84\x81.LOG"; }},
      {Bound::kTransferMode, "X", [](auto& b) { b.TransferMode = 'X'; }},
      {Bound::kLogMode, "", [](auto& b) { b.LogMode = ' '; }},
      {Bound::kDateFormat, "5", [](auto& b) { b.DateFormat = 5; }},
      {Bound::kDateFormat, "7", [](auto&) {}},
      {Bound::kDateFormat, " ", [](auto&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DefaultsBlock b = ShippedDefaults();
    DefaultsBlock want = b;
    c.want(want);
    StoreValue(&b, c.bound, c.text);
    FixUpValue(&b, c.bound);
    for (int bound = 0; bound <= static_cast<int>(Bound::kDateFormat);
         ++bound) {
      EXPECT_EQ(StoredValue(b, static_cast<Bound>(bound)),
                StoredValue(want, static_cast<Bound>(bound)))
          << "bound " << bound;
    }
  }
}

TEST_F(EntryFormTest, StoredValues) {
  DefaultsBlock b = ShippedDefaults();
  b.DateFormat = 3;
  EXPECT_EQ(StoredValue(b, Bound::kDateFormat), "3");
  b.DateFormat = 10;
  EXPECT_EQ(StoredValue(b, Bound::kDateFormat), "");
  b.TransferMode = 'M';
  EXPECT_EQ(StoredValue(b, Bound::kTransferMode), "M");
}

TEST_F(EntryFormTest, TypedLettersUpperCasedLikeUpperChar) {
  const struct {
    wchar_t typed, upper;
  } cases[] = {
      {L'a', L'A'},           {L'z', L'Z'}, {L'1', L'1'},
      {L'\u00E9', L'\u00C9'},  // é has a capital in code page 437
      {L'\u00E4', L'\u00C4'},  // ä
      {L'\u00E1', L'A'},       // á has none: the plain capital
      {L'\u00DF', L'\u00DF'},  // ß is no letter of 128 to 165
      {L'\u7528', L'\u7528'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperWide(c.typed), c.upper) << static_cast<int>(c.typed);
  }
  EXPECT_TRUE(DigitPictureTakes(L'0'));
  EXPECT_TRUE(DigitPictureTakes(L' '));
  EXPECT_FALSE(DigitPictureTakes(L'a'));
  EXPECT_FALSE(DigitPictureTakes(L'\u0663'));  // an Arabic-Indic digit
}

// A typed character after the field's picture, in the locale's encoding.
TEST_F(EntryFormTest, TypedCharactersAfterThePicture) {
  const FieldSpec& path = FieldSpecs()[0];
  const FieldSpec& extension = FieldSpecs()[5];
  const FieldSpec& date = FieldSpecs()[6];
  const struct {
    const FieldSpec& spec;
    wchar_t typed;
    const char* bytes;  // nullptr: refused
  } cases[] = {
      {path, L'a', "a"},
      {path, L'\u00E9', "\xC3\xA9"},
      {path, L'\u7528', "\xE7\x94\xA8"},
      {extension, L'q', "Q"},
      {extension, L'\u00E9', "\xC3\x89"},
      {date, L'5', "5"},
      {date, L' ', " "},
      {date, L'x', nullptr},
      {path, L'\u0085', nullptr},
  };
  for (const auto& c : cases) {
    std::string bytes;
    bool taken = TypedBytes(c.spec, c.typed, &bytes);
    EXPECT_EQ(taken, c.bytes != nullptr) << static_cast<int>(c.typed);
    if (taken) {
      EXPECT_EQ(bytes, c.bytes) << static_cast<int>(c.typed);
    }
  }
  // The C locale has no characters beyond ASCII.
  std::setlocale(LC_ALL, "C");
  std::string bytes;
  EXPECT_FALSE(TypedBytes(path, L'\u00E9', &bytes));
  EXPECT_TRUE(TypedBytes(path, L'a', &bytes));
}

}  // namespace
}  // namespace daytag
