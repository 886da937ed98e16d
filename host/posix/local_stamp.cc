/*
 * Converts seconds since the epoch to a packed DOS stamp in local time, or 0 when none fits.
 */
#include <ctime>

#include "common/dos_stamp.h"
#include "host/dos_env.h"

namespace daytag {

std::uint32_t LocalStamp(std::int64_t sec) {
  const time_t t = static_cast<time_t>(sec);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return 0;
  int year = tm.tm_year + 1900;
  // A DOS year has seven bits: 1980 + 127 = 2107.
  if (year < 1980 || year > 2107) return 0;
  return PackStamp(
      {year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

}  // namespace daytag
