// The journal of a run (--journal=FILE): opened before the run's first
// change with its block's header (the time, the folders, the words), told
// every change before it is made, closed at the end. A dry run opens it on
// its own host, where it only takes its name as the run would.
#ifndef DAYTAG_DAYTAG_RUN_RUN_JOURNAL_H_
#define DAYTAG_DAYTAG_RUN_RUN_JOURNAL_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"
#include "daytag/core/change_recorder.h"
#include "daytag/core/run_folder.h"
#include "daytag/core/run_stop.h"
#include "daytag/records/journal_writer.h"
#include "host/console.h"
#include "host/dos_env.h"

namespace daytag {

// What the journal needs to know of its run.
struct JournalRun {
  const Settings* settings;     // the run settings
  std::string_view source_dir;  // the FileSpec's folder ("" current)
  const OwnFolder* log_folder;  // the log's folder, as the run opened it
  bool watch = false;           // --watch
  const std::vector<std::string>* words;  // the command line, for the header
};

class RunJournal {
 public:
  // path: --journal's FILE ("" for none). host: the steps' host (for a dry
  // run the preview's); disk: the real one, which tells the working folder
  // and the time and, but in a dry run, takes the journal.
  RunJournal(std::string path, bool dry_run, DosEnv* host, DosEnv* disk);
  ~RunJournal() { Abandon(); }
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Opens the journal (nothing without one) by its name in its folder,
  // opened first by the host's walk, and writes its block's header. No
  // stop; Told after the console line when the journal or its folder
  // cannot be opened, or a signal that came while another run held it.
  [[nodiscard]] RunStop Open(Console& console, const JournalRun& run);
  // The journal's identity once it opened; false before or without one.
  bool Identity(FileId* id) const;
  // Told every change before it is made; nullptr without a journal and in
  // a dry run (whose changes stay in its list).
  ChangeRecorder* recorder() { return recorder_.get(); }
  // The journal's folder on the host it was opened on (kNoDir without).
  DosDir folder() const { return folder_.handle(); }
  // At the end of the run: the journal is closed; the stop of a failed
  // close.
  [[nodiscard]] RunStop Close();
  // After a stop: what Close does, a failure unnoticed (the stop ends the
  // run anyway).
  void Abandon() { CloseFile().IgnoreError(); }

 private:
  // Closes the folder and the journal, once: the journal's close code.
  DosCode CloseFile();
  // The host the journal opens on.
  DosEnv& host() { return dry_run_ ? *host_ : *disk_; }

  const std::string path_;
  const bool dry_run_;
  DosEnv* host_;
  DosEnv* disk_;
  OwnFolder folder_;
  JournalWriter writer_;
  std::unique_ptr<ChangeRecorder> recorder_;
  FileId id_;
  bool id_known_ = false;
  bool closed_ = false;
};

// The time for a block's header, local: "2026-12-22T10:00:00".
std::string JournalTime(DosEnv& env);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_RUN_JOURNAL_H_
