#include "daytag/rename_transfer.h"

#include <algorithm>
#include <string>

#include "common/dos_stamp.h"
#include "daytag/date_names.h"
#include "daytag/date_pictures.h"
#include "daytag/error_text.h"
#include "daytag/file_steps.h"
#include "daytag/journal.h"
#include "daytag/own_files.h"
#include "daytag/run_changes.h"
#include "host/dos_file.h"
#include "host/dos_names.h"
#include "host/file_exists.h"

namespace daytag {
namespace {

// A name built from a stamp that is no real date would carry blanks.
bool StampIsDate(std::uint32_t stamp) {
  StampFields f = UnpackStamp(stamp);
  return CheckDate(static_cast<std::int16_t>(f.day),
                   static_cast<std::int16_t>(f.month),
                   static_cast<std::int16_t>(f.year));
}

// A checked deletion of a file in the way: nothing when no file is there,
// the run-time error stop when the host refuses.
RunStop DeleteInTheWay(FileSteps& state, RunFolder* folder,
                       std::string_view dir, const LString<255>& new_name) {
  DosCode code = kDosOk;
  if (folder != nullptr
          ? !folder->FileOnDisk(new_name)
          : !FileExists(*state.run.env, Concat<255>(dir, new_name))) {
    return {};
  }
  const LString<255> path = Concat<255>(dir, new_name);
  ForgetRunMade(state.run, state.caches, path);
  // Written ahead: the journal holds the deletion before it is made, and
  // names the file as the folder stores it (on FAT maybe in another case
  // than the new name's). The deletion itself goes by the name looked up:
  // a FUSE file system that folds case may keep that spelling cached.
  const LString<255> stored =
      folder != nullptr ? Concat<255>(dir, folder->known().StoredName(new_name))
                        : path;
  if (RunStop stop =
          NoteChange(state.run, ChangeKind::kDelete, stored, "", stored)) {
    return stop;
  }
  if (folder != nullptr) {
    code = state.run.env->DeleteAt(folder->handle(), new_name);
    if (code == kDosOk) folder->known().Remove(new_name);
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
// the forms known to be taken; the first other form is checked on disk,
// in SourceDir only unless renamed_there: a rename there that follows
// never replaces a name, and its refusal is the check (one look fewer per
// file).
bool NextFreeName(FileSteps& state, const LString<255>& unnumbered, int* n,
                  LString<255>* name, bool renamed_there = false) {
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
      if (!renamed_there && source->FileOnDisk(*name)) continue;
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
    source->known().RemoveFound(old_name);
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
  // The paths only for the journal and the log, which want them.
  const bool noted = state.run.recorder != nullptr;
  if (noted) {
    const LString<255> old_path = Concat<255>(state.run.SourceDir, old_name);
    // The search asked the entry itself, following no link, when the folder
    // read it as a file: its identity is the one the line records.
    const FileId* known = nullptr;
    RunFolder* source = SourceFolder(state);
    if (source != nullptr && !directory &&
        source->known().LookupFound(old_name) == NameKind::kFile) {
      known = &state.file.FoundEntry.Id;
    }
    if ((*stop = NoteChange(state.run, ChangeKind::kRename, old_path,
                            Concat<255>(state.run.SourceDir, new_name),
                            old_path, known))) {
      return kDosOk;
    }
  }
  DosCode code = RenameOnly(state, old_name, new_name, directory);
  if (code != kDosOk) {
    if (noted) WithdrawChange(state.run);
    return code;
  }
  if (state.run.settings.LogMode != 'N') {
    KnowRunMade(state.run, state.caches,
                Concat<255>(state.run.SourceDir, new_name),
                &state.file.FoundEntry.Id);
  }
  return code;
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

// The renamed file's copy or move to destination (TransferFile).
RunStop TransferRenamed(FileSteps& state, const LString<255>& source,
                        const LString<255>& destination,
                        std::string* transferred_to) {
  FileOutcome outcome =
      TransferFile(state.run, state.caches, state.file, source, destination);
  *transferred_to = outcome.TransferredTo;
  return outcome.Stop;
}

// two out parameters, in the order of the steps that fill them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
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
    // A name taken that the known names miss makes the rename fail
    // without replacing it; numbering goes on after it.
    const LString<255> unnumbered = final_name;
    for (int n = 0;; ++n) {
      if (!NextFreeName(state, unnumbered, &n, &final_name,
                        /*renamed_there=*/true)) {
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
  } else if (IsOwnFile(state.run, state.caches,
                       Concat<255>(state.run.SourceDir, final_name)) ||
             (IsTransfer(s.TransferMode) &&
              IsOwnFile(state.run, state.caches,
                        Concat<255>(s.TargetDir, final_name)))) {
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

  if (code != kDosOk) {
    SetCallError(state.file, code, "rename file");
    return {};
  }
  renamed_to->assign(state.run.SourceDir.view()).append(final_name.view());
  if (IsTransfer(s.TransferMode)) {
    return TransferRenamed(state, Concat<255>(state.run.SourceDir, final_name),
                           Concat<255>(s.TargetDir, final_name),
                           transferred_to);
  }
  return {};
}

}  // namespace

FileOutcome RenameFile(const RunContext& run, RunCaches& caches,
                       FileRecord& file) {
  FileSteps state{run, caches, file};
  FileOutcome outcome;
  outcome.Stop = Rename(state, &outcome.RenamedTo, &outcome.TransferredTo);
  return outcome;
}

bool FindFreeName(const RunContext& run, RunCaches& caches,
                  LString<255>* final_name) {
  FileRecord file;
  FileSteps state{run, caches, file};
  const LString<255> unnumbered = *final_name;
  int n = 0;
  return NextFreeName(state, unnumbered, &n, final_name);
}

}  // namespace daytag
