// The run's own files, the log and the journal, known by identity (device
// and inode, whatever the text of a path): the run never renames them and
// never deletes them to make way.
#ifndef DAYTAG_DAYTAG_CORE_LOG_JOURNAL_IDS_H_
#define DAYTAG_DAYTAG_CORE_LOG_JOURNAL_IDS_H_

#include <string_view>

#include "daytag/core/run_context.h"
#include "host/dos_env.h"

namespace daytag {

// True when a log file is set and path names that very file. Reads run's
// settings; reads and keeps caches.file_ids's log identity once it can be read
// (a log that does not exist yet is made by the run, which the search never
// hands over). id, when given and known (not 0, 0), is path's identity as the
// search found it, which spares asking for it again.
bool IsLogFile(const RunContext& run, RunCaches& caches, std::string_view path,
               const FileId* id = nullptr);

// True when a log file is set and id is its identity as the host tells it
// now, asked by its name in log_folder where that is open, else by its
// path; nothing is kept (the run's caches learn the log's identity only
// when a file of the run is asked about).
bool IsLogIdentity(DosEnv& env, const Settings& settings,
                   const OwnFolder& log_folder, const FileId& id);

// True when the run has a journal and path names it (run's journal
// identity, set when the journal opened). id, when given and known, is
// path's identity as the search found it: then the path is not asked.
bool IsJournalFile(const RunContext& run, std::string_view path,
                   const FileId* id = nullptr);

// The run's log or journal.
inline bool IsLogOrJournal(const RunContext& run, RunCaches& caches,
                           std::string_view path) {
  return IsLogFile(run, caches, path) || IsJournalFile(run, path);
}

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_LOG_JOURNAL_IDS_H_
