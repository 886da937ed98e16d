#include "daytag/core/own_files.h"

namespace daytag {

bool IsLogFile(const RunContext& run, RunCaches& caches, std::string_view path,
               const FileId* id) {
  const Settings& s = run.settings;
  OwnFiles& own = caches.own;
  if (s.LogMode == LogMode::kNone || s.LogFileName.empty()) return false;
  if (!own.log_id_known) {
    // By its name in its folder where the run opened that.
    const OwnFolder& folder = caches.log_folder;
    own.log_id_known =
        (folder.is_open()
             ? run.env->GetFileIdAt(folder.handle(), folder.name(), &own.log_id)
             : run.env->GetFileId(s.LogFileName.view(), &own.log_id)) == kDosOk;
    // A log that does not exist yet is created by the run, and the search
    // never hands over what the run creates.
    if (!own.log_id_known) return false;
  }
  if (id != nullptr && !(*id == FileId())) return *id == own.log_id;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == own.log_id;
}

bool IsJournalFile(const RunContext& run, std::string_view path,
                   const FileId* id) {
  if (!run.journal_id_known) return false;
  if (id != nullptr && !(*id == FileId())) return *id == run.journal_id;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == run.journal_id;
}

}  // namespace daytag
