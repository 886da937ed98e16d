#include "daytag/names/date_pictures.h"

#include <cstddef>
#include <limits>
#include <string>

namespace daytag {

std::int16_t StartYear = 1980;
std::uint8_t StartMonth = 1;

namespace {

constexpr std::size_t kPictureMax = 40;
constexpr std::int16_t kFirstYear = 1900;
constexpr std::int16_t kLastYear = 2078;

// Pictures and texts are string[40]: anything longer is cut.
std::string_view Cut40(std::string_view s) { return s.substr(0, kPictureMax); }

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when c is the field letter `lower` in either case.
bool IsFieldLetter(char c, char lower) {
  return c == lower || c == AsciiUpper(lower);
}

bool IsAnyFieldLetter(char c) {
  for (char f : {'m', 'd', 'y', 'n', 'w'}) {
    if (IsFieldLetter(c, f)) return true;
  }
  return false;
}

// Two-digit years count from 1900 (and a century later below the pivot).
std::int16_t AdjustYear(std::int16_t year) {
  if (year < 0 || year > 99) return year;
  int full = year + 1900;
  if (full < CenturyPivot) full += 100;
  return static_cast<std::int16_t>(full);
}

void ReplaceSlashes(std::string& text) {
  for (char& c : text) {
    if (c == '/') c = DateSlash;
  }
}

// Fills the field of letter `lower` in text. The field is found at the
// first lower-case occurrence, else at the first upper-case one, and
// extends to the right over the same letter in either case. The value is
// copied from the field's end leftwards as long as the picture holds the
// letter and the value has characters left: numbers bring their lowest
// digits (value right-aligned in 40 places), names their first letters
// (value cut or padded to the run from the occurrence to the end).
void FillField(std::string& text, char lower, bool name_field,
               std::string_view name, int number) {
  const char upper = AsciiUpper(lower);
  std::size_t start = text.find(lower);
  if (start == std::string::npos) start = text.find(upper);
  if (start == std::string::npos) return;
  std::size_t end = start;
  while (end + 1 < text.size() && IsFieldLetter(text[end + 1], lower)) ++end;

  std::string value;
  if (name_field) {
    value = std::string(name);
    value.resize(end - start + 1, ' ');
  } else {
    std::string digits = std::to_string(number);
    value = std::string(
                digits.size() < kPictureMax ? kPictureMax - digits.size() : 0,
                ' ') +
            digits;
  }

  std::size_t left = value.size();
  for (std::size_t pos = end + 1; pos-- > 0;) {
    const char picture_char = text[pos];
    if (!IsFieldLetter(picture_char, lower) || left == 0) break;
    char c = value[--left];
    if (name_field) {
      if (picture_char == upper) c = AsciiUpper(c);
    } else if (c == ' ' && picture_char == lower) {
      c = '0';
    }
    text[pos] = c;
  }
}

// The run of letter `lower` at its earliest occurrence in either case:
// sets *start and *length and returns true, or false when it is absent.
// out parameters of a run, start then length, as substr takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool FindParseRun(std::string_view picture, char lower, std::size_t* start,
                  std::size_t* length) {
  std::size_t i = 0;
  while (i < picture.size() && !IsFieldLetter(picture[i], lower)) ++i;
  if (i == picture.size()) return false;
  std::size_t j = i;
  while (j < picture.size() && IsFieldLetter(picture[j], lower)) ++j;
  *start = i;
  *length = j - i;
  return true;
}

// A signed 16-bit decimal number: an optional sign and at least one digit.
bool ReadInt16(std::string_view s, std::int16_t* out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return false;
  long value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
    if (value > 32768) return false;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int16_t>::max()) return false;
  *out = static_cast<std::int16_t>(value);
  return true;
}

enum class ParseField { kName, kNumber };

// One field of ParseDateParts: the default when the letter is absent or the
// lengths differ, else the text under the run (spaces left out), or -1.
std::int16_t ParseOne(std::string_view picture, std::string_view text,
                      char lower, ParseField kind, std::int16_t fallback) {
  std::size_t start = 0;
  std::size_t length = 0;
  if (!FindParseRun(picture, lower, &start, &length) ||
      text.size() != picture.size()) {
    return fallback;
  }
  std::string gathered;
  for (std::size_t i = start; i < start + length; ++i) {
    if (text[i] != ' ') gathered += text[i];
  }
  if (gathered.empty()) return -1;
  if (kind == ParseField::kName) {
    std::int16_t month =
        MonthFromText(gathered, static_cast<std::uint8_t>(length));
    return month == 0 ? std::int16_t{-1} : month;
  }
  std::int16_t value = 0;
  return ReadInt16(gathered, &value) ? value : std::int16_t{-1};
}

}  // namespace

void StartDatePictures(DosEnv& env) {
  int y = 0;
  int m = 0;
  int d = 0;
  env.GetDate(&y, &m, &d);
  StartYear = static_cast<std::int16_t>(y);
  StartMonth = static_cast<std::uint8_t>(m);
}

bool IsLeap(std::int16_t year) {
  return year % 4 == 0 && year % 4000 != 0 &&
         (year % 100 != 0 || year % 400 == 0);
}

// month and year in the order of the MS-DOS design's MonthDays
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::int16_t MonthDays(std::int16_t month, std::int16_t year) {
  year = AdjustYear(year);
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
      return 31;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeap(year) ? 29 : 28;
    default:
      return 0;
  }
}

bool CheckDate(std::int16_t day, std::int16_t month, std::int16_t year) {
  year = AdjustYear(year);
  return day >= 1 && year >= kFirstYear && year <= kLastYear && month >= 1 &&
         month <= 12 && day <= MonthDays(month, year);
}

DayNumber DmyToDay(std::int16_t day, std::int16_t month, std::int16_t year) {
  year = AdjustYear(year);
  if (!CheckDate(day, month, year)) return NoDay;
  if (year == kFirstYear && month <= 2) {
    return static_cast<DayNumber>(month == 1 ? day - 1 : day + 30);
  }
  std::int32_t m = 0;
  std::int32_t y = 0;
  if (month >= 3) {
    m = month - 3;
    y = year - kFirstYear;
  } else {
    m = month + 9;
    y = year - kFirstYear - 1;
  }
  std::int32_t n = (1461 * y) / 4 + (153 * m + 2) / 5 + day + 58;
  return static_cast<DayNumber>(n);
}

void DayToDmy(DayNumber day_number, std::int16_t* day, std::int16_t* month,
              std::int16_t* year) {
  if (day_number == NoDay) {
    *day = *month = *year = 0;
    return;
  }
  if (day_number <= 58) {
    *year = kFirstYear;
    if (day_number <= 30) {
      *month = 1;
      *day = static_cast<std::int16_t>(day_number + 1);
    } else {
      *month = 2;
      *day = static_cast<std::int16_t>(day_number - 30);
    }
    return;
  }
  std::int32_t t = 4 * (static_cast<std::int32_t>(day_number) - 58) - 1;
  std::int32_t y = t / 1461;
  std::int32_t u = 5 * ((t % 1461) / 4) + 2;
  std::int32_t m = u / 153;
  *day = static_cast<std::int16_t>((u % 153 + 5) / 5);
  if (m < 10) {
    *month = static_cast<std::int16_t>(m + 3);
  } else {
    *month = static_cast<std::int16_t>(m - 9);
    ++y;
  }
  *year = static_cast<std::int16_t>(y + kFirstYear);
}

Weekday WeekdayOf(DayNumber day_number) {
  if (day_number == NoDay) return kNoWeekday;
  return static_cast<Weekday>((day_number + 1) % 7);
}

std::int16_t MonthFromText(std::string_view text, std::uint8_t width) {
  auto normal = [width](std::string_view s) {
    std::string r(s.substr(0, width));
    r.resize(width, ' ');
    return UpperString(r);
  };
  const std::string wanted = normal(text);
  for (std::size_t i = 0; i < MonthNames.size(); ++i) {
    if (normal(MonthNames[i]) == wanted) {
      return static_cast<std::int16_t>(i + 1);
    }
  }
  return 0;
}

bool ParseDateParts(std::string_view picture, std::string_view text,
                    std::int16_t* day, std::int16_t* month,
                    std::int16_t* year) {
  picture = Cut40(picture);
  text = Cut40(text);
  *month = ParseOne(picture, text, 'n', ParseField::kName, 0);
  if (*month == 0) {
    *month = ParseOne(picture, text, 'm', ParseField::kNumber, StartMonth);
  }
  *day = ParseOne(picture, text, 'd', ParseField::kNumber, 1);
  *year = ParseOne(picture, text, 'y', ParseField::kNumber, StartYear);
  return CheckDate(*day, *month, *year);
}

DayNumber ParseDate(std::string_view picture, std::string_view text) {
  std::int16_t day = 0;
  std::int16_t month = 0;
  std::int16_t year = 0;
  if (!ParseDateParts(picture, text, &day, &month, &year)) return NoDay;
  return DmyToDay(day, month, year);
}

LString<40> FormatDmy(std::string_view picture, std::int16_t day,
                      std::int16_t month, std::int16_t year) {
  std::string text(Cut40(picture));
  year = AdjustYear(year);
  const Weekday weekday = WeekdayOf(DmyToDay(day, month, year));
  const std::string_view month_name =
      (month >= 1 && month <= 12) ? MonthNames[month - 1] : std::string_view();
  const std::string_view day_name =
      weekday < DayNames.size() ? DayNames[weekday] : std::string_view();
  FillField(text, 'm', false, {}, month);
  FillField(text, 'd', false, {}, day);
  FillField(text, 'y', false, {}, year);
  FillField(text, 'n', true, month_name, 0);
  FillField(text, 'w', true, day_name, 0);
  ReplaceSlashes(text);
  return LString<40>(text);
}

LString<40> FormatDate(std::string_view picture, DayNumber day_number) {
  if (day_number != NoDay) {
    std::int16_t day = 0;
    std::int16_t month = 0;
    std::int16_t year = 0;
    DayToDmy(day_number, &day, &month, &year);
    return FormatDmy(picture, day, month, year);
  }
  std::string text(Cut40(picture));
  for (char& c : text) {
    if (IsAnyFieldLetter(c)) c = ' ';
  }
  ReplaceSlashes(text);
  return LString<40>(text);
}

DayNumber DayOfDate(int year, int month, int day) {
  // A value that does not fit the calendar's 16-bit fields is no date;
  // checking first keeps it from wrapping into range when narrowed.
  auto fits = [](int v) {
    return v >= std::numeric_limits<std::int16_t>::min() &&
           v <= std::numeric_limits<std::int16_t>::max();
  };
  if (!fits(year) || !fits(month) || !fits(day)) return NoDay;
  return DmyToDay(static_cast<std::int16_t>(day),
                  static_cast<std::int16_t>(month),
                  static_cast<std::int16_t>(year));
}

DayNumber TodayDay(DosEnv& env) {
  int y = 0;
  int m = 0;
  int d = 0;
  env.GetDate(&y, &m, &d);
  return DayOfDate(y, m, d);
}

LString<40> FormatToday(DosEnv& env, std::string_view picture) {
  return FormatDate(picture, TodayDay(env));
}

}  // namespace daytag
