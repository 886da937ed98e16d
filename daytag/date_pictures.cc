/*
 * Takes the year and month from the host's date into two globals shared by the program.
 */
#include "daytag/date_pictures.h"

namespace daytag {

// January 1980 holds until StartDatePictures overwrites both.
std::int16_t StartYear = 1980;
std::uint8_t StartMonth = 1;

void StartDatePictures(DosEnv& env) {
  int y, m, d;
  env.GetDate(&y, &m, &d);
  StartYear = static_cast<std::int16_t>(y);
  StartMonth = static_cast<std::uint8_t>(m);
}

LString<40> FormatToday(DosEnv&, std::string_view picture) {
  return LString<40>(std::string(picture.size(), ' '));
}

}  // namespace daytag
