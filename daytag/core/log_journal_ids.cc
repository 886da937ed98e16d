#include "daytag/core/log_journal_ids.h"

namespace daytag {

bool IsLogFile(const RunContext& run, RunCaches& caches, std::string_view path,
               const FileId* id) {
  const Settings& s = run.settings;
  RunFileIds& ids = caches.file_ids;
  if (s.LogMode == LogMode::kNone || s.LogFileName.empty()) return false;
  if (!ids.log_id_known) {
    // By its name in its folder where the run opened that.
    const OwnFolder& folder = caches.log_folder;
    ids.log_id_known =
        (folder.is_open()
             ? run.env->GetFileIdAt(folder.handle(), folder.name(), &ids.log_id)
             : run.env->GetFileId(s.LogFileName.view(), &ids.log_id)) == kDosOk;
    // A log that does not exist yet is created by the run, and the search
    // never hands over what the run creates.
    if (!ids.log_id_known) return false;
  }
  if (id != nullptr && !(*id == FileId())) return *id == ids.log_id;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == ids.log_id;
}

bool IsJournalFile(const RunContext& run, std::string_view path,
                   const FileId* id) {
  if (!run.journal_id_known) return false;
  if (id != nullptr && !(*id == FileId())) return *id == run.journal_id;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == run.journal_id;
}

}  // namespace daytag
