// Date-coded base names: the leading characters of the old base name that
// fit beside the date, then the found entry's date by the selected picture.
#ifndef DAYTAG_DAYTAG_DATE_NAMES_H_
#define DAYTAG_DAYTAG_DATE_NAMES_H_

#include <cstdint>

#include "common/lstring.h"
#include "host/dos_env.h"

namespace daytag {

// The new base name for base_name and the entry's date stamp, in date
// format date_format (1 to 6). A stamp that is no valid date up to 2078
// gives blanks for the date part.
LString<8> DateCodedName(const LString<8>& base_name, const SearchRec& entry,
                         std::uint8_t date_format);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_DATE_NAMES_H_
