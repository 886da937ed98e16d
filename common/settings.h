// The run settings as daytag works with them: the DefaultsBlock's fields
// read once, after the command line changed the record, its mode letters
// and its date format as enumerations. Nothing but the loading of the
// record, the command line and tagsetup's form reads the record itself.
#ifndef DAYTAG_COMMON_SETTINGS_H_
#define DAYTAG_COMMON_SETTINGS_H_

#include <cstdint>

#include "common/defaults_block.h"
#include "common/lstring.h"

namespace daytag {

// What happens to a renamed file: 'C' copied to TargetDir, 'M' moved
// there, 'N' neither. Any other letter (tagsetup lets every letter
// through) transfers nothing either, and the settings report has no line
// for it.
enum class TransferMode { kNeither, kCopy, kMove, kOtherLetter };

// What makes way for a new name that is taken: 'C' numbering, any other
// letter deleting the file in the way.
enum class CollisionMode { kNumbering, kDeletion };

// The log: 'A' appended to, 'O' overwritten by the run's first entry, 'N'
// none. Any other letter is refused before a run (CheckSettings) and has
// no line in the settings report.
enum class LogMode { kNone, kAppend, kOverwrite, kOtherLetter };

// The date picture of the new names, 1 to 6 as the record stores it (its
// line in the settings report names it). Any other number is refused
// before a run and has no line in the report: kOutOfRange.
enum class DateFormat : std::uint8_t {
  kOutOfRange = 0,
  kMonthDay = 1,
  kMonthDayYear = 2,
  kMonthYear = 3,
  kDayMonthDate = 4,
  kDayMonth = 5,
  kDayDate = 6,
};

// The record's fields under their own names; the fill byte, which nothing
// interprets, is not among them.
struct Settings {
  LString<4> Version;
  LString<79> FileSpec;
  LString<67> TargetDir;  // empty or ending in '/'
  daytag::TransferMode TransferMode = daytag::TransferMode::kNeither;
  daytag::CollisionMode CollisionMode = daytag::CollisionMode::kNumbering;
  LString<79> LogFileName;
  daytag::LogMode LogMode = daytag::LogMode::kNone;
  daytag::DateFormat DateFormat = daytag::DateFormat::kMonthDay;
  LString<4> NewExtension;  // empty or '.' and up to 3 characters
};

// The settings that record holds; every record gives some (a letter or
// number the run refuses gives kOtherLetter or kOutOfRange).
Settings ParseSettings(const DefaultsBlock& record);

// One field as the record stores it.
TransferMode TransferModeOf(char letter);
CollisionMode CollisionModeOf(char letter);
LogMode LogModeOf(char letter);
DateFormat DateFormatOf(std::uint8_t number);

// A copy or a move: the run has a target folder.
constexpr bool IsTransfer(TransferMode mode) {
  return mode == TransferMode::kCopy || mode == TransferMode::kMove;
}

}  // namespace daytag

#endif  // DAYTAG_COMMON_SETTINGS_H_
