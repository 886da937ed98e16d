#include "daytag/core/own_files.h"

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
  OwnFiles& own = caches.own;
  if (s.LogMode == LogMode::kNone || s.LogFileName.empty()) return false;
  if (!own.LogIdKnown) {
    own.LogIdKnown = ReadLogId(*run.env, s, caches.log_folder, &own.LogId);
    // A log that does not exist yet is created by the run, and the search
    // never hands over what the run creates.
    if (!own.LogIdKnown) return false;
  }
  if (id != nullptr && !(*id == FileId())) return *id == own.LogId;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == own.LogId;
}

bool IsLogIdentity(DosEnv& env, const Settings& s, const OwnFolder& log_folder,
                   const FileId& id) {
  if (s.LogMode == LogMode::kNone || s.LogFileName.empty()) return false;
  FileId log;
  return ReadLogId(env, s, log_folder, &log) && log == id;
}

bool IsJournalFile(const RunContext& run, std::string_view path,
                   const FileId* id) {
  if (!run.JournalIdKnown) return false;
  if (id != nullptr && !(*id == FileId())) return *id == run.JournalId;
  FileId found;
  return run.env->GetFileId(path, &found) == kDosOk && found == run.JournalId;
}

}  // namespace daytag
