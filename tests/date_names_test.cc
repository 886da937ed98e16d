#include "daytag/names/date_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/dos_stamp.h"
#include "daytag/names/date_pictures.h"
#include "host/dos_env.h"

namespace daytag {
namespace {

SearchRec EntryStamped(int year, int month, int day, int hour = 13,
                       int minute = 45, int second = 30) {
  SearchRec entry;
  entry.Name = "KORVELIN.QWK";
  entry.Attr = kAttrArchive;
  entry.Time = PackStamp({year, month, day, hour, minute, second});
  return entry;
}

TEST(DateCodedNameTest, SixFormatsForLongAndShortBaseNames) {
  const SearchRec entry = EntryStamped(1992, 7, 4);  // a Saturday
  struct Case {
    std::uint8_t format;
    const char* korvelin;
    const char* ab;
  } cases[] = {
      {1, "KORJUL04", "ABJUL04"},  {2, "KJUL0492", "AJUL0492"},
      {3, "KORJUL92", "ABJUL92"},  {4, "SATJUL04", "SATJUL04"},
      {5, "KOSATJUL", "ABSATJUL"}, {6, "KORSAT04", "ABSAT04"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateCodedName("KORVELIN", entry, DateFormat{c.format}).str(),
              c.korvelin)
        << "format " << int(c.format);
    EXPECT_EQ(DateCodedName("AB", entry, DateFormat{c.format}).str(), c.ab)
        << "format " << int(c.format);
  }
}

// A base name of exactly 8 - L characters is kept whole; one more loses
// its last character, so both give the same name.
TEST(DateCodedNameTest, RetainedPartEndsAtEightMinusPictureLength) {
  const SearchRec entry = EntryStamped(1992, 7, 4);
  for (std::uint8_t format = 1; format <= 6; ++format) {
    const std::size_t keep = 8 - DatePictures[format].size();
    const LString<8> exact = std::string_view("ABCDEFGH").substr(0, keep);
    const LString<8> longer = std::string_view("ABCDEFGH").substr(0, keep + 1);
    const LString<8> from_exact =
        DateCodedName(exact, entry, DateFormat{format});
    EXPECT_EQ(from_exact.size(), 8u) << "format " << int(format);
    EXPECT_EQ(from_exact.view().substr(0, keep), exact.view())
        << "format " << int(format);
    EXPECT_EQ(DateCodedName(longer, entry, DateFormat{format}), from_exact)
        << "format " << int(format);
  }
  // Shorter still: the name is shorter than eight.
  EXPECT_EQ(DateCodedName("K", entry, DateFormat{1}).str(), "KJUL04");
}

// In a UTF-8 locale the kept part of a UTF-8 base ends on a character
// boundary; bytes that are no UTF-8, or any base in another locale, are cut
// where the count falls.
TEST(DateCodedNameTest, CutNeverSplitsACharacterOfAUtf8Name) {
  const SearchRec entry = EntryStamped(2004, 7, 4);
  struct Case {
    const char* base;
    bool utf8;
    const char* expected;
  } cases[] = {
      {"\u00c4\u00d6", true, "\u00c4JUL04"},       // ÄÖ: Ä and the date
      {"\u00c4\u00d6", false, "\u00c4\xc3JUL04"},  // byte count only
      {"A\u00c4\u00d6", true, "A\u00c4JUL04"},     // ends on a boundary
      {"A\u20ac", true, "AJUL04"},                 // € (3 bytes) goes whole
      {"\u20acX", true, "\u20acJUL04"},            // or stays whole
      {"\xc4\xd6\xdc\xdf", true, "\xc4\xd6\xdcJUL04"},  // Latin-1: bytes
      {"KORVELIN", true, "KORJUL04"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateCodedName(c.base, entry, DateFormat{1}, c.utf8).str(),
              c.expected)
        << c.base << " utf8 " << c.utf8;
  }
  EXPECT_TRUE(IsValidUtf8("\u00c4\u00d6\u20ac\U0001f600"));
  for (const char* bad : {"\xc3", "\xc0\x80", "\xed\xa0\x80",
                          "\xf4\x90\x80\x80", "\x80", "\xe2\x82"}) {
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  }
}

TEST(DateCodedNameTest, LeapDayUsesTheRealWeekday) {
  const SearchRec entry = EntryStamped(1992, 2, 29);  // a Saturday
  EXPECT_EQ(DateCodedName("KORVELIN", entry, DateFormat{1}).str(), "KORFEB29");
  EXPECT_EQ(DateCodedName("KORVELIN", entry, DateFormat{2}).str(), "KFEB2992");
  EXPECT_EQ(DateCodedName("KORVELIN", entry, DateFormat{4}).str(), "SATFEB29");
  EXPECT_EQ(DateCodedName("KORVELIN", entry, DateFormat{6}).str(), "KORSAT29");
}

TEST(DateCodedNameTest, OnlyTheDateOfTheStampCounts) {
  const SearchRec morning = EntryStamped(2078, 12, 31, 0, 0, 0);
  const SearchRec night = EntryStamped(2078, 12, 31, 23, 59, 58);
  EXPECT_EQ(DateCodedName("KORVELIN", morning, DateFormat{4}).str(),
            "SATDEC31");
  EXPECT_EQ(DateCodedName("KORVELIN", night, DateFormat{4}).str(), "SATDEC31");
  EXPECT_EQ(
      DateCodedName("KORVELIN", EntryStamped(1980, 1, 1), DateFormat{2}).str(),
      "KJAN0180");
}

TEST(DateCodedNameTest, InvalidStampsGiveABlankDatePart) {
  struct Case {
    int year, month, day;
  } stamps[] = {
      {1992, 0, 4}, {1992, 13, 4}, {1992, 15, 4},
      {1992, 7, 0}, {1993, 2, 29}, {1992, 4, 31},
      {2079, 1, 1}, {2080, 7, 4},  {2107, 12, 31},
  };
  for (const Case& s : stamps) {
    const SearchRec entry = EntryStamped(s.year, s.month, s.day);
    EXPECT_EQ(DateCodedName("KORVELIN", entry, DateFormat{1}).str(), "KOR     ")
        << s.year << "-" << s.month << "-" << s.day;
    EXPECT_EQ(DateCodedName("KORVELIN", entry, DateFormat{4}).str(), "        ")
        << s.year << "-" << s.month << "-" << s.day;
  }
  SearchRec zero;  // stamp 0: month 0 and day 0 of 1980
  EXPECT_EQ(DateCodedName("AB", zero, DateFormat{5}).str(), "AB      ");
}

// The name is built from the stamp's fields directly; for every date word
// it equals the name built by writing the date as mm/dd/yyyy text and
// reading it back with the date parser.
TEST(DateCodedNameTest, EveryDateWordGivesTheNameOfTheTextRoundTrip) {
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    SearchRec entry;
    entry.Time = (word << 16) | 0x6BDE;  // any time of day
    const StampFields f = UnpackStamp(entry.Time);
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%d", f.month, f.day, f.year);
    const DayNumber day_number = ParseDate("mm/dd/yyyy", text);
    for (std::uint8_t format = 1; format <= 6; ++format) {
      for (std::string_view base : {"KORVELIN", "AB"}) {
        LString<8> expected = base.substr(0, 8 - DatePictures[format].size());
        expected.Append(FormatDate(DatePictures[format], day_number));
        ASSERT_EQ(DateCodedName(base, entry, DateFormat{format}), expected)
            << base << ", date word " << word << ", format " << int(format);
      }
    }
  }
}

// A record patched by other means may hold any format byte; it never reads
// beyond the six pictures.
TEST(DateCodedNameTest, FormatOutsideTableActsAsFormatOne) {
  const SearchRec entry = EntryStamped(1992, 7, 4);
  for (std::uint8_t format :
       {std::uint8_t{0}, std::uint8_t{7}, std::uint8_t{255}}) {
    EXPECT_EQ(DateCodedName("KORVELIN", entry, DateFormat{format}).str(),
              "KORJUL04")
        << "format " << int(format);
  }
}

}  // namespace
}  // namespace daytag
