// Date-coded base names: the leading characters of the old base name that
// fit beside the date, then the found entry's date by the selected picture.
#ifndef DAYTAG_DAYTAG_NAMES_DATE_NAMES_H_
#define DAYTAG_DAYTAG_NAMES_DATE_NAMES_H_

#include <cstdint>

#include "common/lstring.h"
#include "common/settings.h"
#include "host/dos_env.h"

namespace daytag {

// The six date pictures of the new names, indexed 1 to 6 by DateFormat.
// Program data: not part of the DefaultsBlock, so setup cannot change it.
struct DatePictureTable {
  LString<40> pictures[6];

  // REQUIRES: date_format is 1 to 6.
  constexpr const LString<40>& operator[](std::uint8_t date_format) const {
    return pictures[date_format - 1];
  }
};
extern const DatePictureTable DatePictures;

// The new base name for base_name and the entry's date stamp (the date
// word of entry.Time; the time of day plays no part), in date format
// format: the first 8 - L characters of base_name (L the picture's
// length), then the date by the picture. A stamp that is no valid date up
// to 31 December 2078 gives L blanks for the date part. kOutOfRange is
// taken as format 1, the run's default. With utf8 (a
// UTF-8 locale) and a base_name that is valid UTF-8, the part kept ends on
// a character boundary (ÄÖ gives Ä and the date); other bytes are cut as
// they stand.
LString<8> DateCodedName(const LString<8>& base_name, const SearchRec& entry,
                         DateFormat format, bool utf8 = false);

// True when text is well-formed UTF-8 (no overlong form, no surrogate,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_NAMES_DATE_NAMES_H_
