/*
 * Keeps the names known for the run's source and target folders in step with files made and gone.
 * A path's directory part picks the folder, which is opened on demand; when neither matches or
 * opening fails, the lookup gives nullptr and the known names stay untouched.
 */
#include "daytag/file_steps.h"

#include "common/file_spec.h"
#include "daytag/run_changes.h"

namespace daytag {

RunFolder* FolderFor(FileSteps& state, RunFolder& folder,
                     std::string_view dir) {
  return folder.Use(*state.run.env, dir) ? &folder : nullptr;
}

RunFolder* SourceFolder(FileSteps& state) {
  return FolderFor(state, state.caches.source_folder, state.run.SourceDir);
}

RunFolder* TargetFolderOf(FileSteps& state, std::string_view destination) {
  // Compared character by character: another spelling of the same directory counts as a different
  // one.
  if (SplitFileSpec(destination).dir != state.run.settings.TargetDir.view()) {
    return nullptr;
  }
  return FolderFor(state, state.caches.target_folder,
                   state.run.settings.TargetDir);
}

RunFolder* SourceFolderOf(FileSteps& state, std::string_view path) {
  if (SplitFileSpec(path).dir != state.run.SourceDir.view()) return nullptr;
  return SourceFolder(state);
}

void KnowMade(FileSteps& state, std::string_view destination) {
  if (RunFolder* target = TargetFolderOf(state, destination)) {
    target->known().Add(SplitFileSpec(destination).name, NameKind::kFile);
  }
  // Outside the if, so a file made where no target folder is at hand is still recorded for the
  // run.
  KnowRunMade(state.run, state.caches, destination);
}

void KnowGone(FileSteps& state, std::string_view path) {
  if (RunFolder* source = SourceFolderOf(state, path)) {
    source->known().Remove(SplitFileSpec(path).name);
  }
}

}  // namespace daytag
