#include "daytag/core/own_files.h"

namespace daytag {

bool IsLogFile(const RunContext& run, RunCaches& caches, std::string_view path,
               const FileId* id) {
  const Settings& s = run.settings;
  OwnFiles& own = caches.own;
  if (s.LogMode == LogMode::kNone || s.LogFileName.empty()) return false;
  if (!own.LogIdKnown) {
    // By its name in its folder where the run opened that.
    const OwnFolder& folder = caches.log_folder;
    own.LogIdKnown =
        (folder.is_open()
             ? run.env->GetFileIdAt(folder.handle(), folder.name(), &own.LogId)
             : run.env->GetFileId(s.LogFileName.view(), &own.LogId)) == kDosOk;
    // A log that does not exist yet is created by the run, and the search
    // never hands over what the run creates.
    if (!own.LogIdKnown) return false;
  }
  if (id != nullptr && !(*id == FileId())) return *id == own.LogId;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == own.LogId;
}

bool IsJournalFile(const RunContext& run, std::string_view path,
                   const FileId* id) {
  if (!run.JournalIdKnown) return false;
  if (id != nullptr && !(*id == FileId())) return *id == run.JournalId;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == run.JournalId;
}

}  // namespace daytag
