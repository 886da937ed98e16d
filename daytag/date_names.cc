#include "daytag/date_names.h"

#include <cstdint>

#include "common/dos_stamp.h"
#include "daytag/date_pictures.h"

namespace daytag {

const DatePictureTable DatePictures = {{
    "NNNdd",     // 1: KORJUL04
    "NNNddYY",   // 2: KJUL0492
    "NNNyy",     // 3: KORJUL92
    "WWWNNNdd",  // 4: SATJUL04
    "WWWNNN",    // 5: KOSATJUL
    "WWWdd",     // 6: KORSAT04
}};

LString<8> DateCodedName(const LString<8>& base_name, const SearchRec& entry,
                         std::uint8_t date_format) {
  // A record patched by other means may carry any byte here; never index
  // past the table.
  if (date_format < 1 || date_format > 6) date_format = 1;
  const LString<40>& picture = DatePictures[date_format];
  const std::size_t picture_length = picture.size();

  LString<8> result(base_name);
  result.Truncate(picture_length < 8 ? 8 - picture_length : 0);

  // Every stamp that is no real date up to 2078 (month 0 or 13 to 15, day
  // 0 or past the month's end, 2079 to 2107) gives NoDay and blanks.
  const StampFields stamp = UnpackStamp(entry.Time);
  const auto day = static_cast<std::int16_t>(stamp.day);
  const auto month = static_cast<std::int16_t>(stamp.month);
  const auto year = static_cast<std::int16_t>(stamp.year);
  if (DmyToDay(day, month, year) == NoDay) {
    result.Append(FormatDate(picture, NoDay));
  } else {
    result.Append(FormatDmy(picture, day, month, year));
  }
  return result;
}

}  // namespace daytag
