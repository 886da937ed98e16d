#include "daytag/core/file_steps.h"

#include "daytag/core/run_changes.h"

namespace daytag {

RunFolder& SourceFolder(FileSteps& state) {
  // Open since the run's start; a step driven alone opens it here.
  state.caches.source_folder.Use(*state.run.env, state.run.SourceDir);
  return state.caches.source_folder;
}

RunFolder& TargetFolder(FileSteps& state) {
  state.caches.target_folder.Use(*state.run.env, state.run.settings.TargetDir);
  return state.caches.target_folder;
}

void KnowMade(FileSteps& state, std::string_view name) {
  RunFolder& target = TargetFolder(state);
  target.known().Add(name, NameKind::kFile);
  KnowRunMade(state.run, state.caches, target.handle(), name);
}

void KnowGone(FileSteps& state, std::string_view name) {
  SourceFolder(state).known().Remove(name);
}

}  // namespace daytag
