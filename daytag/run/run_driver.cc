#include "daytag/run/run_driver.h"

#include <string>
#include <string_view>
#include <utility>

#include "daytag/cli/command_line.h"
#include "daytag/cli/long_options.h"
#include "daytag/core/error_text.h"
#include "daytag/core/log_journal_ids.h"
#include "daytag/names/date_pictures.h"
#include "daytag/records/transaction_log.h"
#include "daytag/run/run_builder.h"
#include "daytag/run/run_end.h"
#include "daytag/run/run_search.h"
#include "daytag/run/run_undo.h"
#include "daytag/run/screens.h"
#include "daytag/transfer/killed_moves.h"
#include "daytag/transfer/rename_transfer.h"
#include "host/interrupts.h"

namespace daytag {
namespace {

// A command line that cannot run, GNU style: "daytag: " and the reason,
// and, for a mistyped option, where the options are told.
RunEnd Refuse(Console& console, std::string_view reason, bool try_help = true) {
  console.WriteLine("daytag: " + std::string(reason));
  if (try_help) console.WriteLine("Try 'daytag --help'.");
  return RunEnd::Refused();
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// What became of a file in hand.
enum class FileResult {
  kDone,    // its steps went through (or it is one the run passes over)
  kFailed,  // an error text, or a log that could not be opened
  kLater,   // left for a later run: another process writes it
};

// The console line of a failure ("path: error text"; the path is where the
// file is now, renamed_to when it was renamed and only its transfer
// failed), the log entry of the file in hand and the line of a dry run or
// --verbose, and *result: the dot entries, which no run can rename, never
// count as failed. Reads file; the log keeps its state in caches. A stop
// ends it where it happened.
RunStop ReportFile(const RunContext& run, BuiltRun& built,
                   const FileRecord& file, const StepOutcome& outcome,
                   std::string_view renamed_to, FileResult* result) {
  RunCaches& caches = built.caches();
  const bool dot = IsDotEntry(file.FoundEntry.Name.view());
  bool ok = outcome.text().empty();
  if (!ok && !dot) {
    std::string line(renamed_to);
    if (line.empty()) {
      line = run.SourceDir.str();
      line += file.BaseName.view();
      line += file.BaseExt.view();
    }
    line += ": ";
    line += outcome.Line();
    run.console->WriteLine(line);
  }
  // The line of a dry run or --verbose tells a log that was not written
  // when the file's steps went through.
  FileRecord shown = file;
  shown.ErrorText = outcome.text();
  if (built.LogsEachFile()) {
    if (run.settings.LogFileName.empty()) built.lines().BeforeStandardOutput();
    LogResult log = LogTransaction(run, caches, shown);
    if (log.stop) return log.stop;
    if (!log.written()) ok = false;
    if (shown.ErrorText.empty()) shown.ErrorText = log.not_written;
  }
  if (RunStop stop = built.lines().AfterFile(run, shown)) return stop;
  if (outcome.later()) {
    *result = FileResult::kLater;
  } else {
    *result = ok || dot ? FileResult::kDone : FileResult::kFailed;
  }
  return {};
}

// The steps of the file in file.FoundEntry: names, rename, copy or move,
// log entry (ReportFile) with the text of the steps' outcome. Fills file's
// names; returns the stop that a step met.
RunStop ProcessFile(const RunContext& run, BuiltRun& built, FileRecord& file,
                    FileResult* result) {
  RunCaches& caches = built.caches();
  PrepareNames(run.settings, file);
  FileOutcome outcome = RenameFile(run, caches, file);
  if (outcome.result.stopped()) return outcome.result.stop();
  return ReportFile(run, built, file, outcome.result, outcome.renamed_to,
                    result);
}

// The match in file.FoundEntry, the done-th of the search or an arrival of
// a watch, through the per-file steps unless it is the run's log or
// journal.
RunStop HandleFound(const RunContext& run, BuiltRun& built, FileRecord& file,
                    std::size_t done, FileResult* result) {
  *result = FileResult::kDone;
  LString<255> path = Concat<255>(run.SourceDir, file.FoundEntry.Name);
  if (IsLogFile(run, built.caches(), path, &file.FoundEntry.id) ||
      IsJournalFile(run, path, &file.FoundEntry.id)) {
    return {};
  }
  built.progress().Step(done, file.FoundEntry.Name.view());
  built.lines().BeforeFile();
  return ProcessFile(run, built, file, result);
}

// The end of a run that met a stop: the file's line is told, then the
// console gets the stop's line (none for a quiet one); nothing else is
// written, and a failed close of the journal goes unnoticed.
RunEnd EndWithStop(const RunContext& run, BuiltRun& built,
                   const FileRecord& file, const RunStop& stop) {
  const RunStop last = built.lines().Stopping(run, file, stop);
  built.progress().Clear();
  built.journal().Abandon();
  if (!last.quiet()) run.console->WriteLine(last.Line());
  return RunEnd::Stopped(last);
}

// The end of a run that went its way (or ends on a signal or a stop told):
// end, unless closing the journal failed, which is a stop.
RunEnd EndRun(const RunContext& run, BuiltRun& built, RunEnd end) {
  built.progress().Clear();
  if (RunStop closing = built.journal().Close()) {
    run.console->WriteLine(closing.Line());
    return RunEnd::Stopped(closing);
  }
  return end;
}

// What a run that found nothing says with --verbose or --dry-run.
std::string NothingMatchedText(const Settings& s) {
  if (s.FileSpec.empty()) {
    return "daytag: no FileSpec: name one (such as 'mail/*.QWK') or store "
           "one with tagsetup";
  }
  return "daytag: no file matches " + s.FileSpec.str();
}

// The loop of a built run: the killed moves settled, then every match of
// FileSpec through the per-file steps, then with a watch the arrivals.
// Reads built's run context, which nothing changes; its caches and
// recorders follow what the steps do; tell_nothing: a search that found
// nothing says so.
RunEnd RunFiles(BuiltRun& built, bool tell_nothing) {
  const RunContext& run = built.run();
  FolderWatch* watch = built.watch();
  DirIterator search;
  // A signal ends a run with its stop, a watch (a service stop) as one
  // that went its way.
  auto stopped = [&](int sig) {
    return watch != nullptr ? RunEnd() : RunEnd::Stopped(RunStop::Signal(sig));
  };
  bool any_failed = false;
  FileRecord file;
  // What an earlier run's copy or move left is settled first, so that a
  // source put back is seen by this run's search. Only a copy or move
  // leaves private names, so only they look for them.
  if (IsTransfer(run.settings.TransferMode)) {
    RunStop settled = SettleKilledMoves(
        run, built.caches(),
        [&](FileRecord& killed, const StepOutcome& outcome) {
          file = killed;
          FileResult unused = FileResult::kDone;
          return ReportFile(run, built, killed, outcome, {}, &unused);
        });
    if (settled) return EndWithStop(run, built, file, settled);
    file = FileRecord();
  }
  SearchEnd end = FindMatch(run, built.caches(), &search, FindMode::kFirst,
                            &file.FoundEntry);
  // The snapshot holds every name of the folder; the run gets the matches.
  built.progress().Start(search.CountMatches());
  std::size_t done = 0;
  while (end == SearchEnd::kMatch) {
    if (int sig = PendingInterrupt()) return EndRun(run, built, stopped(sig));
    FileResult result = FileResult::kDone;
    if (RunStop run_stop = HandleFound(run, built, file, done, &result)) {
      return EndWithStop(run, built, file, run_stop);
    }
    if (result == FileResult::kFailed) any_failed = true;
    if (watch != nullptr) {
      watch->AfterFile(file.FoundEntry, result == FileResult::kLater);
    }
    ++done;
    file = FileRecord();
    end = FindMatch(run, built.caches(), &search, FindMode::kNext,
                    &file.FoundEntry);
  }
  const bool failed = end == SearchEnd::kFailed;
  if (tell_nothing && done == 0 && !failed && watch == nullptr) {
    run.console->WriteLine(NothingMatchedText(run.settings));
  }
  if (watch != nullptr && !failed && PendingInterrupt() == 0) {
    RunStop file_stop;
    const RunStop watch_end =
        watch->Run([&](const SearchRec& entry, bool closed_here, bool* later) {
          file = FileRecord();
          file.FoundEntry = entry;
          file.closed_here = closed_here;
          FileResult result = FileResult::kDone;
          file_stop = HandleFound(run, built, file, done++, &result);
          *later = result == FileResult::kLater;
          return file_stop;
        });
    if (file_stop) return EndWithStop(run, built, file, file_stop);
    built.EndWatch();
    return EndRun(run, built, RunEnd::Stopped(watch_end));
  }
  if (int sig = PendingInterrupt()) return EndRun(run, built, stopped(sig));
  built.EndWatch();
  if (failed) return EndRun(run, built, RunEnd::Stopped(RunStop::Told()));
  return EndRun(run, built, RunEnd::Went(any_failed));
}

// Every match of FileSpec through the per-file steps, on the host chosen
// for the run (a dry run's is the preview's, over the disk): a file that
// failed, or a stop that ended the run early (a dry run ends as the run
// would). With --watch, the arrivals after it too, until a signal or the
// loss of the folder. The run is built whole before the loop sees it.
RunEnd Run(RunSetup& setup, const LongOptions& options,
           const std::vector<std::string>& words) {
  if (!options.quiet) ShowBanner(*setup.console, ParseSettings(setup.record));
  BuiltRun built(setup, options);
  if (RunStop stop = built.Build(words)) return RunEnd::Stopped(stop);
  return RunFiles(built, options.verbose || options.dry_run);
}

// The program on its command line: the dispatch by what the line asks.
RunEnd Daytag(const std::vector<std::string>& words, RunSetup& setup) {
  StartDatePictures(*setup.env);
  IgnoreBrokenPipe();
  // The whole line is checked before anything runs: a mistyped long
  // option (a safety option such as --dry-run among them) changes nothing.
  const TakenOptions taken = TakeLongOptions(words);
  if (!taken.ok()) return Refuse(*setup.console, taken.refusal);
  const LongOptions& options = taken.options;
  // The long options follow GNU usage: their text goes to standard output,
  // so that it can be paged or searched; the DOS texts stay on the console.
  if (options.help) {
    ShowLongHelp(*setup.output, setup.utf8_locale);
    return {};
  }
  if (options.version) {
    ShowVersion(*setup.output, ParseSettings(setup.record));
    return {};
  }
  if (!options.undo.empty()) {
    if (!options.quiet) ShowBanner(*setup.console, ParseSettings(setup.record));
    return RunUndo(setup, options);
  }
  // One FileSpec per run: more than one is mostly a pattern the shell
  // expanded, of which the DOS design would have handled one file.
  if (std::vector<std::string> specs = FileSpecWords(taken.words);
      specs.size() > 1) {
    return Refuse(*setup.console, MoreThanOneFileSpecText(specs), false);
  }
  // A defaults file that is there but cannot be used is never passed
  // over for the next one: the user meant it to be read.
  if (!setup.defaults_error.empty()) {
    setup.console->WriteLine("daytag: " + setup.defaults_error);
    return RunEnd::Stopped(RunStop::Told());
  }
  std::string why;
  switch (ParseCommandLine(taken.words, &setup.record, &why)) {
    case OutcomeHelp:
      ShowHelpScreen(*setup.console, setup.utf8_locale);
      return {};
    case OutcomeSettings:
      ShowSettings(*setup.console, ParseSettings(setup.record));
      if (!setup.defaults_origin.empty()) {
        setup.console->WriteLine(setup.defaults_origin);
      }
      return {};
    case OutcomeInvalid:
      // The DOS line first, as scripts know it; then the word at fault.
      setup.console->WriteLine("Invalid command line");
      return Refuse(*setup.console, why, false);
    case OutcomeRun:
    case OutcomeDefaults:
      break;
  }
  DeferInterrupts();
  return Run(setup, options, words);
}

}  // namespace

int RunDaytag(const std::vector<std::string>& words, RunSetup& setup) {
  return ExitStatus(Daytag(words, setup));
}

}  // namespace daytag
