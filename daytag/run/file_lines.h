// The line per file of a dry run and of --verbose on standard output: what
// the file's steps did (the changes they told), or the error that stopped
// them.
#ifndef DAYTAG_DAYTAG_RUN_FILE_LINES_H_
#define DAYTAG_DAYTAG_RUN_FILE_LINES_H_

#include "daytag/core/progress.h"
#include "daytag/core/run_context.h"
#include "daytag/core/run_stop.h"
#include "daytag/preview/preview.h"
#include "host/dos_env.h"

namespace daytag {

class FileLines {
 public:
  // shows: a dry run or --verbose (else this writes nothing); disk takes
  // the lines; progress is the run's, cleared before a line on the same
  // screen.
  FileLines(bool shows, DosEnv* disk, Progress& progress);
  FileLines(const FileLines&) = delete;
  FileLines& operator=(const FileLines&) = delete;

  // The recorder that keeps the changes of the file in hand for its line;
  // nullptr when no line is shown.
  ChangeList* recorder() { return shows_ ? &changes_ : nullptr; }
  // Before the steps of a file: its list starts empty.
  void BeforeFile() { changes_.changes.clear(); }
  // After them: the file's line. A stop when it cannot be written.
  [[nodiscard]] RunStop AfterFile(const RunContext& run,
                                  const FileRecord& file);
  // Before the console line of a stop met by file's steps: the file's line
  // with the stop's line as its error (none for a quiet stop). The stop to
  // end with: stop, or the one that writing met.
  [[nodiscard]] RunStop Stopping(const RunContext& run, const FileRecord& file,
                                 const RunStop& stop);
  // Before a line goes to standard output: on the same screen, the
  // progress line goes first.
  void BeforeStandardOutput() {
    if (stdout_is_terminal_) progress_.Clear();
  }

 private:
  const bool shows_;
  DosEnv* disk_;
  Progress& progress_;
  const bool stdout_is_terminal_;
  ChangeList changes_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_FILE_LINES_H_
