#include "daytag/date_names.h"

namespace daytag {

// Placeholder until the date module lands.
LString<8> DateCodedName(const LString<8>& base_name, const SearchRec&,
                         std::uint8_t) {
  return base_name;
}

}  // namespace daytag
