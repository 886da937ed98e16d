#include "daytag/rename_transfer.h"

#include <algorithm>
#include <string>

#include "common/dos_stamp.h"
#include "daytag/copy_engine.h"
#include "daytag/date_names.h"
#include "daytag/date_pictures.h"
#include "daytag/error_text.h"
#include "daytag/journal.h"
#include "daytag/killed_moves.h"
#include "daytag/own_files.h"
#include "daytag/run_changes.h"
#include "host/dos_file.h"
#include "host/dos_names.h"
#include "host/file_exists.h"

namespace daytag {
namespace {

// What the per-file steps work on: the run, its caches, the file in hand.
struct FileSteps {
  RunContext& run;
  RunCaches& caches;
  FileRecord& file;
};

bool IsTransfer(char mode) { return mode == 'C' || mode == 'M'; }

// A name built from a stamp that is no real date would carry blanks.
bool StampIsDate(std::uint32_t stamp) {
  StampFields f = UnpackStamp(stamp);
  return CheckDate(static_cast<std::int16_t>(f.day),
                   static_cast<std::int16_t>(f.month),
                   static_cast<std::int16_t>(f.year));
}

// The run's folder for dir, opened and read on first use; nullptr when dir
// cannot be opened (the steps then work through paths).
RunFolder* FolderFor(FileSteps& state, RunFolder& folder,
                     std::string_view dir) {
  return folder.Use(*state.run.env, dir) ? &folder : nullptr;
}

RunFolder* SourceFolder(FileSteps& state) {
  return FolderFor(state, state.caches.source_folder, state.run.SourceDir);
}

// A checked deletion of a file in the way: nothing when no file is there,
// the run-time error stop when the host refuses.
RunStop DeleteInTheWay(FileSteps& state, RunFolder* folder,
                       std::string_view dir, const LString<255>& name) {
  const LString<255> path = Concat<255>(dir, name);
  DosCode code = kDosOk;
  if (folder != nullptr ? !folder->FileOnDisk(name)
                        : !FileExists(*state.run.env, path)) {
    return {};
  }
  ForgetRunMade(state.run, path);
  // Written ahead: the journal holds the deletion before it is made.
  if (RunStop stop =
          NoteChange(state.run, ChangeKind::kDelete, path, "", path)) {
    return stop;
  }
  if (folder != nullptr) {
    code = state.run.env->DeleteAt(folder->handle(), name);
    if (code == kDosOk) folder->known().Remove(name);
  } else {
    code = state.run.env->Delete(path);
  }
  if (code != kDosOk) {
    WithdrawChange(state.run);
    return {code, "RenameFile deleting " + path.str()};
  }
  return {};
}

// The first name from form *n on that neither SourceDir nor, with a copy
// or move set, TargetDir holds as a file. The folders' known names skip
// the forms known to be taken; the first other form is checked on disk.
bool NextFreeName(FileSteps& state, const LString<255>& unnumbered, int* n,
                  LString<255>* name) {
  const DefaultsBlock& s = state.run.settings;
  const bool transfer = IsTransfer(s.TransferMode);
  RunFolder* source = SourceFolder(state);
  // Without a transfer, or with the target in the source directory, one
  // folder is asked; a target that cannot be opened is asked by path.
  RunFolder* other = nullptr;
  bool other_by_path = false;
  if (transfer && s.TargetDir.view() != state.run.SourceDir.view()) {
    RunFolder* target =
        FolderFor(state, state.caches.target_folder, s.TargetDir);
    if (target == nullptr) {
      other_by_path = true;
    } else if (source == nullptr || !target->SameAs(*source)) {
      other = target;
    }
  }
  const KnownNames* other_known = other != nullptr ? &other->known() : nullptr;
  std::uint64_t epoch = 0;
  bool unnumbered_free = false;
  if (source != nullptr) {
    epoch =
        source->known().numbered_removals() ^
        (other_known != nullptr ? other_known->numbered_removals() << 32 : 0);
    // The name itself is always tried first; taken, the numbering goes on
    // where it last ended.
    if (*n == 0) {
      if (source->known().HoldsFile(unnumbered) ||
          (other_known != nullptr && other_known->HoldsFile(unnumbered))) {
        *n = std::max(1, state.caches.number_hints.Start(unnumbered, epoch));
      } else {
        unnumbered_free = true;
      }
    }
  }
  for (; *n <= kLastNumber; ++*n) {
    if (source != nullptr) {
      // Known to be free just above: not looked up a second time.
      if (unnumbered_free) {
        *name = unnumbered;
        unnumbered_free = false;
      } else {
        *n = FirstFreeForm(unnumbered, *n, source->known(), other_known, name);
        if (*n < 0) return false;
      }
      if (source->FileOnDisk(*name)) continue;
    } else if (!NumberedForm(unnumbered, *n, name) ||
               FileExists(*state.run.env,
                          Concat<255>(state.run.SourceDir, *name))) {
      continue;
    }
    if (other != nullptr && other->FileOnDisk(*name)) continue;
    if (other_by_path &&
        FileExists(*state.run.env, Concat<255>(s.TargetDir, *name))) {
      continue;
    }
    // Only names that had to be numbered are remembered: a run of unique
    // names keeps no hint per file.
    if (source != nullptr && *n > 0) {
      state.caches.number_hints.Remember(unnumbered, *n, epoch);
    }
    return true;
  }
  return false;
}

// Renames old_name to new_name in SourceDir, never over an existing name.
DosCode RenameOnly(FileSteps& state, const LString<255>& old_name,
                   const LString<255>& new_name, bool directory) {
  RunFolder* source = SourceFolder(state);
  if (source == nullptr) {
    return state.run.env->Rename(Concat<255>(state.run.SourceDir, old_name),
                                 Concat<255>(state.run.SourceDir, new_name));
  }
  DosCode code = state.run.env->RenameAt(source->handle(), old_name,
                                         source->handle(), new_name);
  if (code == kDosOk) {
    source->known().Remove(old_name);
    source->known().Add(new_name,
                        directory ? NameKind::kDirectory : NameKind::kFile);
  }
  return code;
}

// Renames old_name to new_name in SourceDir, never over an existing name,
// its journal line written first (and taken out again when the rename
// fails). *stop: the recorder could not keep the line (nothing renamed).
DosCode RenameInSource(FileSteps& state, const LString<255>& old_name,
                       const LString<255>& new_name, bool directory,
                       RunStop* stop) {
  const LString<255> old_path = Concat<255>(state.run.SourceDir, old_name);
  const LString<255> new_path = Concat<255>(state.run.SourceDir, new_name);
  // The search asked the entry itself, following no link, when the folder
  // read it as a file: its identity is the one the line records.
  const FileId* known = nullptr;
  if (state.run.recorder != nullptr) {
    RunFolder* source = SourceFolder(state);
    if (source != nullptr && !directory &&
        source->known().Lookup(old_name) == NameKind::kFile) {
      known = &state.file.FoundEntry.Id;
    }
  }
  if ((*stop = NoteChange(state.run, ChangeKind::kRename, old_path, new_path,
                          old_path, known))) {
    return kDosOk;
  }
  DosCode code = RenameOnly(state, old_name, new_name, directory);
  if (code == kDosOk) {
    KnowRunMade(state.run, new_path, &state.file.FoundEntry.Id);
  }
  if (code != kDosOk) WithdrawChange(state.run);
  return code;
}

// The target folder of the transfer when destination lies in it.
RunFolder* TargetFolderOf(FileSteps& state, std::string_view destination) {
  if (SplitFileSpec(destination).dir != state.run.settings.TargetDir.view()) {
    return nullptr;
  }
  return FolderFor(state, state.caches.target_folder,
                   state.run.settings.TargetDir);
}

// The source folder when path lies in it.
RunFolder* SourceFolderOf(FileSteps& state, std::string_view path) {
  if (SplitFileSpec(path).dir != state.run.SourceDir.view()) return nullptr;
  return SourceFolder(state);
}

// Remembers that the run made a file at destination (a copy or a move).
void KnowMade(FileSteps& state, std::string_view destination) {
  if (RunFolder* target = TargetFolderOf(state, destination)) {
    target->known().Add(SplitFileSpec(destination).name, NameKind::kFile);
  }
  KnowRunMade(state.run, destination);
}

// Remembers that the file at path in SourceDir is gone.
void KnowGone(FileSteps& state, std::string_view path) {
  if (RunFolder* source = SourceFolderOf(state, path)) {
    source->known().Remove(SplitFileSpec(path).name);
  }
}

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
  } else {
    WithdrawChange(state.run);
  }
  return code;
}

// After a move's copy is on disk: removes the source only while its name
// still stands for the very file that was copied. The source is first
// renamed, never over another file, to a private name that no DOS program
// sees and no other run takes, then compared with the copied file, then
// deleted, or put back when it is another file. A file that took the name
// meanwhile is left alone, and the move fails: its copy is removed again.
// A refused rename or deletion stops the run, as a refused deletion of the
// source always has.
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

// *removed tells whether the source went; a stop when a refusal ended the
// run.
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
    RemoveRunCopy(state.run, destination);
    KnowGone(state, destination);
    state.file.ErrorText = kSourceChangedText;
    return {};
  }
  if (code != kDosOk) return StopWithCopy(state, code, source, destination);
  // The rename set the change time; size and modification time still tell
  // a write since the copy's check.
  FileInfo now;
  if (env.GetFileInfo(hidden, &now) == kDosOk &&
      SourceUnchanged(copied, now, /*renamed=*/true)) {
    code = env.Delete(hidden);
    if (code == kDosOk) {
      KnowGone(state, source);
      state.run.own.Made.erase({copied.id.dev, copied.id.ino});
      *removed = true;
      return {};
    }
    env.Rename(hidden, source).IgnoreError();
    return StopWithCopy(state, code, source, destination);
  }
  env.Rename(hidden, source)
      .IgnoreError();  // another file: back under its name
  RemoveRunCopy(state.run, destination);
  KnowGone(state, destination);
  state.file.ErrorText = kSourceChangedText;
  return {};
}

// True when another program holds the regular file name in SourceDir open
// for writing. The file itself is asked only when it is to be copied or
// moved; a rename alone trusts the list of writers taken at the run's
// first file, which costs nothing per file.
bool OpenForWritingElsewhere(FileSteps& state, const SearchRec& entry,
                             const LString<255>& name) {
  if ((entry.Attr & kAttrDirectory) || IsSpecialFile(entry.Attr)) return false;
  bool writing = false;
  const bool ask_file = IsTransfer(state.run.settings.TransferMode);
  return state.run.env->OpenForWriting(Concat<255>(state.run.SourceDir, name),
                                       entry.Id, ask_file,
                                       &writing) == kDosOk &&
         writing;
}

RunStop Transfer(FileSteps& state, const LString<255>& source,
                 const LString<255>& destination, std::string* transferred_to);

RunStop Rename(FileSteps& state, std::string* renamed_to,
               std::string* transferred_to) {
  const SearchRec& entry = state.file.FoundEntry;
  const DefaultsBlock& s = state.run.settings;
  state.file.NewName = DateCodedName(state.file.BaseName, entry, s.DateFormat,
                                     state.run.Utf8Locale);

  LString<255> old_name = Concat<255>(state.file.BaseName, state.file.BaseExt);
  LString<255> final_name = Concat<255>(state.file.NewName, state.file.NewExt);

  state.file.AlreadyNamed = SameTextIgnoringCase(old_name, final_name);
  if (state.file.AlreadyNamed) return {};
  if (!StampIsDate(entry.Time)) {
    state.file.ErrorText = kInvalidStampText;
    return {};
  }
  if (OpenForWritingElsewhere(state, entry, old_name)) {
    state.file.ErrorText = kOpenForWritingText;
    state.file.LeftForLater = true;
    return {};
  }

  const bool directory = (entry.Attr & kAttrDirectory) != 0;
  DosCode code = kDosOk;
  if (s.CollisionMode == 'C') {
    // A name another process takes between the check and the rename makes
    // the rename fail without replacing it; numbering goes on after it.
    const LString<255> unnumbered = final_name;
    for (int n = 0;; ++n) {
      if (!NextFreeName(state, unnumbered, &n, &final_name)) {
        state.file.ErrorText = kNoFreeNameText;
        return {};
      }
      RunStop stop;
      code = RenameInSource(state, old_name, final_name, directory, &stop);
      if (stop) return stop;
      RunFolder* source = SourceFolder(state);
      if (code != kDosAccessDenied || source == nullptr ||
          !source->FileOnDisk(final_name)) {
        break;
      }
    }
  } else if (IsOwnFile(state.run,
                       Concat<255>(state.run.SourceDir, final_name)) ||
             (IsTransfer(s.TransferMode) &&
              IsOwnFile(state.run, Concat<255>(s.TargetDir, final_name)))) {
    // The run's own log and journal are never deleted to make way: the
    // rename is refused as one onto a name in use is.
    code = kDosAccessDenied;
  } else {
    // Target directory first, then the source directory.
    RunFolder* source = SourceFolder(state);
    if (IsTransfer(s.TransferMode)) {
      if (RunStop stop = DeleteInTheWay(
              state, FolderFor(state, state.caches.target_folder, s.TargetDir),
              s.TargetDir, final_name)) {
        return stop;
      }
    }
    if (RunStop stop =
            DeleteInTheWay(state, source, state.run.SourceDir, final_name)) {
      return stop;
    }
    RunStop stop;
    code = RenameInSource(state, old_name, final_name, directory, &stop);
    if (stop) return stop;
  }

  LString<255> new_path = Concat<255>(state.run.SourceDir, final_name);
  if (code != kDosOk) {
    state.file.ErrorText = ErrorNumberText(code, "rename file");
    return {};
  }
  *renamed_to = new_path.str();
  if (IsTransfer(s.TransferMode)) {
    return Transfer(state, new_path, Concat<255>(s.TargetDir, final_name),
                    transferred_to);
  }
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
    state.file.ErrorText = CopyRefusedText(dos_code);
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
    if ((stop = MoveLink(state.run, source, destination, &link))) return stop;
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
    RemoveRunCopy(state.run, destination);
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

FileOutcome RenameFile(RunContext& run, RunCaches& caches, FileRecord& file) {
  FileSteps state{run, caches, file};
  FileOutcome outcome;
  outcome.Stop = Rename(state, &outcome.RenamedTo, &outcome.TransferredTo);
  return outcome;
}

bool FindFreeName(RunContext& run, RunCaches& caches,
                  LString<255>* final_name) {
  FileRecord file;
  FileSteps state{run, caches, file};
  const LString<255> unnumbered = *final_name;
  int n = 0;
  return NextFreeName(state, unnumbered, &n, final_name);
}

FileOutcome TransferFile(RunContext& run, RunCaches& caches, FileRecord& file,
                         const LString<255>& source,
                         const LString<255>& destination) {
  FileSteps state{run, caches, file};
  FileOutcome outcome;
  outcome.Stop = Transfer(state, source, destination, &outcome.TransferredTo);
  return outcome;
}

}  // namespace daytag
