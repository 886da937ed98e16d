/*
 * Keeps the run's recorder and its set of own files in step with what happens on disk. A change is
 * noted first and withdrawn if it falls through; a rename that altered the file's id is passed on
 * afterwards. Without a recorder the notes do nothing, and without a log file no own files are
 * remembered. Moving a link ties these together: new link, note, second look at the source, then
 * its removal.
 */
#include "daytag/run_changes.h"

#include <string>

#include "daytag/copy_engine.h"

namespace daytag {
namespace {

bool KeepsLogFile(const RunContext& run) {
  return run.settings.LogMode != 'N' && !run.settings.LogFileName.empty();
}

}  // namespace

// the paths of a change, in the order of the journal line
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
RunStop NoteChange(const RunContext& run, ChangeKind kind,
                   std::string_view from, std::string_view to,
                   std::string_view facts_of) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  if (run.recorder == nullptr) return {};
  // One change for every call of the thread: its paths' room serves the
  // next (a recorder that keeps a change keeps a copy).
  thread_local Change change;
  // The object still holds the last call's values, so each field is set again; a stale has_facts
  // or id would otherwise pass to this change.
  change.kind = kind;
  change.from.assign(from);
  change.to.assign(to);
  change.size = 0;
  change.time = FileTime();
  change.id = FileId();
  change.has_id = false;
  change.has_facts = false;
  change.born_known = false;
  if (run.recorder->WantsFacts()) {
    ReadChangeFacts(*run.env, facts_of, &change).IgnoreError();
  }
  return run.recorder->Record(change);
}

bool IdAfterRename(DosEnv& env, DosDir d, std::string_view name, FileId* id) {
  if (env.RenameKeepsId(d)) return false;
  // The entry itself, as the journal's lines record it (a link's own).
  FileInfo now;
  std::string target;
  if (env.GetEntryAt(d, name, &now, &target) != kDosOk || now.id == *id) {
    return false;
  }
  *id = now.id;
  return true;
}

// the folder and name renamed to, then the path of the journal's line
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
RunStop NoteRenamed(const RunContext& run, DosDir d, std::string_view name,
                    std::string_view path, FileId* id) {
  // IdAfterRename stands first so that *id is brought up to date even when there is no recorder to
  // tell.
  if (!IdAfterRename(*run.env, d, name, id) || run.recorder == nullptr) {
    return {};
  }
  return run.recorder->Renumbered(path, *id);
}

void WithdrawChange(const RunContext& run) {
  if (run.recorder != nullptr) run.recorder->Retract();
}

void KnowRunMade(const RunContext& run, RunCaches& caches,
                 std::string_view path, const FileId* known) {
  if (!KeepsLogFile(run)) return;
  FileId id;
  // An all-zero id means the identity is not known, so the file system is asked instead.
  if (known != nullptr && !(*known == FileId())) {
    id = *known;
  } else if (run.env->GetFileId(path, &id) != kDosOk) {
    return;
  }
  caches.own.Made.Add(id);
}

void ForgetRunMade(const RunContext& run, RunCaches& caches,
                   std::string_view path) {
  FileId id;
  if (KeepsLogFile(run) && run.env->GetFileId(path, &id) == kDosOk) {
    caches.own.Made.Erase(id);
  }
}

void RemoveRunCopy(const RunContext& run, RunCaches& caches,
                   std::string_view destination) {
  // Comes before the delete, since the id is looked up by path and the path is about to go.
  ForgetRunMade(run, caches, destination);
  // Setting the archive attribute alone drops read-only, which could make the delete fail.
  run.env->SetAttr(destination, kAttrArchive).IgnoreError();
  run.env->Delete(destination).IgnoreError();
}

RunStop MoveLink(const RunContext& run, RunCaches& caches,
                 std::string_view source, std::string_view destination,
                 LinkMove* result) {
  DosEnv& env = *run.env;
  std::string target;
  FileInfo link;
  *result = LinkMove();
  if (env.GetEntry(source, &link, &target) != kDosOk || target.empty()) {
    return {};
  }
  result->link = true;
  if (env.MakeLink(target, destination) != kDosOk) {
    result->error = CopyErrorText(CopyOutcome::kOpenDest);
    return {};
  }
  // The facts are read from the new link, so it has to exist before the note; the source is still
  // untouched here.
  if (RunStop stop = NoteChange(run, ChangeKind::kMove, source, destination,
                                destination)) {
    env.Delete(destination).IgnoreError();
    return stop;
  }
  std::string now_target;
  FileInfo now;
  // Looks at the source again just before removing it: another id or another link text means it
  // was replaced meanwhile, and it is left alone.
  if (env.GetEntry(source, &now, &now_target) != kDosOk ||
      !(now.id == link.id) || now_target != target) {
    WithdrawChange(run);
    RemoveRunCopy(run, caches, destination);
    result->error = kSourceChangedText;
    return {};
  }
  if (DosCode code = env.Delete(source)) {
    // Both links now exist, so the move's line is taken back and a copy noted in its place.
    WithdrawChange(run);
    if (RunStop stop = NoteChange(run, ChangeKind::kCopy, source, destination,
                                  destination)) {
      return stop;
    }
    return {code, "TransferFile deleting " + std::string(source)};
  }
  result->moved = true;
  return {};
}

}  // namespace daytag
