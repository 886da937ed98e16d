#include "daytag/transfer/transfer.h"

#include <string>

#include "daytag/core/error_text.h"
#include "daytag/core/run_changes.h"
#include "daytag/transfer/copy_engine.h"
#include "daytag/transfer/private_names.h"
#include "daytag/transfer/writers.h"
#include "host/dos_file.h"

namespace daytag {
namespace {

// Only a regular file is copied or moved: a FIFO, socket or device is
// never opened (a FIFO would hold the run and every signal), and a link
// that leads nowhere is refused with the code of the look at what it
// names. The code of the refusal for such an entry name in the source, 0
// for a file to copy (the search's attribute word tells; only the entries
// it calls special are asked again).
DosCode RefusedAsSpecial(FileSteps& state, std::string_view name) {
  if (!IsSpecialFile(state.file.FoundEntry.Attr)) return kDosOk;
  std::uint8_t attr = 0;
  const DosCode code =
      state.run.env->GetAttrAt(SourceFolder(state).handle(), name, &attr);
  if (code != kDosOk) return code;
  return IsSpecialFile(attr) ? kDosAccessDenied : kDosOk;
}

// A move that cannot copy its file (a FIFO, a source that does not open):
// the file is renamed in the source as before any copy, and error is the
// outcome, unless the rename itself fails.
StepOutcome RenameWithError(FileSteps& state, std::string_view old_name,
                            FinalName* final, StepOutcome error,
                            FileOutcome* outcome) {
  StepOutcome renamed = RenameInSource(state, old_name, final);
  if (!renamed.done()) return renamed;
  outcome->renamed_to = PathIn(SourceFolder(state), final->name).str();
  return error;
}

// The failure of a copy that could not take its place in the target.
StepOutcome NoDestination() {
  return StepOutcome::Failed(CopyErrorText(CopyOutcome::kOpenDest));
}

// The source of a failed move (the file id) goes back from hidden under
// final->name in the source (numbered when taken); renamed_to tells where.
// Another file under hidden is left alone.
void PutSourceBack(FileSteps& state, const std::string& hidden,
                   const FileId& id, const FinalName& final,
                   FileOutcome* outcome) {
  DosEnv& env = *state.run.env;
  RunFolder& source = SourceFolder(state);
  FileInfo now;
  std::string link;
  LString<255> back;
  if (env.GetEntryAt(source.handle(), hidden, &now, &link) == kDosOk &&
      now.id == id &&
      PutBack(env, source.handle(), hidden, final.name.view(), &back)) {
    source.known().Add(back, NameKind::kFile);
    outcome->renamed_to = PathIn(source, back).str();
  }
}

// A move of the symbolic link old_name across file systems, as mv makes
// it: the same link (the same text) in the target, then the source link
// removed while it is still that link; what it points to is never copied.
StepOutcome MoveLinkAcross(FileSteps& state, std::string_view old_name,
                           const FileInfo& link, const std::string& text,
                           FinalName* final, FileOutcome* outcome) {
  DosEnv& env = *state.run.env;
  RunFolder& source = SourceFolder(state);
  RunFolder& target = TargetFolder(state);
  int lines = 0;
  for (;;) {
    DosCode code = env.MakeLinkAt(text, target.handle(), final->name);
    if (code == kDosOk) break;
    if (!TakeNextForm(code, target, final)) return NoDestination();
  }
  if (RunStop stop =
          NoteMove(state, old_name, final->name,
                   {target.handle(), final->name, nullptr}, &lines)) {
    env.DeleteAt(target.handle(), final->name).IgnoreError();
    return stop;
  }
  FileInfo now;
  std::string now_text;
  const bool same =
      env.GetEntryAt(source.handle(), old_name, &now, &now_text) == kDosOk &&
      now.id == link.id && now_text == text;
  const DosCode code =
      same ? env.DeleteAt(source.handle(), old_name) : kDosFileNotFound;
  if (code != kDosOk) {
    WithdrawLines(state, lines);
    env.DeleteAt(target.handle(), final->name).IgnoreError();
    if (same) {
      return RunStop(code,
                     "TransferFile deleting " + PathIn(source, old_name).str());
    }
    return StepOutcome::Failed(kSourceChangedText);
  }
  source.known().RemoveFound(old_name);
  target.known().Add(final->name, NameKind::kOther);
  outcome->transferred_to = PathIn(target, final->name).str();
  return {};
}

// A move across file systems from the old name: the file opened and
// locked (a lock another process holds leaves it for a later run), its
// old name turned into its private name (the move's first change), then
// FinishMove.
StepOutcome MoveAcross(FileSteps& state, const LString<255>& old_name,
                       FinalName* final, FileOutcome* outcome) {
  DosEnv& env = *state.run.env;
  RunFolder& source = SourceFolder(state);
  if (source.known().LookupFound(old_name) != NameKind::kFile) {
    FileInfo link;
    std::string text;
    if (env.GetEntryAt(source.handle(), old_name, &link, &text) == kDosOk &&
        !text.empty()) {
      return MoveLinkAcross(state, old_name, link, text, final, outcome);
    }
  }
  // The copy would miss what a writer the host cannot see adds later.
  if (StepOutcome left = LeftForUnseenWriters(state); !left.done()) {
    return left;
  }
  OpenRequest how;
  OpenReply reply;
  DosFile src(env);
  if (src.OpenAt(source.handle(), old_name, how, &reply) != kDosOk) {
    if (reply.refusal == OpenRefusal::kForeignLink) {
      return StepOutcome::Failed(kForeignLinkText);
    }
    return RenameWithError(
        state, old_name, final,
        StepOutcome::Failed(CopyErrorText(CopyOutcome::kOpenSource)), outcome);
  }
  const DosHandle h = src.get();
  FileId id = state.file.FoundEntry.id;
  if (env.TryLock(h) != kDosOk ||
      (id.ino == 0 && env.GetHandleId(h, &id) != kDosOk)) {
    return LeftOpenForWriting();  // another process locks it
  }
  const std::string hidden = PrivateName(final->name.view(), id.ino);
  // The rename line is written before the first change; the move line
  // follows once the copy stands, with its facts.
  if (RunStop stop = NoteChange(
          state.run, ChangeKind::kRename, PathIn(source, old_name),
          PathIn(source, final->name), {source.handle(), old_name, nullptr},
          &state.file.FoundEntry.id)) {
    return stop;
  }
  const DosCode code =
      env.RenameAt(source.handle(), old_name, source.handle(), hidden);
  if (code != kDosOk) {
    WithdrawChange(state.run);
    return StepOutcome::CallFailed(code, "rename file");
  }
  source.known().RemoveFound(old_name);
  if (RunStop stop =
          NoteRenamed(state.run, source.handle(), hidden,
                      PathIn(source, final->name), &state.file.FoundEntry.id)) {
    return stop;
  }
  // The old name is gone on disk before the copy takes the final name: a
  // power cut never brings back both.
  env.SyncFolder(source.handle()).IgnoreError();
  return FinishMove(state, src.get(), hidden, old_name, final, outcome);
}

// A copy under the private name in the target, synced, locked while it is
// written, and renamed into place. The copy's line (kind, from) is written
// once it stands, before it takes its name; a name another run took
// meanwhile gives the next form of final, and old_name's lines are
// written again for it. *copy keeps the copy open (its lock) and *id its
// identity; after a failure the private copy is gone.
struct PlacedCopy {
  // The open copy's identity, asked once where a step needs it.
  const FileId& Identity(DosEnv& env) {
    if (id == FileId()) env.GetHandleId(file.get(), &id).IgnoreError();
    return id;
  }
  DosFile file;
  FileId id;
  FileInfo copied;  // the source's facts as the copy read them
  int lines = 0;    // the journal lines written for it
};
StepOutcome CopyIntoPlace(FileSteps& state, DosHandle source, std::uint64_t ino,
                          std::string_view old_name, bool move,
                          FinalName* final, PlacedCopy* placed) {
  DosEnv& env = *state.run.env;
  RunFolder& target = TargetFolder(state);
  const std::string priv = PrivateName(final->name.view(), ino);
  char buffer[kCopyBufferSize];
  CopyJob job;
  job.source = source;
  job.folder = target.handle();
  job.name = priv;
  job.sync_to_disk = true;
  job.lock = true;
  CopyOutcome copied = CopyOpenFile(env, job, buffer, sizeof buffer,
                                    &placed->file, &placed->copied);
  if (copied != CopyOutcome::kOk) {
    return StepOutcome::Failed(CopyErrorText(copied));
  }
  auto remove_copy = [&] {
    RemoveRunCopy(state.run, state.caches, target.handle(), priv,
                  placed->Identity(env));
    placed->file.Close().IgnoreError();
  };
  const FactsOf facts{target.handle(), priv, nullptr};
  bool written_again = false;
  for (bool numbered = false;; numbered = true) {
    RunStop stop;
    if (move) {
      stop = NoteMove(state, numbered ? old_name : std::string_view(),
                      final->name, facts, &placed->lines);
    } else {
      stop = NoteChange(state.run, ChangeKind::kCopy,
                        PathIn(SourceFolder(state), final->name),
                        PathIn(target, final->name), facts);
      placed->lines = stop ? 0 : 1;
    }
    if (stop) {
      remove_copy();
      return stop;
    }
    const DosCode code =
        env.RenameAt(target.handle(), priv, target.handle(), final->name);
    if (code == kDosOk) {
      // The copy stands: a journal that cannot take its id line stops the
      // run at its next line, and an undo leaves the copy as another file.
      static_cast<void>(NoteRenamed(state.run, target.handle(), final->name,
                                    PathIn(target, final->name), &placed->id));
      break;
    }
    WithdrawLines(state, placed->lines);
    placed->lines = 0;
    // The rename line of the name taken goes too; the next form's is
    // written with its move line.
    if (move && !numbered && !old_name.empty()) WithdrawChange(state.run);
    // Another run removed the copy as a killed run's in the moment
    // between its creation and its lock: it is written once more.
    if (code == kDosFileNotFound && !written_again) {
      written_again = true;
      placed->file.Close().IgnoreError();
      placed->id = FileId();
      copied = env.Seek(source, 0) == kDosOk
                   ? CopyOpenFile(env, job, buffer, sizeof buffer,
                                  &placed->file, &placed->copied)
                   : CopyOutcome::kRead;
      if (copied == CopyOutcome::kOk) continue;
      return StepOutcome::Failed(CopyErrorText(copied));
    }
    if (!TakeNextForm(code, target, final)) {
      remove_copy();
      return NoDestination();
    }
  }
  target.known().Add(final->name, NameKind::kFile);
  KnowRunMade(state.run, state.caches, target.handle(), final->name);
  return {};
}

}  // namespace

StepOutcome FinishMove(FileSteps& state, DosHandle source,
                       const std::string& hidden, std::string_view old_name,
                       FinalName* final, FileOutcome* outcome) {
  DosEnv& env = *state.run.env;
  RunFolder& from = SourceFolder(state);
  RunFolder& target = TargetFolder(state);
  PlacedCopy placed{DosFile(env), {}, {}, 0};
  FileId source_id;
  env.GetHandleId(source, &source_id).IgnoreError();
  StepOutcome copied = CopyIntoPlace(state, source, source_id.ino, old_name,
                                     /*move=*/true, final, &placed);
  if (!copied.done()) {
    PutSourceBack(state, hidden, source_id, *final, outcome);
    return copied;
  }
  placed.Identity(env);  // for its removal, once it is closed
  // The copy's name is on disk before its source goes.
  const bool synced = env.SyncFolder(target.handle()) == kDosOk;
  const bool closed = placed.file.Close() == kDosOk;
  const LString<255> final_path = PathIn(target, final->name);
  auto undo_copy = [&] {
    WithdrawLines(state, 1);  // the move line: the source stays
    RemoveRunCopy(state.run, state.caches, target.handle(), final->name,
                  placed.id);
    target.known().Remove(final->name);
    PutSourceBack(state, hidden, source_id, *final, outcome);
  };
  if (!synced || !closed) {
    undo_copy();
    return StepOutcome::Failed(
        CopyErrorText(synced ? CopyOutcome::kClose : CopyOutcome::kWrite));
  }
  // The source goes only while its private name still stands for the very
  // file that was copied, unchanged since (the rename set its change
  // time; size and modification time still tell a write).
  // Where the rename to the private name gave the file a new inode number,
  // the check takes the one it has now.
  FileInfo copied_facts = placed.copied;
  IdAfterRename(env, from.handle(), hidden, &copied_facts.id);
  FileInfo now;
  std::string link;
  if (env.GetEntryAt(from.handle(), hidden, &now, &link) != kDosOk ||
      !link.empty() || !SourceUnchanged(copied_facts, now, /*renamed=*/true)) {
    undo_copy();
    return StepOutcome::Failed(kSourceChangedText);
  }
  if (DosCode code = env.DeleteAt(from.handle(), hidden)) {
    // A deletion DOS refuses (a read-only file) stops the run; the packet
    // stays whole in the source only.
    undo_copy();
    return RunStop(code,
                   "TransferFile deleting " + PathIn(from, final->name).str());
  }
  state.caches.file_ids.made.Erase(placed.copied.id);
  outcome->transferred_to = final_path.str();
  return {};
}

StepOutcome MoveFile(FileSteps& state, const LString<255>& old_name,
                     FinalName* final, FileOutcome* outcome) {
  RunFolder& source = SourceFolder(state);
  RunFolder& target = TargetFolder(state);
  // A directory in the source that bears the name refuses it, as it
  // refuses a rename there.
  if (source.known().Lookup(final->name) == NameKind::kDirectory) {
    return RenameWithError(state, old_name, final, NoDestination(), outcome);
  }
  if (const DosCode refused = RefusedAsSpecial(state, old_name)) {
    return RenameWithError(state, old_name, final,
                           StepOutcome::CallFailed(refused, "copy file"),
                           outcome);
  }
  if (!source.OtherDeviceThan(target)) {
    StepOutcome moved = MoveByRename(state, old_name, old_name, final);
    if (moved.done()) {
      outcome->renamed_to = PathIn(source, final->name).str();
      outcome->transferred_to = PathIn(target, final->name).str();
    }
    if (!moved.failed()) return moved;
    const DosCode code = moved.code();
    // Gone meanwhile: nothing changed.
    if (code == kDosFileNotFound || code == kDosPathNotFound) return moved;
    // A name taken with no next form (deletion mode): the file is renamed
    // and its move refused, as a copy onto that name is.
    if (code == kDosAccessDenied && target.FileOnDisk(final->name)) {
      return RenameWithError(state, old_name, final, NoDestination(), outcome);
    }
    // Across file systems after all (17), or a refusal the copy names.
  }
  return MoveAcross(state, old_name, final, outcome);
}

StepOutcome FinishKilledMove(FileSteps& state, DosHandle source,
                             const std::string& hidden, FinalName* final,
                             FileOutcome* outcome) {
  if (!SourceFolder(state).OtherDeviceThan(TargetFolder(state))) {
    StepOutcome moved = MoveByRename(state, hidden, {}, final);
    if (moved.done()) {
      outcome->transferred_to = PathIn(TargetFolder(state), final->name).str();
    }
    if (!moved.failed()) return moved;
  }
  return FinishMove(state, source, hidden, {}, final, outcome);
}

StepOutcome CopyRenamed(FileSteps& state, const LString<255>& name,
                        FileOutcome* outcome) {
  DosEnv& env = *state.run.env;
  RunFolder& source = SourceFolder(state);
  if (const DosCode refused = RefusedAsSpecial(state, name)) {
    return StepOutcome::CallFailed(refused, "copy file");
  }
  OpenRequest how;
  OpenReply reply;
  DosFile src(env);
  if (src.OpenAt(source.handle(), name, how, &reply) != kDosOk) {
    return StepOutcome::Failed(reply.refusal == OpenRefusal::kForeignLink
                                   ? kForeignLinkText
                                   : CopyErrorText(CopyOutcome::kOpenSource));
  }
  const DosHandle h = src.get();
  FileId id = state.file.FoundEntry.id;
  if (id.ino == 0 && env.GetHandleId(h, &id) != kDosOk) id = FileId();
  FinalName final{name, nullptr};
  PlacedCopy placed{DosFile(env), {}, {}, 0};
  StepOutcome copied =
      CopyIntoPlace(state, h, id.ino, {}, /*move=*/false, &final, &placed);
  if (!copied.done()) return copied;
  // The copy stands under its name; one whose close fails stays there.
  if (placed.file.Close() != kDosOk) {
    return StepOutcome::Failed(CopyErrorText(CopyOutcome::kClose));
  }
  outcome->transferred_to = PathIn(TargetFolder(state), name).str();
  return {};
}

}  // namespace daytag
