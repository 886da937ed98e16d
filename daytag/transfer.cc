#include "daytag/transfer.h"

#include <string>

#include "common/file_spec.h"
#include "daytag/copy_engine.h"
#include "daytag/file_steps.h"
#include "daytag/journal.h"
#include "daytag/killed_moves.h"
#include "daytag/run_changes.h"
#include "host/dos_names.h"
#include "host/file_exists.h"

namespace daytag {
namespace {

// A move by one rename with no-replace from SourceDir into TargetDir. A
// read-only source is not moved so: it takes the copy, whose deletion of
// the source refuses it as DOS does. 0 when the file was moved (or *stop
// when its journal line could not be written, and nothing was moved).
DosCode MoveByRename(FileSteps& state, std::string_view source,
                     std::string_view destination, RunStop* stop) {
  if (state.file.FoundEntry.Attr & kAttrReadOnly) return kDosAccessDenied;
  RunFolder* from = SourceFolderOf(state, source);
  RunFolder* to = TargetFolderOf(state, destination);
  if (from == nullptr || to == nullptr || from->OtherDeviceThan(*to)) {
    return kDosNotSameDevice;
  }
  // The file keeps its identity, size and time: the line is written first.
  if ((*stop = NoteChange(state.run, ChangeKind::kMove, source, destination,
                          source))) {
    return kDosOk;
  }
  DosCode code =
      state.run.env->RenameAt(from->handle(), SplitFileSpec(source).name,
                              to->handle(), SplitFileSpec(destination).name);
  if (code == kDosOk) {
    KnowGone(state, source);
    KnowMade(state, destination);
    *stop =
        NoteRenamed(state.run, to->handle(), SplitFileSpec(destination).name,
                    destination, &state.file.FoundEntry.Id);
  } else {
    WithdrawChange(state.run);
  }
  return code;
}

// A refused removal of a moved file's source: the copy stays, as a copy.
RunStop StopWithCopy(FileSteps& state, DosCode code, std::string_view source,
                     std::string_view destination) {
  WithdrawChange(state.run);  // the move's line: the file was copied, not moved
  if (RunStop stop = NoteChange(state.run, ChangeKind::kCopy, source,
                                destination, destination)) {
    return stop;
  }
  return {code, "TransferFile deleting " + std::string(source)};
}

// After a move's copy is on disk: removes the source only while its name
// still stands for the very file that was copied. The source is first
// renamed, never over another file, to a private name that no DOS program
// sees and no other run takes, then compared with the copied file, then
// deleted, or put back when it is another file. A file that took the name
// meanwhile is left alone, and the move fails: its copy is removed again.
// A refused rename or deletion stops the run, as a refused deletion of the
// source always has. *removed tells whether the source went; a stop when a
// refusal ended the run.
RunStop RemoveMovedSource(FileSteps& state, const LString<255>& source,
                          std::string_view destination, const FileInfo& copied,
                          bool* removed) {
  *removed = false;
  DosEnv& env = *state.run.env;
  const std::string hidden = PrivateName(source, copied.id.ino);
  DosCode code = env.Rename(source, hidden);
  if (code == kDosFileNotFound || code == kDosAccessDenied) {
    // Gone, or the private name is in use: the name cannot be checked.
    if (code == kDosAccessDenied && FileExists(env, source)) {
      return StopWithCopy(state, code, source, destination);
    }
    RemoveRunCopy(state.run, state.caches, destination);
    KnowGone(state, destination);
    state.file.ErrorText = kSourceChangedText;
    return {};
  }
  if (code != kDosOk) return StopWithCopy(state, code, source, destination);
  // The rename set the change time; size and modification time still tell
  // a write since the copy's check. Where the rename gave the file a new
  // inode number, the check takes the one it has now.
  FileInfo expected = copied;
  IdAfterRename(env, kWorkingDir, hidden, &expected.id);
  FileInfo now;
  if (env.GetFileInfo(hidden, &now) == kDosOk &&
      SourceUnchanged(expected, now, /*renamed=*/true)) {
    code = env.Delete(hidden);
    if (code == kDosOk) {
      KnowGone(state, source);
      state.caches.own.Made.Erase(copied.id);
      *removed = true;
      return {};
    }
    env.Rename(hidden, source).IgnoreError();
    return StopWithCopy(state, code, source, destination);
  }
  env.Rename(hidden, source)
      .IgnoreError();  // another file: back under its name
  RemoveRunCopy(state.run, state.caches, destination);
  KnowGone(state, destination);
  state.file.ErrorText = kSourceChangedText;
  return {};
}

RunStop Transfer(FileSteps& state, const LString<255>& source,
                 const LString<255>& destination, std::string* transferred_to) {
  char mode = state.run.settings.TransferMode;
  // Any stored mode other than C and M transfers nothing.
  if (!state.file.ErrorText.empty() || !IsTransfer(mode)) return {};
  SameFileError error = SameFileError::kNone;
  DosCode dos_code;
  if (SameFile(*state.run.env, source, destination, &error, &dos_code)) {
    state.file.ErrorText = kSameFileText;
    return {};
  }
  // A destination that cannot be examined (TargetDir missing or no
  // directory) is no same file: the refusal names the real cause.
  if (error != SameFileError::kNone) {
    SetCallError(state.file, dos_code, "copy file");
    return {};
  }
  // Only a regular file is copied: a FIFO, socket or device is never
  // opened (a FIFO would hold the run and every signal).
  std::uint8_t attr = 0;
  if (state.run.env->GetAttr(source, &attr) == kDosOk && IsSpecialFile(attr)) {
    state.file.ErrorText = CopyRefusedText(kDosAccessDenied);
    return {};
  }
  const bool move = mode == 'M';
  // Within one file system a move is a rename into TargetDir: no data is
  // copied and the file keeps its identity, owner and times. Across file
  // systems (17), or where a rename is refused, the copy below runs and
  // reports what stands in its way.
  if (move) {
    RunStop stop;
    if (MoveByRename(state, source, destination, &stop) == kDosOk) {
      if (!stop) *transferred_to = destination.str();
      return stop;
    }
    // A symbolic link moves as a link, never as what it points to.
    LinkMove link;
    if ((stop = MoveLink(state.run, state.caches, source, destination, &link)))
      return stop;
    if (link.moved) KnowGone(state, source);
    if (link.moved) KnowMade(state, destination);
    if (link.moved) *transferred_to = destination.str();
    state.file.ErrorText = link.error;
    if (link.link) return {};
  }
  char buffer[kCopyBufferSize];
  FileInfo copied;
  CopyOutcome code = CopyFile(*state.run.env, source, destination, buffer,
                              sizeof buffer, /*sync_to_disk=*/move, &copied);
  if (code != CopyOutcome::kOk) {
    state.file.ErrorText = CopyErrorText(code);
    return {};
  }
  KnowMade(state, destination);
  // The copy counts once its line is written; a line the journal cannot
  // take removes it again, and with a move the source stays.
  if (RunStop stop =
          NoteChange(state.run, move ? ChangeKind::kMove : ChangeKind::kCopy,
                     source, destination, destination)) {
    RemoveRunCopy(state.run, state.caches, destination);
    KnowGone(state, destination);
    return stop;
  }
  if (!move) *transferred_to = destination.str();
  if (!move) return {};
  // The copy's data and directory entry are on disk: the source may go.
  bool removed = false;
  if (RunStop stop =
          RemoveMovedSource(state, source, destination, copied, &removed)) {
    return stop;
  }
  if (removed) *transferred_to = destination.str();
  if (!removed) WithdrawChange(state.run);
  return {};
}

}  // namespace

FileOutcome TransferFile(const RunContext& run, RunCaches& caches,
                         FileRecord& file, const LString<255>& source,
                         const LString<255>& destination) {
  FileSteps state{run, caches, file};
  FileOutcome outcome;
  outcome.Stop = Transfer(state, source, destination, &outcome.TransferredTo);
  return outcome;
}

}  // namespace daytag
