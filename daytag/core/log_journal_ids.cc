#include "daytag/core/log_journal_ids.h"

namespace daytag {

bool IsLogFile(const RunContext& run, RunCaches& caches, std::string_view path,
               const FileId* id) {
  const Settings& s = run.settings;
  RunFileIds& ids = caches.file_ids;
  if (s.LogMode == LogMode::kNone || s.LogFileName.empty()) return false;
  if (!ids.LogIdKnown) {
    // By its name in its folder where the run opened that.
    const OwnFolder& folder = caches.log_folder;
    ids.LogIdKnown =
        (folder.is_open()
             ? run.env->GetFileIdAt(folder.handle(), folder.name(), &ids.LogId)
             : run.env->GetFileId(s.LogFileName.view(), &ids.LogId)) == kDosOk;
    // A log that does not exist yet is created by the run, and the search
    // never hands over what the run creates.
    if (!ids.LogIdKnown) return false;
  }
  if (id != nullptr && !(*id == FileId())) return *id == ids.LogId;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == ids.LogId;
}

bool IsJournalFile(const RunContext& run, std::string_view path,
                   const FileId* id) {
  if (!run.JournalIdKnown) return false;
  if (id != nullptr && !(*id == FileId())) return *id == run.JournalId;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == run.JournalId;
}

}  // namespace daytag
