#include "daytag/core/log_journal_ids.h"

namespace daytag {
namespace {

// The log's identity, asked by its name in log_folder where that is open,
// else by its path. False when it cannot be read.
bool ReadLogId(DosEnv& env, const Settings& s, const OwnFolder& log_folder,
               FileId* id) {
  return (log_folder.is_open()
              ? env.GetFileIdAt(log_folder.handle(), log_folder.name(), id)
              : env.GetFileId(s.LogFileName.view(), id)) == kDosOk;
}

}  // namespace

bool IsLogFile(const RunContext& run, RunCaches& caches, std::string_view path,
               const FileId* id) {
  const Settings& s = run.settings;
  RunFileIds& ids = caches.file_ids;
  if (s.LogMode == LogMode::kNone || s.LogFileName.empty()) return false;
  if (!ids.log_id_known) {
    ids.log_id_known = ReadLogId(*run.env, s, caches.log_folder, &ids.log_id);
    // A log that does not exist yet is created by the run, and the search
    // never hands over what the run creates.
    if (!ids.log_id_known) return false;
  }
  if (id != nullptr && !(*id == FileId())) return *id == ids.log_id;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == ids.log_id;
}

bool IsLogIdentity(DosEnv& env, const Settings& s, const OwnFolder& log_folder,
                   const FileId& id) {
  if (s.LogMode == LogMode::kNone || s.LogFileName.empty()) return false;
  FileId log;
  return ReadLogId(env, s, log_folder, &log) && log == id;
}

bool IsJournalFile(const RunContext& run, std::string_view path,
                   const FileId* id) {
  if (!run.journal_id_known) return false;
  if (id != nullptr && !(*id == FileId())) return *id == run.journal_id;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == run.journal_id;
}

}  // namespace daytag
