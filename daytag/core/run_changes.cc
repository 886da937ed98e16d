#include "daytag/core/run_changes.h"

#include <string>

namespace daytag {
namespace {

bool KeepsLogFile(const RunContext& run) {
  return run.settings.LogMode != LogMode::kNone &&
         !run.settings.LogFileName.empty();
}

}  // namespace

// the paths of a change, in the order of the journal line
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
RunStop NoteChange(const RunContext& run, ChangeKind kind,
                   std::string_view from, std::string_view to,
                   const FactsOf& facts, const FileId* known) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  if (run.recorder == nullptr) return {};
  // One change for every call of the thread: its paths' room serves the
  // next (a recorder that keeps a change keeps a copy).
  thread_local Change change;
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
    FileInfo read;
    std::string link;
    const FileInfo* info = facts.info;
    if (info == nullptr && facts.dir != kNoDir &&
        run.env->GetEntryAt(facts.dir, facts.name, &read, &link) == kDosOk) {
      info = &read;
    }
    if (info != nullptr) {
      TakeChangeFacts(*info, &change);
    } else if (kind == ChangeKind::kRename && known != nullptr &&
               !(*known == FileId())) {
      change.id = *known;
      change.has_id = true;
    }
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
  if (!IdAfterRename(*run.env, d, name, id) || run.recorder == nullptr) {
    return {};
  }
  return run.recorder->Renumbered(path, *id);
}

void WithdrawChange(const RunContext& run) {
  if (run.recorder != nullptr) run.recorder->Retract();
}

void KnowRunMade(const RunContext& run, RunCaches& caches, DosDir dir,
                 std::string_view name, const FileId* known) {
  if (!KeepsLogFile(run)) return;
  FileId id;
  if (known != nullptr && !(*known == FileId())) {
    id = *known;
  } else if (run.env->GetFileIdAt(dir, name, &id) != kDosOk) {
    return;
  }
  caches.file_ids.made.Add(id);
}

void ForgetRunMade(const RunContext& run, RunCaches& caches, DosDir dir,
                   std::string_view name) {
  FileId id;
  if (KeepsLogFile(run) && run.env->GetFileIdAt(dir, name, &id) == kDosOk) {
    caches.file_ids.made.Erase(id);
  }
}

DosCode DeleteIfStill(DosEnv& env, DosDir dir, std::string_view name,
                      const FileId& id) {
  FileInfo now;
  std::string link;
  if (env.GetEntryAt(dir, name, &now, &link) != kDosOk || !(now.id == id)) {
    return kDosFileNotFound;
  }
  return env.DeleteAt(dir, name);
}

void RemoveRunCopy(const RunContext& run, RunCaches& caches, DosDir dir,
                   std::string_view name, const FileId& id) {
  if (KeepsLogFile(run)) caches.file_ids.made.Erase(id);
  FileInfo now;
  std::string link;
  if (run.env->GetEntryAt(dir, name, &now, &link) != kDosOk ||
      !(now.id == id)) {
    return;
  }
  if (now.attr & kAttrReadOnly) {
    run.env->SetAttrAt(dir, name, kAttrArchive).IgnoreError();
  }
  run.env->DeleteAt(dir, name).IgnoreError();
}

}  // namespace daytag
