#include "daytag/run/run_undo.h"

#include <string>

#include "daytag/core/progress.h"
#include "daytag/preview/preview_env.h"
#include "daytag/run/confine_run.h"
#include "daytag/run/standard_output.h"
#include "daytag/undo/undo.h"
#include "host/interrupts.h"

namespace daytag {
namespace {

// The line of an undo that signal sig ended after where.done of its
// where.total journal lines (0 of 0: before the first).
std::string UndoInterruptedText(int sig, const UndoStep& where,
                                const LongOptions& options) {
  const std::size_t done = where.done;
  const std::size_t total = where.total;
  std::string text =
      "daytag: the undo stopped on signal " + std::to_string(sig);
  if (total == 0) return text + " before its first step";
  text += " after " + std::to_string(done) + " of " + std::to_string(total) +
          " lines of " + options.undo;
  if (done == total) return text + "; nothing is left to do";
  if (options.dry_run) return text;
  return text + "; the journal keeps the " + std::to_string(total - done) +
         " still to do: daytag --undo=" + options.undo + " goes on";
}

}  // namespace

RunEnd RunUndo(RunSetup& setup, const LongOptions& options) {
  DosEnv* disk = setup.env;
  UndoOutput output;
  output.console = setup.console;
  // A failed line of the preview ends the undo before its next step; the
  // lines after it are not tried.
  RunStop stop;
  output.preview = [&stop, disk](std::string_view line) {
    if (!stop) stop = WriteStandardOutput(*disk, line);
  };
  output.interrupted = [&stop] {
    return static_cast<bool>(stop) || PendingInterrupt() != 0;
  };
  output.verbose = options.verbose;
  if (setup.confine_process) {
    output.before_steps = [&](const std::vector<std::string>& folders,
                              DosHandle journal) {
      ConfineUndo(*disk, *setup.console, folders, journal, options.dry_run,
                  options.verbose && !options.quiet);
    };
  }
  Progress progress(options.quiet ? nullptr : setup.console);
  UndoStep where;  // how far it got; no path
  output.step = [&](const UndoStep& step) {
    if (where.total == 0) progress.Start(step.total, "steps");
    // The step told of finishes even when a signal comes during it.
    where.done = step.done + 1;
    where.total = step.total;
    progress.Step(step.done, step.path);
  };
  DeferInterrupts();
  UndoEnd end = UndoEnd::kTakenBack;
  if (options.dry_run) {
    PreviewEnv preview(disk);
    end = UndoLastRun(preview, options.undo, true, output, disk);
  } else {
    end = UndoLastRun(*disk, options.undo, false, output);
  }
  progress.Clear();
  if (stop) {
    if (!stop.quiet()) setup.console->WriteLine(stop.Line());
    return RunEnd::Stopped(stop);
  }
  if (int sig = PendingInterrupt()) {
    setup.console->WriteLine(UndoInterruptedText(sig, where, options));
    return RunEnd::Stopped(RunStop::Signal(sig));
  }
  return RunEnd::Went(end == UndoEnd::kNotAll);
}

}  // namespace daytag
