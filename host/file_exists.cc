/*
 * Tests existence by a name's attributes alone, without opening the file.
 */
#include "host/file_exists.h"

namespace daytag {

bool FileExists(DosEnv& env, std::string_view path) {
  return FileExistsAt(env, kWorkingDir, path);
}

bool FileExistsAt(DosEnv& env, DosDir d, std::string_view name) {
  if (name.empty()) return false;
  std::uint8_t attr = 0;
  // Any failure, even access denied, counts as not existing.
  if (env.GetAttrAt(d, name, &attr) != kDosOk) return false;
  return (attr & (kAttrDirectory | kAttrVolume)) == 0;
}

}  // namespace daytag
