/*
 * Exercises the calendar code from the bottom up: day numbers and weekdays, then month lengths and
 * leap years, then dates written through a picture, and last text read back through one. Day
 * number 33787, Saturday 4 July 1992, recurs as the reference value that ties these layers
 * together. Parsing also depends on shared state: StartDatePictures must have read a clock before
 * defaults can be predicted, so those tests use a fixture with a fixed date. The tests of today's
 * date pass their own fake clock instead.
 */
#include "daytag/names/date_pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/dos_env.h"
#include "tests/fault_env.h"

namespace daytag {
namespace {

using testing::FaultEnv;
using testing::Op;

// Gathers the three results of DayToDmy so that a date can be kept from one loop step to the next;
// initialisers list the day first.
struct Dmy {
  std::int16_t day, month, year;
};

Dmy ToDmy(DayNumber n) {
  Dmy d{};
  DayToDmy(n, &d.day, &d.month, &d.year);
  return d;
}

// Every valid day number goes to a real date and back to itself; the dates
// follow each other day by day and the weekdays never skip.
TEST(DayNumbersTest, WholeRangeRoundTripsInCalendarOrder) {
  // The loop below mostly compares neighbouring days, so a constant shift of the whole calendar
  // could slip through; these checks pin day 0 to Monday 1 January 1900.
  Dmy previous = ToDmy(0);
  ASSERT_EQ(previous.day, 1);
  ASSERT_EQ(previous.month, 1);
  ASSERT_EQ(previous.year, 1900);
  ASSERT_EQ(WeekdayOf(0), 1);  // Monday
  for (std::uint32_t i = 0; i <= kLastValidDay; ++i) {
    const DayNumber n = static_cast<DayNumber>(i);
    const Dmy d = ToDmy(n);
    ASSERT_TRUE(CheckDate(d.day, d.month, d.year)) << "day " << i;
    ASSERT_EQ(DmyToDay(d.day, d.month, d.year), n) << "day " << i;
    // Day 0 has no day before it to compare with, and previous already holds its date.
    if (i == 0) continue;
    // Weekdays run from 0 for Sunday to 6 for Saturday, so after Saturday (6 + 1) % 7 gives 0
    // again.
    ASSERT_EQ(WeekdayOf(n), (WeekdayOf(n - 1) + 1) % 7) << "day " << i;
    // Steps the calendar by hand, with only MonthDays to help, so DayToDmy is checked against a
    // second derivation. After 28 February 1900 (day 58) the day becomes 29, above the 28 of that
    // month, and day 59 must be 1 March.
    Dmy expected = previous;
    if (++expected.day > MonthDays(expected.month, expected.year)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
    ASSERT_EQ(d.day, expected.day) << "day " << i;
    ASSERT_EQ(d.month, expected.month) << "day " << i;
    ASSERT_EQ(d.year, expected.year) << "day " << i;
    previous = d;
  }
  // After the loop previous holds the date of kLastValidDay, which fixes the upper end of the
  // range.
  EXPECT_EQ(previous.day, 31);
  EXPECT_EQ(previous.month, 12);
  EXPECT_EQ(previous.year, 2078);
}

// 33787 can be worked out by hand: 92 years of 365 days are 33580, the 22 leap days from 1904 to
// 1988 make 33602 for 1 January 1992, and 4 July lies 185 days later. Two-digit years count from
// 1900, and a date that does not exist or lies outside 1900 to 2078 gives NoDay.
TEST(DayNumbersTest, FixedPoints) {
  struct Case {
    std::int16_t day, month, year;
    DayNumber expected;
  } cases[] = {
      {1, 1, 1900, 0},      {31, 1, 1900, 30},    {1, 2, 1900, 31},
      {28, 2, 1900, 58},    {1, 3, 1900, 59},     {4, 7, 1992, 33787},
      {4, 7, 92, 33787},    {29, 2, 2000, 36583}, {31, 12, 2078, 65378},
      {29, 2, 1900, NoDay}, {1, 1, 2079, NoDay},  {31, 12, 1899, NoDay},
      {0, 7, 1992, NoDay},  {32, 1, 1992, NoDay}, {31, 4, 1992, NoDay},
      {1, 0, 1992, NoDay},  {1, 13, 1992, NoDay}, {29, 2, 1993, NoDay},
      {-4, 7, 1992, NoDay}, {1, 1, 5, 1826},  // year 5 is 1905
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DmyToDay(c.day, c.month, c.year), c.expected)
        << c.day << "." << c.month << "." << c.year;
  }
}

// The expected weekdays follow from (n + 1) % 7: 33788 leaves 6, a Saturday.
TEST(DayNumbersTest, WeekdaysAndNoDay) {
  EXPECT_EQ(WeekdayOf(0), 1);      // Monday 1 January 1900
  EXPECT_EQ(WeekdayOf(33787), 6);  // Saturday 4 July 1992
  EXPECT_EQ(WeekdayOf(65378), 6);  // Saturday 31 December 2078
  EXPECT_EQ(WeekdayOf(NoDay), kNoWeekday);
  const Dmy none = ToDmy(NoDay);
  EXPECT_EQ(none.day, 0);
  EXPECT_EQ(none.month, 0);
  EXPECT_EQ(none.year, 0);
}

// IsLeap is given full years here. The year 4000 is expected to be a common year, although the
// 400-year rule alone would make it a leap year.
TEST(CalendarTest, LeapYearsAndMonthLengths) {
  EXPECT_FALSE(IsLeap(1900));
  EXPECT_TRUE(IsLeap(1992));
  EXPECT_FALSE(IsLeap(1993));
  EXPECT_TRUE(IsLeap(2000));
  EXPECT_FALSE(IsLeap(2100));
  EXPECT_FALSE(IsLeap(4000));

  // MonthDays takes two-digit years as well: 92 has a February of 29 days, while 0 means 1900 and
  // gives 28. A month outside 1-12 has length 0 instead of failing.
  struct Case {
    std::int16_t month, year, days;
  } cases[] = {
      {1, 1992, 31},  {2, 1900, 28}, {2, 1992, 29}, {2, 2000, 29},
      {2, 92, 29},    {2, 0, 28},    {4, 1992, 30}, {11, 1992, 30},
      {12, 1992, 31}, {0, 1992, 0},  {13, 1992, 0}, {-1, 1992, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MonthDays(c.month, c.year), c.days)
        << "month " << c.month << " of " << c.year;
  }
  EXPECT_TRUE(CheckDate(4, 7, 92));
  EXPECT_FALSE(CheckDate(4, 7, 100));  // the year 100 is no two-digit year
}

// The case of each letter in a field decides its own output position. In "Ddd" the 4 fills the
// last place, the lower-case d before it pads with 0 and the upper-case D with a space, giving "
// 04". In "nnNN" the first n gives the capital J, the second u, and the two N give L and Y.
TEST(FormatDmyTest, PictureTable) {
  struct Case {
    const char* picture;
    std::int16_t day, month, year;
    const char* expected;
  } cases[] = {
      {"www nnn dd yyyy", 4, 7, 1992, "Sat Jul 04 1992"},
      {"NNNddYY", 4, 7, 1992, "JUL0492"},
      {"WWWNNNdd", 4, 7, 1992, "SATJUL04"},
      {"NNNdd", 29, 2, 1992, "FEB29"},
      // Numeric runs take the lowest digits; lower case pads with zeros.
      {"YYYYY", 4, 7, 1992, " 1992"},
      {"yyyyy", 4, 7, 1992, "01992"},
      {"yy", 4, 7, 1992, "92"},
      {"YY", 4, 7, 1992, "92"},
      {"yyyy", 4, 7, 92, "1992"},
      {"d", 14, 7, 1992, "4"},
      {"mmm", 4, 7, 1992, "007"},
      {"mm/dd/yy", 4, 7, 1992, "07/04/92"},
      {"MM/DD/YY", 4, 7, 1992, " 7/ 4/92"},
      // Mixed-case runs: the field starts at the first lower-case letter;
      // numbers still reach back over upper case before it, names do not.
      {"Ddd", 4, 7, 1992, " 04"},
      {"Dd", 4, 7, 1992, " 4"},
      {"dD", 4, 7, 1992, "04"},
      {"Nnn", 4, 7, 1992, "NJu"},
      {"nNN", 4, 7, 1992, "JUL"},
      {"nnNN", 4, 7, 1992, "JuLY"},
      // Names are cut or padded to the run.
      {"WWWWWWWWWW", 1, 7, 1992, "WEDNESDAY "},
      {"nnnnnnnnnnnn", 9, 9, 1992, "September   "},
      {"n", 9, 9, 1992, "S"},
      // Only the first run of a letter is a field.
      {"dd-d", 4, 7, 1992, "04-d"},
      {"Y.yy", 4, 7, 1992, "Y.92"},
      // No field letters: unchanged.
      {"ABC-123/7 :", 4, 7, 1992, "ABC-123/7 :"},
      {"", 4, 7, 1992, ""},
      // An invalid date keeps its numbers but loses its weekday; a month
      // outside 1-12 has no name.
      {"dd/mm/yyyy www", 31, 2, 1992, "31/02/1992    "},
      {"nnn mm", 4, 13, 1992, "    13"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDmy(c.picture, c.day, c.month, c.year).str(), c.expected)
        << "picture \"" << c.picture << "\"";
  }
}

// The picture has 42 characters. The cut to 40 drops "yy" before it can become a year, so only the
// day follows the dots.
TEST(FormatDmyTest, LongPictureIsCutToForty) {
  const std::string picture = std::string(38, '.') + "ddyy";
  const LString<40> text = FormatDmy(picture, 4, 7, 1992);
  EXPECT_EQ(text.str(), std::string(38, '.') + "04");
}

// NoDay blanks the field letters and keeps the other characters, so the result is as long as the
// picture. Letters in plain words count too: the D of "Date:" is a day field and turns into a
// space, while "ate:" stays.
TEST(FormatDateTest, DayNumbersAndNoDay) {
  struct Case {
    const char* picture;
    DayNumber day_number;
    const char* expected;
  } cases[] = {
      {"www nnn dd yyyy", 33787, "Sat Jul 04 1992"},
      {"www nnn dd yyyy", 0, "Mon Jan 01 1900"},
      {"dd/mm/yyyy WWW", 65378, "31/12/2078 SAT"},
      {"www nnn dd yyyy", NoDay, "               "},
      {"mm/dd/yy", NoDay, "  /  /  "},
      {"NNNddYY", NoDay, "       "},
      {"Date: W m", NoDay, " ate:    "},
      {"ABC-123/7 :", NoDay, "ABC-123/7 :"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.picture, c.day_number).str(), c.expected)
        << "picture \"" << c.picture << "\", day " << c.day_number;
  }
}

// Text and month name are both brought to the given width before they are compared, and the first
// month that fits wins: "Ju" at width 2 is June, not July. "May" padded to 5 still matches, but
// "Mayx" at 4 differs from "May " and gives 0.
TEST(MonthFromTextTest, ComparesCutAndPaddedNames) {
  struct Case {
    const char* text;
    std::uint8_t width;
    std::int16_t expected;
  } cases[] = {
      {"Jul", 3, 7},        {"JUL", 3, 7},  {"jul", 3, 7}, {"July", 3, 7},
      {"Ju", 2, 6},         {"Ma", 2, 3},   {"May", 5, 5}, {"May", 3, 5},
      {"Sept", 4, 9},       {"Mayx", 4, 0}, {"Jux", 3, 0}, {"", 3, 0},
      {"december", 12, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MonthFromText(c.text, c.width), c.expected)
        << "\"" << c.text << "\" width " << int(c.width);
  }
}

// The parser's defaults come from the system date at start-up, here
// 17 March 1995.
class ParseDateTest : public ::testing::Test {
 protected:
  // The date must be set before StartDatePictures, which takes StartYear and StartMonth from the
  // clock at that moment; a later SetDate alone would not change the defaults.
  void SetUp() override {
    env_.SetDate(1995, 3, 17);
    StartDatePictures(env_);
  }
  FaultEnv env_;
};

TEST_F(ParseDateTest, StartUpReadsYearAndMonth) {
  EXPECT_EQ(StartYear, 1995);
  EXPECT_EQ(StartMonth, 3);
}

TEST_F(ParseDateTest, PictureTable) {
  // Stands for all three defaults at once: day 1 with the start-up month and year. A length
  // mismatch is no error but leads here: "7/4/1992" has 8 characters against the picture's 10, so
  // none of its digits are used.
  const DayNumber first_of_start_month = DmyToDay(1, 3, 1995);
  struct Case {
    const char* picture;
    const char* text;
    DayNumber expected;
  } cases[] = {
      {"mm/dd/yyyy", "07/04/1992", 33787},
      {"mm/dd/yyyy", "02/29/2000", 36583},
      {"mm/dd/yyyy", " 7/ 4/1992", 33787},  // spaces are left out
      {"mm/dd/yy", "07/04/92", 33787},      // two-digit year
      {"MM-DD-YYYY", "07-04-1992", 33787},
      {"dd nnn yyyy", "04 JUL 1992", 33787},
      {"dd nnn yyyy", "04 jul 1992", 33787},
      {"dd", "15", DmyToDay(15, 3, 1995)},  // month and year by default
      // Another length: every field takes its default.
      {"mm/dd/yyyy", "7/4/1992", first_of_start_month},
      {"ABC", "xyz", first_of_start_month},
      // Out of range or unreadable.
      {"mm/dd/yyyy", "00/04/1992", NoDay},
      {"mm/dd/yyyy", "07/04/2080", NoDay},
      {"mm/dd/yyyy", "02/29/1900", NoDay},
      {"mm/dd/yyyy", "07/32/1992", NoDay},
      {"mm/dd/yyyy", "13/04/1992", NoDay},
      {"mm/dd/yyyy", "07/04/19x2", NoDay},
      {"mm/dd/yyyy", "  /04/1992", NoDay},
      {"mm/dd/yyyy", "07/04/1-92", NoDay},
      {"dd nnn yyyy", "04 Jux 1992", NoDay},  // no month number fallback
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseDate(c.picture, c.text), c.expected)
        << "picture \"" << c.picture << "\", text \"" << c.text << "\"";
  }
}

TEST_F(ParseDateTest, PartsShowDefaultsAndUnreadableFields) {
  std::int16_t day = 0;
  std::int16_t month = 0;
  std::int16_t year = 0;
  EXPECT_TRUE(ParseDateParts("mm/dd/yyyy", "7/4/1992", &day, &month, &year));
  EXPECT_EQ(day, 1);
  EXPECT_EQ(month, 3);
  EXPECT_EQ(year, 1995);

  // A field read as 00 keeps its value 0, while a blank one is marked -1. The year is still filled
  // in although the result is false.
  EXPECT_FALSE(ParseDateParts("mm/dd/yyyy", "00/  /1992", &day, &month, &year));
  EXPECT_EQ(month, 0);
  EXPECT_EQ(day, -1);
  EXPECT_EQ(year, 1992);

  // An unknown month name gives -1 here, not the 0 that MonthFromText returns, and the day after
  // it is still read.
  EXPECT_FALSE(ParseDateParts("nnn dd", "Foo 04", &day, &month, &year));
  EXPECT_EQ(month, -1);
  EXPECT_EQ(day, 4);

  // Overlong picture and text are both cut to 40 and then agree in length.
  const std::string picture = std::string(34, '.') + "mmddyy";
  // The picture is exactly 40 characters long and the text 43, so the cut removes "xyz". Without
  // it the lengths would differ and the result would be the default, 1 March 1995.
  const std::string text = std::string(34, '.') + "070492" + "xyz";
  EXPECT_EQ(ParseDate(picture, text), 33787);
}

TEST(TodayTest, AsksTheClockAtEachCall) {
  FaultEnv env;
  env.SetDate(1992, 7, 4);
  EXPECT_EQ(TodayDay(env), 33787);
  EXPECT_EQ(FormatToday(env, "www nnn dd yyyy").str(), "Sat Jul 04 1992");
  env.SetDate(2000, 2, 29);
  EXPECT_EQ(FormatToday(env, "www nnn dd yyyy").str(), "Tue Feb 29 2000");
  // One clock read for each of the three calls above: nothing is cached between calls, and
  // FormatToday takes its whole date from a single read.
  EXPECT_EQ(env.CallCount(Op::kGetDate), 3);
}

// A clock beyond the day-number range is no failure: the formatted date becomes 15 blanks, the
// length of its picture.
TEST(TodayTest, DateAfter2078IsNoDay) {
  FaultEnv env;
  env.SetDate(2079, 1, 1);
  EXPECT_EQ(TodayDay(env), NoDay);
  EXPECT_EQ(FormatToday(env, "www nnn dd yyyy").str(), std::string(15, ' '));
  env.SetDate(70000, 1, 1);  // does not wrap into range
  EXPECT_EQ(TodayDay(env), NoDay);
}

}  // namespace
}  // namespace daytag
