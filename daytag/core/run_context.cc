/*
 * Splits a found name at its first dot and settles which extension the new name gets.
 */
#include "daytag/core/run_context.h"

namespace daytag {

void PrepareNames(const Settings& settings, FileRecord& file) {
  std::string_view name = file.FoundEntry.Name.view();
  std::size_t dot = name.find('.');
  // With no dot the whole name is the base, and substr at size() yields an empty extension.
  if (dot == std::string_view::npos) dot = name.size();
  file.BaseName = name.substr(0, dot);
  file.BaseExt = name.substr(dot);
  const LString<4>& new_extension = settings.NewExtension;
  if (new_extension.empty()) {
    file.NewExt = file.BaseExt;
  } else if (new_extension.view() == ".") {
    file.NewExt.Clear();  // no extension: DOS drops the trailing dot
  } else {
    file.NewExt = new_extension;
  }
}

}  // namespace daytag
