#include "daytag/transfer/rename_transfer.h"

#include <algorithm>
#include <string>

#include "common/dos_names.h"
#include "common/dos_stamp.h"
#include "daytag/core/error_text.h"
#include "daytag/core/file_steps.h"
#include "daytag/core/log_journal_ids.h"
#include "daytag/core/run_changes.h"
#include "daytag/names/date_names.h"
#include "daytag/names/date_pictures.h"
#include "daytag/transfer/rename_steps.h"
#include "daytag/transfer/transfer.h"
#include "daytag/transfer/writers.h"
#include "host/dos_file.h"

namespace daytag {
namespace {

// A name built from a stamp that is no real date would carry blanks.
bool StampIsDate(std::uint32_t stamp) {
  StampFields f = UnpackStamp(stamp);
  return CheckDate(static_cast<std::int16_t>(f.day),
                   static_cast<std::int16_t>(f.month),
                   static_cast<std::int16_t>(f.year));
}

// A checked deletion of a file in the way in folder: nothing when no file
// is there, the run-time error stop when the host refuses.
RunStop DeleteInTheWay(FileSteps& state, RunFolder& folder,
                       const LString<255>& name) {
  if (!folder.FileOnDisk(name)) return {};
  // Named as the folder stores it (on FAT maybe in another case than the
  // new name's); the deletion goes by the name looked up, as a FUSE file
  // system that folds case may keep that spelling cached.
  const LString<255> path = PathIn(folder, folder.known().StoredName(name));
  ForgetRunMade(state.run, state.caches, folder.handle(), name);
  // Written ahead: the journal holds the deletion before it is made.
  if (RunStop stop = NoteChange(state.run, ChangeKind::kDelete, path, "",
                                {folder.handle(), name, nullptr})) {
    return stop;
  }
  const DosCode code = state.run.env->DeleteAt(folder.handle(), name);
  if (code == kDosOk) folder.known().Remove(name);
  if (code != kDosOk) {
    WithdrawChange(state.run);
    return {code, "RenameFile deleting " + path.str()};
  }
  return {};
}

// Which folders NextFreeName asks the disk about a candidate name: the
// ones that no rename that never replaces checks by its refusal.
enum class DiskCheck : std::uint8_t { kBoth, kTarget, kNone };

// The first name from form *n on that neither SourceDir nor, with a copy
// or move set, TargetDir holds as a file. The folders' known names skip
// the forms known to be taken; the first other form is checked on disk in
// the folders check names.
bool NextFreeName(FileSteps& state, const LString<255>& unnumbered, int* n,
                  LString<255>* name, DiskCheck check) {
  const Settings& s = state.run.settings;
  RunFolder& source = SourceFolder(state);
  // Without a transfer, or with the target in the source directory, one
  // folder is asked.
  RunFolder* other = nullptr;
  if (IsTransfer(s.TransferMode) &&
      s.TargetDir.view() != state.run.SourceDir.view()) {
    RunFolder& target = TargetFolder(state);
    if (target.is_open() && !target.SameAs(source)) other = &target;
  }
  const KnownNames* other_known = other != nullptr ? &other->known() : nullptr;
  const std::uint64_t epoch =
      source.known().numbered_removals() ^
      (other_known != nullptr ? other_known->numbered_removals() << 32 : 0);
  bool unnumbered_free = false;
  // The name itself is always tried first; taken, the numbering goes on
  // where it last ended.
  if (*n == 0) {
    if (source.known().HoldsFile(unnumbered) ||
        (other_known != nullptr && other_known->HoldsFile(unnumbered))) {
      *n = std::max(1, state.caches.number_hints.Start(unnumbered, epoch));
    } else {
      unnumbered_free = true;
    }
  }
  for (; *n <= kLastNumber; ++*n) {
    // Known to be free just above: not looked up a second time.
    if (unnumbered_free) {
      *name = unnumbered;
      unnumbered_free = false;
    } else {
      *n = FirstFreeForm(unnumbered, *n, source.known(), other_known, name);
      if (*n < 0) return false;
    }
    if (check == DiskCheck::kBoth && source.FileOnDisk(*name)) continue;
    if (check != DiskCheck::kNone && other != nullptr &&
        other->FileOnDisk(*name)) {
      continue;
    }
    // Only names that had to be numbered are remembered: a run of unique
    // names keeps no hint per file.
    if (*n > 0) state.caches.number_hints.Remember(unnumbered, *n, epoch);
    return true;
  }
  return false;
}

// True when old_name in SourceDir is a symbolic link of another user than
// the one who runs and root (which no copy or move follows). An entry the
// folder read as a file is no link: only the others are looked at.
bool ForeignLink(FileSteps& state, const LString<255>& old_name) {
  RunFolder& source = SourceFolder(state);
  if (source.known().LookupFound(old_name) == NameKind::kFile) return false;
  DosEnv& env = *state.run.env;
  FileInfo info;
  std::string text;
  if (env.GetEntryAt(source.handle(), old_name, &info, &text) != kDosOk ||
      text.empty()) {
    return false;
  }
  OpenRequest how;
  OpenReply reply;
  DosFile probe(env);
  if (probe.OpenAt(source.handle(), old_name, how, &reply) == kDosOk) {
    return false;
  }
  return reply.refusal == OpenRefusal::kForeignLink;
}

// The final name with clash handling: numbering (*n the form, and next
// the forms after it) or, in deletion mode, deleting the files in the way
// (TargetDir first, then SourceDir). The run's log is never deleted: its
// name fails as a rename onto a name in use does. A failure when no name
// is free.
StepOutcome SettleFinalName(FileSteps& state, const LString<255>& unnumbered,
                            int* n, FinalName* final) {
  const Settings& s = state.run.settings;
  const bool transfer = IsTransfer(s.TransferMode);
  if (s.CollisionMode == CollisionMode::kNumbering) {
    // A rename that never replaces checks the name it goes to: with a
    // move that is every folder, with a copy the source.
    const DiskCheck check = s.TransferMode == TransferMode::kCopy
                                ? DiskCheck::kTarget
                                : DiskCheck::kNone;
    final->next = [&state, unnumbered, n, check](LString<255>* name) {
      ++*n;
      return NextFreeName(state, unnumbered, n, name, check);
    };
    if (!NextFreeName(state, unnumbered, n, &final->name, check)) {
      return StepOutcome::Failed(kNoFreeNameText);
    }
    return {};
  }
  final->name = unnumbered;
  if (IsLogOrJournal(state.run, state.caches,
                     Concat<255>(state.run.SourceDir, unnumbered)) ||
      (transfer && IsLogOrJournal(state.run, state.caches,
                                  Concat<255>(s.TargetDir, unnumbered)))) {
    // The run's own log and journal are never deleted to make way: the
    // rename is refused as one onto a name in use is.
    return StepOutcome::CallFailed(kDosAccessDenied, "rename file");
  }
  if (transfer && !TargetFolder(state).SameAs(SourceFolder(state))) {
    if (RunStop stop = DeleteInTheWay(state, TargetFolder(state), unnumbered)) {
      return stop;
    }
  }
  return DeleteInTheWay(state, SourceFolder(state), unnumbered);
}

StepOutcome Rename(FileSteps& state, FileOutcome* outcome) {
  const SearchRec& entry = state.file.FoundEntry;
  const Settings& s = state.run.settings;
  state.file.NewName = DateCodedName(state.file.BaseName, entry, s.DateFormat,
                                     state.run.utf8_locale);

  LString<255> old_name = Concat<255>(state.file.BaseName, state.file.BaseExt);
  const LString<255> unnumbered =
      Concat<255>(state.file.NewName, state.file.NewExt);

  state.file.already_named = SameTextIgnoringCase(old_name, unnumbered);
  if (state.file.already_named) return {};
  if (!StampIsDate(entry.Time)) return StepOutcome::Failed(kInvalidStampText);
  const bool transfer = IsTransfer(s.TransferMode);
  // A transfer into the source directory itself renames the file, and
  // the copy or move is refused as one onto the file itself.
  const bool into_source =
      transfer && TargetFolder(state).SameAs(SourceFolder(state));

  if (transfer && !into_source && ForeignLink(state, old_name)) {
    return StepOutcome::Failed(kForeignLinkText);
  }
  if (StepOutcome left = LeftForWriters(state, entry, old_name); !left.done()) {
    return left;
  }

  int n = 0;
  FinalName final;
  if (StepOutcome settled = SettleFinalName(state, unnumbered, &n, &final);
      !settled.done()) {
    return settled;
  }
  if (s.TransferMode == TransferMode::kMove && !into_source) {
    return MoveFile(state, old_name, &final, outcome);
  }
  if (StepOutcome renamed = RenameInSource(state, old_name, &final);
      !renamed.done()) {
    return renamed;
  }
  outcome->renamed_to = PathIn(SourceFolder(state), final.name).str();
  if (!transfer) return {};
  if (into_source) return StepOutcome::Failed(kSameFileText);
  return CopyRenamed(state, final.name, outcome);
}

}  // namespace

FileOutcome RenameFile(const RunContext& run, RunCaches& caches,
                       FileRecord& file) {
  FileSteps state{run, caches, file};
  FileOutcome outcome;
  outcome.result = Rename(state, &outcome);
  return outcome;
}

bool FindFreeName(const RunContext& run, RunCaches& caches,
                  LString<255>* final_name) {
  FileRecord file;
  FileSteps state{run, caches, file};
  const LString<255> unnumbered = *final_name;
  int n = 0;
  return NextFreeName(state, unnumbered, &n, final_name, DiskCheck::kBoth);
}

}  // namespace daytag
