/*
 * Decides existence from one attribute read, so a path whose read fails counts as missing.
 */
#include "host/file_exists.h"

namespace daytag {

bool FileExists(DosEnv& env, std::string_view path) {
  if (path.empty()) return false;
  std::uint8_t attr = 0;
  if (env.GetAttr(path, &attr) != kDosOk) return false;
  return (attr & (kAttrDirectory | kAttrVolume)) == 0;
}

}  // namespace daytag
