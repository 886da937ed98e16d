// Calendar of daytag: day numbers from 1 January 1900 to 31 December 2078,
// and dates written and read by date pictures.
//
// A date picture is a template of up to 40 characters whose letters m
// (month number), d (day), y (year), n (month name) and w (weekday name), in
// either case, stand for date fields; every other character is copied. A
// longer picture or text handed to any routine here is cut to 40
// characters, and a formatted text has exactly the length of its picture.
// Nothing here fails: an invalid date travels as NoDay and prints as blanks.
#ifndef DAYTAG_DAYTAG_NAMES_DATE_PICTURES_H_
#define DAYTAG_DAYTAG_NAMES_DATE_PICTURES_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "common/lstring.h"
#include "host/dos_env.h"

namespace daytag {

// Days since Monday 1 January 1900 (day 0); 65378 is 31 December 2078.
using DayNumber = std::uint16_t;
inline constexpr DayNumber NoDay = 65535;

// The last day number that is a valid date (31 December 2078).
inline constexpr DayNumber kLastValidDay = 65378;

// Weekday: 0 Sunday ... 6 Saturday; kNoWeekday for NoDay.
using Weekday = std::uint8_t;
inline constexpr Weekday kNoWeekday = 7;

// English month names, January first (string[12] each).
inline constexpr std::array<std::string_view, 12> MonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// English weekday names, Sunday first (string[15] each).
inline constexpr std::array<std::string_view, 7> DayNames = {
    "Sunday",   "Monday", "Tuesday", "Wednesday",
    "Thursday", "Friday", "Saturday"};

// Two-digit years (0 to 99) get 1900 added, and 100 more when the sum lies
// below this pivot; at 1900 they always fall in 1900-1999.
inline constexpr std::int16_t CenturyPivot = 1900;

// What each '/' of a picture becomes in formatted text.
inline constexpr char DateSlash = '/';

// The year and month of the system date at program start: the parser's
// defaults for pictures without a year or month field.
extern std::int16_t StartYear;
extern std::uint8_t StartMonth;

// Reads StartYear and StartMonth from the system date. Called once at
// program start, before the command line is read.
void StartDatePictures(DosEnv& env);

// True when year is divisible by 4 but not by 4000, and either not by 100
// or by 400 (1900 and 2100 common, 2000 leap). Takes the year as given.
bool IsLeap(std::int16_t year);

// Days in month (1-12) of year (a two-digit year counts as 19xx): 28 to
// 31, or 0 for a month outside 1-12.
std::int16_t MonthDays(std::int16_t month, std::int16_t year);

// True when day, month and year (two-digit years as 19xx) form a real
// date from 1 January 1900 to 31 December 2078.
bool CheckDate(std::int16_t day, std::int16_t month, std::int16_t year);

// The day number of a date (two-digit years as 19xx), or NoDay when
// CheckDate rejects it.
DayNumber DmyToDay(std::int16_t day, std::int16_t month, std::int16_t year);

// The date of a day number, the inverse of DmyToDay on 0 to 65378. NoDay
// gives 0 for all three.
void DayToDmy(DayNumber day_number, std::int16_t* day, std::int16_t* month,
              std::int16_t* year);

// Weekday of a day number (day 0 is a Monday), or kNoWeekday for NoDay.
Weekday WeekdayOf(DayNumber day_number);

// The first month (1-12) whose name, cut or filled with spaces to width
// and upper-cased, equals text treated the same way; 0 when none does.
std::int16_t MonthFromText(std::string_view text, std::uint8_t width);

// Reads day, month and year from text by picture. A field absent from the
// picture, or every field when text and picture differ in length, takes its
// default (day 1, month StartMonth, year StartYear); a field present but
// unreadable gives -1. Returns CheckDate of the three values.
bool ParseDateParts(std::string_view picture, std::string_view text,
                    std::int16_t* day, std::int16_t* month, std::int16_t* year);

// The day number that text gives by picture, or NoDay when it is no valid
// date.
DayNumber ParseDate(std::string_view picture, std::string_view text);

// The picture with its fields filled from day, month and year (two-digit
// years as 19xx). An invalid date still fills its numbers; its weekday
// field, and a month name for a month outside 1-12, are blank.
LString<40> FormatDmy(std::string_view picture, std::int16_t day,
                      std::int16_t month, std::int16_t year);

// The picture filled with the date of day_number; for NoDay every field
// letter becomes a space.
LString<40> FormatDate(std::string_view picture, DayNumber day_number);

// The day number of the current system date (asked of env at each call),
// or NoDay for a date after 2078.
DayNumber TodayDay(DosEnv& env);
// The day number of a date as GetDate gives it; NoDay for no date.
DayNumber DayOfDate(int year, int month, int day);

// FormatDate of picture and TodayDay(env).
LString<40> FormatToday(DosEnv& env, std::string_view picture);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_NAMES_DATE_PICTURES_H_
