// What the long options add to a run: the dry run (the run's steps on a
// host that keeps its changes in memory, one line per file on standard
// output), the journal, the progress line, and the undo of a journal's last
// run. The run driver calls these around its per-file steps.
#ifndef DAYTAG_DAYTAG_RUN_EXTRAS_H_
#define DAYTAG_DAYTAG_RUN_EXTRAS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/journal.h"
#include "daytag/long_options.h"
#include "daytag/preview.h"
#include "daytag/preview_env.h"
#include "daytag/progress.h"
#include "daytag/run_state.h"

namespace daytag {

class RunExtras {
 public:
  RunExtras(RunState& state, const LongOptions& options);
  ~RunExtras();
  RunExtras(const RunExtras&) = delete;
  RunExtras& operator=(const RunExtras&) = delete;

  // Before the search: a dry run puts its host in place; a journal is
  // opened and gets the block's header (the time and words). Returns 0, or
  // 1 after the console line when the journal cannot be opened.
  int Begin(const std::vector<std::string>& words);
  // After find-first: the progress line's count of files found.
  void Started();
  // True for the entry that is the journal itself: the run passes it over.
  bool PassOver(std::string_view path);
  // Before the per-file steps of the done-th file in hand.
  void BeforeFile(std::size_t done);
  // After them: true when the run's log step is left out (a dry run, which
  // has written the file's line instead).
  bool AfterFile();
  // Before a log entry goes to standard output: on the same screen, the
  // progress line goes first.
  void BeforeStandardOutput() {
    if (stdout_is_terminal_) progress_.Clear();
  }
  // At the end of the run: the progress line goes, the journal is closed.
  void End();

  Progress& progress() { return progress_; }

 private:
  RunState& state_;
  const LongOptions& options_;
  DosEnv* disk_;
  std::unique_ptr<PreviewEnv> preview_;
  ChangeList changes_;
  JournalWriter journal_;
  std::unique_ptr<ChangeRecorder> journal_recorder_;
  Progress progress_;
  bool stdout_is_terminal_;
};

// --undo=FILE (with --dry-run: the preview of it): banner, then the undo's
// lines; returns its exit status (128 plus the signal after an interrupt,
// which lets the step in hand finish).
int RunUndo(RunState& state, const LongOptions& options);

// True when path names the run's journal.
bool IsJournalFile(RunState& state, std::string_view path);

// The time for a block's header, local: "2026-12-22T10:00:00".
std::string JournalTime(DosEnv& env);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_EXTRAS_H_
