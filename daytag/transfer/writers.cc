#include "daytag/transfer/writers.h"

#include "common/dos_names.h"
#include "common/file_spec.h"
#include "daytag/core/error_text.h"

namespace daytag {
namespace {

// Whether a move of the file found as entry may cross file systems: its
// target folder is not known to lie on the file's own device.
bool MayMoveAcross(FileSteps& state, const SearchRec& entry) {
  if (state.run.settings.TransferMode != TransferMode::kMove) return false;
  return !TargetFolder(state).OnDevice(entry.id.dev);
}

}  // namespace

StepOutcome LeftOpenForWriting() {
  return StepOutcome::Later(kOpenForWritingText);
}

StepOutcome LeftForWriters(FileSteps& state, const SearchRec& entry,
                           const LString<255>& name) {
  if ((entry.Attr & kAttrDirectory) || IsSpecialFile(entry.Attr) ||
      state.file.closed_here) {
    return {};
  }
  Writers writers = Writers::kNone;
  // A copy reads the file, and a move to another file system takes it
  // away from its writer; a rename (a move within one file system too)
  // keeps the writer's file.
  const TransferMode mode = state.run.settings.TransferMode;
  const bool ask_file =
      mode == TransferMode::kCopy ||
      (mode == TransferMode::kMove &&
       SourceFolder(state).OtherDeviceThan(TargetFolder(state)));
  if (state.run.env->OpenForWriting(Concat<255>(state.run.SourceDir, name),
                                    entry.id, ask_file, &writers) != kDosOk) {
    return {};  // the host cannot tell: as a file that no one writes
  }
  state.file.writers_unseen = writers == Writers::kUnknown;
  // A move across file systems is left before its first change.
  if (writers == Writers::kNone ||
      (writers == Writers::kUnknown && !MayMoveAcross(state, entry))) {
    return {};
  }
  return LeftOpenForWriting();
}

StepOutcome LeftForUnseenWriters(FileSteps& state) {
  if (!state.file.writers_unseen) return {};
  return LeftOpenForWriting();
}

}  // namespace daytag
