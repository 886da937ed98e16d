#include "daytag/date_names.h"

#include <cstdint>
#include <string_view>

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

LString<8> DateCodedName(const LString<8>& base_name, const SearchRec& entry,
                         std::uint8_t date_format, bool utf8) {
  // A record patched by other means may carry any byte here; never index
  // past the table.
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
  if (DmyToDay(day, month, year) == NoDay) {
    result.Append(FormatDate(picture, NoDay));
  } else {
    result.Append(FormatDmy(picture, day, month, year));
  }
  return result;
}

}  // namespace daytag
