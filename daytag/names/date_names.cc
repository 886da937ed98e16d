#include "daytag/names/date_names.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/dos_stamp.h"
#include "daytag/names/date_pictures.h"

namespace daytag {

const DatePictureTable DatePictures = {{
    "NNNdd",     // 1: KORJUL04
    "NNNddYY",   // 2: KJUL0492
    "NNNyy",     // 3: KORJUL92
    "WWWNNNdd",  // 4: SATJUL04
    "WWWNNN",    // 5: KOSATJUL
    "WWWdd",     // 6: KORSAT04
}};

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
        (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

namespace {

constexpr char kFieldLetters[] = {'m', 'd', 'y', 'n', 'w'};

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerLetter(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsFieldLetter(char c) {
  const char lower = LowerLetter(c);
  for (char f : kFieldLetters) {
    if (lower == f) return true;
  }
  return false;
}

// True when each field letter of picture stands in at most one run of one
// letter case (as in every picture of the table): then WriteDate writes
// exactly what FormatDmy and FormatDate would.
bool IsPlainPicture(std::string_view picture) {
  for (char f : kFieldLetters) {
    int runs = 0;
    char previous = 0;
    for (char c : picture) {
      if (LowerLetter(c) == f && c != previous) ++runs;
      previous = c;
    }
    if (runs > 1) return false;
  }
  return true;
}

// The lowest `width` digits of value (at least one), right-aligned at out;
// the places before them get '0' when zeros, else blanks.
// a value and its field width; a swap fails every date text test
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void PutNumber(int value, std::size_t width, bool zeros, char* out) {
  std::size_t i = width;
  do {
    out[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && i > 0);
  while (i > 0) out[--i] = zeros ? '0' : ' ';
}

// The first `width` letters of name, blanks past its end, upper-cased when
// upper.
void PutName(std::string_view name, std::size_t width, bool upper, char* out) {
  for (std::size_t i = 0; i < width; ++i) {
    const char c = i < name.size() ? name[i] : ' ';
    out[i] = upper ? UpperLetter(c) : c;
  }
}

// A plain picture filled with a real date into out (picture.size() bytes),
// or with blanks for every field letter when day_number is NoDay.
// day, month and year in the order of the MS-DOS design's date routines
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void WriteDate(std::string_view picture, DayNumber day_number, int day,
               int month, int year, char* out) {
  std::size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    char* at = out + i;
    i += run;
    if (!IsFieldLetter(c)) {
      for (std::size_t k = 0; k < run; ++k) at[k] = c == '/' ? DateSlash : c;
      continue;
    }
    if (day_number == NoDay) {
      for (std::size_t k = 0; k < run; ++k) at[k] = ' ';
      continue;
    }
    const bool lower = c == LowerLetter(c);
    switch (LowerLetter(c)) {
      case 'm':
        PutNumber(month, run, lower, at);
        break;
      case 'd':
        PutNumber(day, run, lower, at);
        break;
      case 'y':
        PutNumber(year, run, lower, at);
        break;
      case 'n':
        PutName(MonthNames[static_cast<std::size_t>(month - 1)], run, !lower,
                at);
        break;
      default:  // 'w'
        PutName(DayNames[WeekdayOf(day_number)], run, !lower, at);
        break;
    }
  }
}

}  // namespace

LString<8> DateCodedName(const LString<8>& base_name, const SearchRec& entry,
                         DateFormat format, bool utf8) {
  // Never index past the table, whatever value reaches here.
  auto date_format = static_cast<std::uint8_t>(format);
  if (date_format < 1 || date_format > 6) date_format = 1;
  const LString<40>& picture = DatePictures[date_format];
  const std::size_t picture_length = picture.size();

  LString<8> result(base_name);
  std::size_t keep = picture_length < 8 ? 8 - picture_length : 0;
  if (utf8 && keep < base_name.size() && IsValidUtf8(base_name.view())) {
    // Never keep the lead bytes of a character without its last byte.
    while (keep > 0 && (static_cast<unsigned char>(base_name.view()[keep]) &
                        0xC0) == 0x80) {
      --keep;
    }
  }
  result.Truncate(keep);

  // Every stamp that is no real date up to 2078 (month 0 or 13 to 15, day
  // 0 or past the month's end, 2079 to 2107) gives NoDay and blanks.
  const StampFields stamp = UnpackStamp(entry.Time);
  const auto day = static_cast<std::int16_t>(stamp.day);
  const auto month = static_cast<std::int16_t>(stamp.month);
  const auto year = static_cast<std::int16_t>(stamp.year);
  const DayNumber day_number = DmyToDay(day, month, year);
  static const bool plain[6] = {
      IsPlainPicture(DatePictures[1]), IsPlainPicture(DatePictures[2]),
      IsPlainPicture(DatePictures[3]), IsPlainPicture(DatePictures[4]),
      IsPlainPicture(DatePictures[5]), IsPlainPicture(DatePictures[6])};
  if (plain[date_format - 1]) {
    char date[LString<40>::capacity()];
    WriteDate(picture.view(), day_number, day, month, year, date);
    result.Append(std::string_view(date, picture_length));
  } else if (day_number == NoDay) {
    result.Append(FormatDate(picture, NoDay));
  } else {
    result.Append(FormatDmy(picture, day, month, year));
  }
  return result;
}

}  // namespace daytag
