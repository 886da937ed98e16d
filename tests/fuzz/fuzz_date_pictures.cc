// The date pictures: any picture and text (the input split at its first
// NUL byte, after a few bytes that give a date and a day number), through
// parsing and formatting, with the calendar's round trips checked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "daytag/names/date_pictures.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using daytag::DayNumber;

// True when picture holds each of d, y and one of m or n as exactly one
// run of one case, wide enough for the whole value, and no second month
// field: then formatting a date and parsing the text gives it back. (A run
// of mixed case is filled from its first lower-case letter on, so its
// upper-case head keeps the picture's letters.)
bool RoundTrips(std::string_view picture) {
  auto runs = [picture](char lower, std::size_t* width) {
    int count = 0;
    *width = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) {
      const char c = picture[i];
      if ((c | 0x20) != lower) continue;
      if (i == 0 || picture[i - 1] != c) ++count;
      if (count == 1) ++*width;
    }
    return count;
  };
  std::size_t d = 0, m = 0, y = 0, n = 0;
  const int nd = runs('d', &d), nm = runs('m', &m), ny = runs('y', &y),
            nn = runs('n', &n);
  if (nd != 1 || ny != 1 || d < 2 || y < 4) return false;
  if (nn == 0) return nm == 1 && m >= 2;
  return nn == 1 && nm == 0 && n >= 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  daytag::fuzz::InputReader in(data, size);
  const auto day = static_cast<std::int16_t>(in.Word());
  const auto month = static_cast<std::int16_t>(in.Word());
  const auto year = static_cast<std::int16_t>(in.Word());
  const DayNumber number = in.Word();
  std::string_view rest = in.Rest();
  std::size_t nul = rest.find('\0');
  const std::string_view picture = rest.substr(0, nul);
  const std::string_view text =
      nul == std::string_view::npos ? picture : rest.substr(nul + 1);
  const std::size_t width = std::min<std::size_t>(picture.size(), 40);

  // Formatting keeps the picture's length and never fails.
  FUZZ_CHECK(daytag::FormatDmy(picture, day, month, year).size() == width);
  FUZZ_CHECK(daytag::FormatDate(picture, number).size() == width);
  daytag::MonthFromText(text, static_cast<std::uint8_t>(number));

  // A parse that gives a day gives a valid one, of the parts it read.
  std::int16_t d = 0, m = 0, y = 0;
  const bool valid = daytag::ParseDateParts(picture, text, &d, &m, &y);
  const DayNumber parsed = daytag::ParseDate(picture, text);
  FUZZ_CHECK(valid == (parsed != daytag::NoDay));
  FUZZ_CHECK(valid == daytag::CheckDate(d, m, y));
  if (valid) {
    FUZZ_CHECK(parsed <= daytag::kLastValidDay);
    FUZZ_CHECK(daytag::DmyToDay(d, m, y) == parsed);
  }

  // The calendar: day numbers and dates convert both ways.
  if (number <= daytag::kLastValidDay) {
    std::int16_t dd = 0, mm = 0, yy = 0;
    daytag::DayToDmy(number, &dd, &mm, &yy);
    FUZZ_CHECK(daytag::CheckDate(dd, mm, yy));
    FUZZ_CHECK(daytag::DmyToDay(dd, mm, yy) == number);
    if (number > 0) {
      FUZZ_CHECK(daytag::WeekdayOf(number) ==
                 (daytag::WeekdayOf(number - 1) + 1) % 7);
    }
    if (RoundTrips(picture.substr(0, 40))) {
      const auto shown = daytag::FormatDate(picture, number);
      FUZZ_CHECK(daytag::ParseDate(picture, shown.view()) == number);
    }
  }
  if (daytag::CheckDate(day, month, year)) {
    FUZZ_CHECK(daytag::DmyToDay(day, month, year) != daytag::NoDay);
  }
  return 0;
}
