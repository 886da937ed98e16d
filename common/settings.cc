#include "common/settings.h"

namespace daytag {

TransferMode TransferModeOf(char letter) {
  switch (letter) {
    case 'N':
      return TransferMode::kNeither;
    case 'C':
      return TransferMode::kCopy;
    case 'M':
      return TransferMode::kMove;
    default:
      return TransferMode::kOtherLetter;
  }
}

CollisionMode CollisionModeOf(char letter) {
  return letter == 'C' ? CollisionMode::kNumbering : CollisionMode::kDeletion;
}

LogMode LogModeOf(char letter) {
  switch (letter) {
    case 'N':
      return LogMode::kNone;
    case 'A':
      return LogMode::kAppend;
    case 'O':
      return LogMode::kOverwrite;
    default:
      return LogMode::kOtherLetter;
  }
}

DateFormat DateFormatOf(std::uint8_t number) {
  if (number < 1 || number > 6) return DateFormat::kOutOfRange;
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
