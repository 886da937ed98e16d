// A FileSpec, the pattern of the files to rename, is a directory part and a
// DOS wildcard name: the directory part is everything up to and including its
// last '/'.
#ifndef DAYTAG_COMMON_FILE_SPEC_H_
#define DAYTAG_COMMON_FILE_SPEC_H_

#include <cstddef>
#include <string_view>

namespace daytag {

// The longest directory part a run can use: the DOS path limit that
// SourceDir and TargetDir hold.
inline constexpr std::size_t kMaxDirPart = 67;

struct FileSpecParts {
  std::string_view dir;   // up to and including the last '/', or ""
  std::string_view name;  // the rest
};

// Splits spec after its last '/'; both parts view spec's characters.
constexpr FileSpecParts SplitFileSpec(std::string_view spec) {
  std::size_t slash = spec.rfind('/');
  if (slash == std::string_view::npos) return {{}, spec};
  return {spec.substr(0, slash + 1), spec.substr(slash + 1)};
}

}  // namespace daytag

#endif  // DAYTAG_COMMON_FILE_SPEC_H_
