#include "common/settings_check.h"

#include "common/dos_names.h"
#include "common/file_spec.h"

namespace daytag {
namespace {

// A one-letter mode as a message shows it: the letter in quotes, or its
// code when it is no printable character.
std::string ShownMode(char mode) {
  auto c = static_cast<unsigned char>(mode);
  return (c > ' ' && c < 127) ? "'" + std::string(1, mode) + "'"
                              : "code " + std::to_string(c);
}

}  // namespace

SettingsCheck CheckSettings(const DefaultsBlock& s) {
  if (s.DateFormat < 1 || s.DateFormat > 6) {
    return {SettingsFault::kDateFormat,
            "Date format " + std::to_string(s.DateFormat) +
                " in the settings is not one of 1 to 6"};
  }
  if (s.LogMode != 'A' && s.LogMode != 'O' && s.LogMode != 'N') {
    return {SettingsFault::kLogMode, "Log mode " + ShownMode(s.LogMode) +
                                         " in the settings is not A, O or N"};
  }
  // Every destination is TargetDir followed by a name: without its '/' the
  // names would be glued to the directory's own.
  const bool transfer = s.TransferMode == 'C' || s.TransferMode == 'M';
  if (transfer && !s.TargetDir.empty() && s.TargetDir.back() != '/') {
    return {SettingsFault::kTargetDir,
            "The TargetDir setting does not end in '/'"};
  }
  // A new name must stay one that DOS, and so every later run, can see.
  if (!IsDosExtension(s.NewExtension.view())) {
    return {SettingsFault::kNewExtension,
            "New extension in the settings is not a DOS extension"};
  }
  // Every path of the run starts with the directory part: cut to fit, it
  // would name another directory.
  if (SplitFileSpec(s.FileSpec.view()).dir.size() > kMaxDirPart) {
    return {SettingsFault::kFileSpec,
            "The directory part of the FileSpec setting is longer than 67 "
            "characters"};
  }
  return {};
}

}  // namespace daytag
