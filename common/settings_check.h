// The settings that no run of daytag can use, judged once for both
// programs: daytag refuses them before it touches a file, tagsetup before
// it saves them.
#ifndef DAYTAG_COMMON_SETTINGS_CHECK_H_
#define DAYTAG_COMMON_SETTINGS_CHECK_H_

#include <string>

#include "common/defaults_block.h"

namespace daytag {

// The setting at fault, in the order the check looks at them.
enum class SettingsFault {
  kNone,
  kDateFormat,    // not 1 to 6
  kLogMode,       // not A, O or N
  kTargetDir,     // a copy or move whose TargetDir lacks its trailing '/'
  kNewExtension,  // not empty nor a DOS extension ('.' and up to 3)
  kFileSpec,      // a directory part longer than 67 characters
};

struct SettingsCheck {
  SettingsFault fault = SettingsFault::kNone;
  // What is wrong, one sentence without its full stop, e.g. "Log mode 'X'
  // in the settings is not A, O or N"; "" for kNone.
  std::string why;
};

// The first setting of s that no run can use, or kNone.
SettingsCheck CheckSettings(const DefaultsBlock& s);

}  // namespace daytag

#endif  // DAYTAG_COMMON_SETTINGS_CHECK_H_
