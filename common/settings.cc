/*
 * Turns the raw letters and numbers of a DefaultsBlock into the enumerations of Settings, with one
 * converter for each coded field and ParseSettings calling them all. No converter reports an
 * error: an unknown value becomes a fallback enumerator, and refusing it is left to CheckSettings,
 * which reads the record itself.
 */
#include "common/settings.h"

#include <cstddef>
#include <utility>

namespace daytag {

namespace {

// The mode that letter stands for among the letters of one field; other
// for any other letter.
template <typename Mode, std::size_t N>
Mode ModeOf(char letter, const std::pair<char, Mode> (&letters)[N],
            Mode other) {
  // The match is exact, so a lower-case 'm' finds no entry and gives other.
  for (const auto& [known, mode] : letters) {
    if (letter == known) return mode;
  }
  return other;
}

}  // namespace

TransferMode TransferModeOf(char letter) {
  return ModeOf(letter,
                {{'N', TransferMode::kNeither},
                 {'C', TransferMode::kCopy},
                 {'M', TransferMode::kMove}},
                TransferMode::kOtherLetter);
}

CollisionMode CollisionModeOf(char letter) {
  return letter == 'C' ? CollisionMode::kNumbering : CollisionMode::kDeletion;
}

LogMode LogModeOf(char letter) {
  return ModeOf(letter,
                {{'N', LogMode::kNone},
                 {'A', LogMode::kAppend},
                 {'O', LogMode::kOverwrite}},
                LogMode::kOtherLetter);
}

DateFormat DateFormatOf(std::uint8_t number) {
  if (number < 1 || number > 6) return DateFormat::kOutOfRange;
  // The enumerators carry the record's own numbers, so a stored 4 becomes kDayMonthDate;
  // renumbering them would change what existing records mean.
  return static_cast<DateFormat>(number);
}

Settings ParseSettings(const DefaultsBlock& record) {
  Settings s;
  s.Version = record.Version;
  s.FileSpec = record.FileSpec;
  s.TargetDir = record.TargetDir;
  s.TransferMode = TransferModeOf(record.TransferMode);
  s.CollisionMode = CollisionModeOf(record.CollisionMode);
  s.LogFileName = record.LogFileName;
  s.LogMode = LogModeOf(record.LogMode);
  s.DateFormat = DateFormatOf(record.DateFormat);
  s.NewExtension = record.NewExtension;
  return s;
}

}  // namespace daytag
