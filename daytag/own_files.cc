#include "daytag/own_files.h"

namespace daytag {

bool IsLogFile(RunContext& run, std::string_view path, const FileId* id) {
  const DefaultsBlock& s = run.settings;
  OwnFiles& own = run.own;
  if (s.LogMode == 'N' || s.LogFileName.empty()) return false;
  if (!own.LogIdKnown) {
    own.LogIdKnown =
        run.env->GetFileId(s.LogFileName.view(), &own.LogId) == kDosOk;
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
  if (!run.own.JournalIdKnown) return false;
  if (id != nullptr && !(*id == FileId())) return *id == run.own.JournalId;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk &&
         found == run.own.JournalId;
}

}  // namespace daytag
