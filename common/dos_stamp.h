// DOS packed date/time stamps: time in the low 16 bits (hours 15-11,
// minutes 10-5, seconds/2 4-0), date in the high 16 bits (year-1980 15-9,
// month 8-5, day 4-0).
#ifndef DAYTAG_COMMON_DOS_STAMP_H_
#define DAYTAG_COMMON_DOS_STAMP_H_

#include <cstdint>

namespace daytag {

struct StampFields {
  int year = 1980;  // 1980 to 2107
  int month = 0;    // 0 to 15 as stored; 1 to 12 in a real date
  int day = 0;      // 0 to 31 as stored
  int hour = 0;
  int minute = 0;
  int second = 0;  // even; stored halved
};

constexpr std::uint32_t PackStamp(const StampFields& f) {
  std::uint32_t date = (static_cast<std::uint32_t>(f.year - 1980) << 9) |
                       (static_cast<std::uint32_t>(f.month) << 5) |
                       static_cast<std::uint32_t>(f.day);
  std::uint32_t time = (static_cast<std::uint32_t>(f.hour) << 11) |
                       (static_cast<std::uint32_t>(f.minute) << 5) |
                       static_cast<std::uint32_t>(f.second / 2);
  return (date << 16) | (time & 0xFFFF);
}

constexpr StampFields UnpackStamp(std::uint32_t stamp) {
  StampFields f;
  std::uint32_t date = stamp >> 16;
  std::uint32_t time = stamp & 0xFFFF;
  f.year = static_cast<int>((date >> 9) & 0x7F) + 1980;
  f.month = static_cast<int>((date >> 5) & 0x0F);
  f.day = static_cast<int>(date & 0x1F);
  f.hour = static_cast<int>((time >> 11) & 0x1F);
  f.minute = static_cast<int>((time >> 5) & 0x3F);
  f.second = static_cast<int>(time & 0x1F) * 2;
  return f;
}

}  // namespace daytag

#endif  // DAYTAG_COMMON_DOS_STAMP_H_
