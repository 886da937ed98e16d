// What the long options add to a run: the dry run (the run's steps on a
// host that keeps its changes in memory, one line per file on standard
// output), --verbose (the same line for each file a real run handles), the
// journal, the progress line (none with --quiet), and the undo of a
// journal's last run. The run driver calls these around its per-file steps.
#ifndef DAYTAG_DAYTAG_RUN_RUN_EXTRAS_H_
#define DAYTAG_DAYTAG_RUN_RUN_EXTRAS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/cli/long_options.h"
#include "daytag/core/change_recorder.h"
#include "daytag/core/progress.h"
#include "daytag/core/run_context.h"
#include "daytag/core/run_stop.h"
#include "daytag/preview/preview.h"
#include "daytag/records/journal_writer.h"
#include "host/dir_iterator.h"

namespace daytag {

class RunExtras {
 public:
  // run's host is the steps' (for a dry run the preview's); disk is the
  // real one, which takes the journal and standard output. run is the
  // context being built: Begin settles its part of it.
  RunExtras(const RunContext& run, const LongOptions& options, DosEnv* disk);
  ~RunExtras();
  RunExtras(const RunExtras&) = delete;
  RunExtras& operator=(const RunExtras&) = delete;

  // While the run is built, before the search: a dry run's list or the
  // journal (or both, with --verbose) becomes *run's recorder; a journal is
  // opened and gets the block's header (the time and words), and its
  // identity goes to *run. A dry run opens it on its own host, so that it
  // meets what the run would meet and takes its name as the run would.
  // The journal opens by its name in its folder, opened first by the
  // host's walk. Returns 0, or 1 after the console line when the journal
  // or its folder cannot be opened (128 plus the signal when one came while
  // another run held it). REQUIRES: run is the context this was made with;
  // SourceDir is set.
  int Begin(const std::vector<std::string>& words, RunContext* run);
  // After find-first: the progress line's count of files found.
  void Started(const DirIterator& search);
  // True for the entry that is the journal itself: the run passes it over.
  // id: the entry's identity as the search found it (see IsJournalFile).
  bool PassOver(std::string_view path, const FileId& id);
  // Before the per-file steps of the done-th file in hand.
  void BeforeFile(std::size_t done, const SearchRec& entry);
  // True when the run's log step runs for each file: a log is kept, and
  // it is no dry run's standard output (a dry run writes its lines there).
  bool Logs() const;
  // After them: a dry run, or a run with --verbose, writes the file's line
  // on standard output. A stop when that line cannot be written (a quiet
  // one, status 141, when the reader of standard output is gone).
  [[nodiscard]] RunStop AfterFile(const FileRecord& file);
  // Before the console line of a stop met by file's steps: a dry run (or
  // --verbose) writes the file's line with the stop's line as its error.
  // The stop to end with: stop, or the one that writing met.
  [[nodiscard]] RunStop Stopping(const FileRecord& file, const RunStop& stop);
  // Before a log entry goes to standard output: on the same screen, the
  // progress line goes first.
  void BeforeStandardOutput() {
    if (stdout_is_terminal_) progress_.Clear();
  }
  // At the end of the run: the progress line goes, the journal is closed;
  // stop() then holds the stop of a failed close.
  void End();
  const RunStop& stop() const { return stop_; }
  // After a stop: what End does, without asking for more (a failed close
  // goes unnoticed, as the stop ends the run anyway).
  void Abandon();

  Progress& progress() { return progress_; }
  // The journal's folder on the host it was opened on (kNoDir without a
  // journal).
  DosDir journal_folder() const { return journal_folder_.handle(); }

 private:
  const RunContext& run_;
  const LongOptions& options_;
  DosEnv* disk_;
  // The file's line is written: a dry run or --verbose.
  bool Shows() const { return options_.dry_run || options_.verbose; }

  ChangeList changes_;
  // The journal's folder, opened before the journal, on its host.
  OwnFolder journal_folder_;
  JournalWriter journal_;
  std::unique_ptr<ChangeRecorder> journal_recorder_;
  // The list and the journal both, for a real run with --verbose.
  std::unique_ptr<ChangeRecorder> both_recorder_;
  Progress progress_;
  bool stdout_is_terminal_;
  bool ended_ = false;
  bool abandoned_ = false;
  RunStop stop_;
};

// --undo=FILE (with --dry-run: the preview of it): banner, then the undo's
// lines; returns its exit status (128 plus the signal after an interrupt,
// which lets the step in hand finish).
int RunUndo(RunSetup& setup, const LongOptions& options);

// The time for a block's header, local: "2026-12-22T10:00:00".
std::string JournalTime(DosEnv& env);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_RUN_EXTRAS_H_
