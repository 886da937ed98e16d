// A run built before its first file: the settings checked, the FileSpec
// read, the run's folders opened, the journal opened, then the run context
// made once, whole (its host, the settings, the source directory, the
// journal's identity and the recorder chain: the watch's, the journal's,
// the list of a dry run or --verbose), the watch started and the process
// confined. From then on the context is const; what the run learns as it
// goes is in its caches.
#ifndef DAYTAG_DAYTAG_RUN_RUN_BUILDER_H_
#define DAYTAG_DAYTAG_RUN_RUN_BUILDER_H_

#include <memory>
#include <string>
#include <vector>

#include "common/file_spec.h"
#include "common/lstring.h"
#include "common/settings.h"
#include "daytag/cli/long_options.h"
#include "daytag/core/change_recorder.h"
#include "daytag/core/progress.h"
#include "daytag/core/run_context.h"
#include "daytag/core/run_stop.h"
#include "daytag/preview/preview_env.h"
#include "daytag/run/file_lines.h"
#include "daytag/run/run_journal.h"
#include "daytag/watch/watch.h"

namespace daytag {

// What FileSpec names for a run: the folder its search reads (the
// directory part, everything up to and including the last '/'; "" for the
// current one), or nothing for an empty FileSpec, whose search finds no
// file.
struct FileSpecCheck {
  bool named = false;
  LString<kMaxDirPart> SourceDir;
};
FileSpecCheck CheckFileSpec(const Settings& settings);

class BuiltRun {
 public:
  // setup's host is the disk; a dry run's steps get the preview's over it.
  // REQUIRES: setup and options outlive this.
  BuiltRun(const RunSetup& setup, const LongOptions& options);
  ~BuiltRun();
  BuiltRun(const BuiltRun&) = delete;
  BuiltRun& operator=(const BuiltRun&) = delete;

  // Builds the run, once: no stop, or the one that ended it after its
  // console line (a setting no run can use, a folder or the journal that
  // cannot be opened, a folder that cannot be watched, a signal while
  // another run held the journal). words: the command line, for the
  // journal's header.
  [[nodiscard]] RunStop Build(const std::vector<std::string>& words);

  // The run context. REQUIRES: Build gave no stop.
  const RunContext& run() const { return *run_; }
  RunCaches& caches() { return caches_; }
  Progress& progress() { return progress_; }
  FileLines& lines() { return lines_; }
  RunJournal& journal() { return journal_; }
  // The watch; nullptr without --watch, and after EndWatch.
  FolderWatch* watch() { return watch_.get(); }
  // True when the log step runs for each file: a log is kept, and it is no
  // dry run's standard output (a dry run writes its lines there).
  // REQUIRES: Build gave no stop.
  bool LogsEachFile() const;
  // The watch ends before the run's end closes the journal.
  void EndWatch() { watch_.reset(); }

 private:
  const RunSetup& setup_;
  const LongOptions& options_;
  // The dry run's host over the disk; nullptr for a real run.
  std::unique_ptr<PreviewEnv> preview_;
  DosEnv* const host_;  // the steps' host: the preview's or the disk
  RunCaches caches_;
  Progress progress_;
  FileLines lines_;
  RunJournal journal_;
  // The list and the journal both, for a real run with --verbose.
  std::unique_ptr<ChangeRecorder> both_;
  std::unique_ptr<FolderWatch> watch_;
  std::unique_ptr<const RunContext> run_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_RUN_BUILDER_H_
