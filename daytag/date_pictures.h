// Calendar of daytag: day numbers from 1 January 1900 to 31 December 2078,
// and dates written and read by date pictures.
#ifndef DAYTAG_DAYTAG_DATE_PICTURES_H_
#define DAYTAG_DAYTAG_DATE_PICTURES_H_

#include <cstdint>
#include <string_view>

#include "common/lstring.h"
#include "host/dos_env.h"

namespace daytag {

// Days since Monday 1 January 1900 (day 0); 65378 is 31 December 2078.
using DayNumber = std::uint16_t;
inline constexpr DayNumber NoDay = 65535;

// The year and month of the system date at program start: the parser's
// defaults for pictures without a year or month field.
extern std::int16_t StartYear;
extern std::uint8_t StartMonth;

// Reads StartYear and StartMonth from the system date. Called once at
// program start, before the command line is read.
void StartDatePictures(DosEnv& env);

// Placeholders of the date module; see the module's own change.
LString<40> FormatToday(DosEnv& env, std::string_view picture);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_DATE_PICTURES_H_
