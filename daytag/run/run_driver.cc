#include "daytag/run/run_driver.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/dos_names.h"
#include "common/file_spec.h"
#include "common/settings_check.h"
#include "daytag/cli/command_line.h"
#include "daytag/cli/long_options.h"
#include "daytag/core/error_text.h"
#include "daytag/core/log_journal_ids.h"
#include "daytag/names/date_pictures.h"
#include "daytag/preview/preview_env.h"
#include "daytag/records/transaction_log.h"
#include "daytag/run/confine_run.h"
#include "daytag/run/run_extras.h"
#include "daytag/transfer/killed_moves.h"
#include "daytag/transfer/rename_transfer.h"
#include "daytag/watch/watch.h"
#include "host/dos_file.h"
#include "host/interrupts.h"

namespace daytag {
namespace {

// clang-format off: the box is kept one line of source per screen line.
constexpr std::array<std::string_view, 23> kHelpScreen = {
    "╒══════════════════════════════════════════════════════════════════════╕",
    "│         DAYTAG  [FileSpec]  <Command line switches>                  │",
    "│                                                                      │",
    "│[FileSpec] = Any valid DOS file specification.  Wild cards are        │",
    "│             allowed.                                                 │",
    "├───────┬────────────────────────┬─────────────────────────────────────┤",
    "│Switch │   Meaning              │ Parameters                          │",
    "├───────┼────────────────────────┼─────────────────────────────────────┤",
    "│/M,-M  │   Move renamed file    │ Directory to move to                │",
    "│/C,-C  │   Copy renamed file    │ Directory to copy to                │",
    "│/L,-L  │   Log file tracking    │ Name of log file                    │",
    "│/A,-A  │   Overwrite Log File ? │ A = Append to existing, O=Overwrite │",
    "│/V,-V  │   Date format to use   │ 1 to 6, See documentation           │",
    "│/E,-E  │   New extension to use │ Name of new extension               │",
    "│/D,-D  │   Use default Values   │ (none)                              │",
    "│/S,-S  │   display defaults     │ (none)                              │",
    "│/?,-?  │   This Help Screen     │ (none)                              │",
    "╞═══════╧════════════════════════╧═════════════════════════════════════╡",
    "│Note that all switches must be separated by spaces, and that          │",
    "│parameters must be separated be \"=\" signs. For Example :              "
    "│",
    "│                                                                      │",
    "│        DAYTAG D:\\*.QWK /M=C:\\*.QWK /L=C:\\DOS\\ZELT.DAT /A=O /V=3     "
    " │",
    "╘══════════════════════════════════════════════════════════════════════╛",
};
// clang-format on

// The status of a command line refused before anything ran.
constexpr int kRefusedStatus = 2;

constexpr std::array<std::string_view, 6> kFormatLines = {
    "File converted to Month/Day format",
    "File converted to Month/Day/Year format",
    "File converted to Month/Year format",
    "File converted to Day/Month/Date format",
    "File converted to Day/Month format",
    "File converted to Day/Date format",
};

// the parts of a concatenation, joined in the order written
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string Cat(std::string_view a, std::string_view b,
                std::string_view c = {}) {
  std::string r(a);
  r += b;
  r += c;
  return r;
}

// A command line that cannot run, GNU style: "daytag: " and the reason,
// and, for a mistyped option, where the options are told. Status 2.
int Refuse(Console& console, std::string_view reason, bool try_help = true) {
  console.WriteLine(Cat("daytag: ", reason));
  if (try_help) console.WriteLine("Try 'daytag --help'.");
  return kRefusedStatus;
}

// A record changed by other means may hold settings no run can use; they
// are refused before any file is touched.
bool CheckRunSettings(const RunSetup& setup) {
  SettingsCheck check = CheckSettings(setup.record);
  if (check.fault == SettingsFault::kNone) return true;
  setup.console->WriteLine(Cat(check.why, ". Terminating program..."));
  return false;
}

// Find-first of FileSpec in the source directory, opened once for the run
// (before the first file): the search, and every step after it, use that
// one handle.
DosCode FindFirstMatch(const RunContext& run, RunCaches& caches,
                       DirIterator* search) {
  std::string_view spec = run.settings.FileSpec.view();
  if (spec.empty()) return search->Begin(*run.env, spec, kAttrAny);
  RunFolder& folder = caches.source_folder;
  OpenRefusal refusal = OpenRefusal::kNone;
  if (!folder.is_open()) {
    if (DosCode code = folder.Open(*run.env, run.SourceDir, &refusal)) {
      return code;
    }
  }
  DosCode code = search->Begin(*run.env, folder.handle(),
                               SplitFileSpec(spec).name, kAttrAny);
  folder.Adopt(*run.env, run.SourceDir, folder.handle(), search->Snapshot());
  return code;
}

// Opens the run's folders before its first file, each once, by the host's
// walk: the FileSpec's folder, TargetDir for a copy or move, the log file's
// folder. 0, or 1 after the console line: a folder reached through a link
// of another user, a source or target that does not exist or cannot be
// opened. A log whose folder is missing fails at each entry, as it would
// by its path.
int OpenRunFolders(const RunContext& run, RunCaches& caches) {
  const Settings& s = run.settings;
  DosEnv& env = *run.env;
  OpenRefusal refusal = OpenRefusal::kNone;
  if (!s.FileSpec.empty()) {
    DosCode code = caches.source_folder.Open(env, run.SourceDir, &refusal);
    if (refusal == OpenRefusal::kForeignLink) {
      run.console->WriteLine(ForeignLinkFolderText(run.SourceDir.view()));
      return 1;
    }
    int status = 0;
    if (SearchEnded(*run.console, run.SourceDir.view(), code, &status)) {
      return status;
    }
  }
  if (IsTransfer(s.TransferMode)) {
    DosCode code = caches.target_folder.Open(env, s.TargetDir.view(), &refusal);
    if (refusal == OpenRefusal::kForeignLink) {
      run.console->WriteLine(ForeignLinkFolderText(s.TargetDir.view()));
      return 1;
    }
    if (code == kDosPathNotFound) {
      run.console->WriteLine(NoTargetDirectoryText(s.TargetDir.view()));
      return 1;
    }
    if (code != kDosOk) {
      run.console->WriteLine(
          Cat("Directory ", s.TargetDir.view(),
              Cat(" cannot be opened (error ", std::to_string(code.number()),
                  "). Terminating program...")));
      run.console->WriteLine(CauseLine(s.TargetDir.view(), code));
      return 1;
    }
  }
  if (s.LogMode != LogMode::kNone && !s.LogFileName.empty()) {
    caches.log_folder.Open(env, s.LogFileName.view(), &refusal).IgnoreError();
    if (refusal == OpenRefusal::kForeignLink) {
      run.console->WriteLine(
          ForeignLinkFolderText(SplitFileSpec(s.LogFileName.view()).dir));
      return 1;
    }
  }
  return 0;
}

void WriteBanner(const Settings& settings, Console& out) {
  out.WriteLine(
      Cat("DAYTAG - The Datemark Utility. Version ", settings.Version.view()));
  out.WriteLine("The latest version can always be found at the");
  out.WriteLine(
      "DAYTAG project's source repository (see the README that comes with it)");
}

// The box's drawing characters in a locale without UTF-8, where they would
// show as other characters: '=' and '-' for the lines, '|' for the sides,
// '+' for the corners and joints.
constexpr std::array<std::pair<std::string_view, char>, 14> kAsciiBox = {{
    {"═", '='},
    {"─", '-'},
    {"│", '|'},
    {"╒", '+'},
    {"╕", '+'},
    {"╘", '+'},
    {"╛", '+'},
    {"├", '+'},
    {"┤", '+'},
    {"┬", '+'},
    {"┼", '+'},
    {"╞", '+'},
    {"╡", '+'},
    {"╧", '+'},
}};

// line with its drawing characters as kAsciiBox gives them.
std::string AsciiBoxLine(std::string_view line) {
  std::string ascii;
  while (!line.empty()) {
    auto drawing = std::find_if(
        kAsciiBox.begin(), kAsciiBox.end(),
        [line](const auto& pair) { return line.starts_with(pair.first); });
    if (drawing == kAsciiBox.end()) {
      ascii += line.front();
      line.remove_prefix(1);
    } else {
      ascii += drawing->second;
      line.remove_prefix(drawing->first.size());
    }
  }
  return ascii;
}

void WriteHelpBox(Console& out, bool utf8) {
  for (std::string_view line : kHelpScreen) {
    out.WriteLine(utf8 ? std::string(line) : AsciiBoxLine(line));
  }
}

// --version, as GNU programs give it: the name, the package and the
// version, then the licence.
void WriteVersion(const Settings& settings, Console& out) {
  out.WriteLine(Cat("daytag (DAYTAG) ", settings.Version.view()));
  out.WriteLine("Copyright (c) 2026 The DAYTAG developers");
  out.WriteLine("License MIT: <https://opensource.org/licenses/MIT>.");
  out.WriteLine(
      "This is free software: you are free to change and redistribute it.");
  out.WriteLine("There is NO WARRANTY, to the extent permitted by law.");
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
RunStop ReportFile(const RunContext& run, RunCaches& caches, RunExtras& extras,
                   const FileRecord& file, const StepOutcome& outcome,
                   std::string_view renamed_to, FileResult* result) {
  const bool dot = IsDotEntry(file.FoundEntry.Name.view());
  bool ok = outcome.text().empty();
  if (!ok && !dot) {
    std::string line(renamed_to);
    if (line.empty()) {
      line =
          Cat(run.SourceDir.view(), file.BaseName.view(), file.BaseExt.view());
    }
    line += ": ";
    line += outcome.Line();
    run.console->WriteLine(line);
  }
  // The line of a dry run or --verbose tells a log that was not written
  // when the file's steps went through.
  FileRecord shown = file;
  shown.ErrorText = outcome.text();
  if (extras.Logs()) {
    if (run.settings.LogFileName.empty()) extras.BeforeStandardOutput();
    bool logged = false;
    std::string why_not;
    if (RunStop stop = LogTransaction(run, caches, shown, &logged, &why_not)) {
      return stop;
    }
    if (!logged) ok = false;
    if (shown.ErrorText.empty()) shown.ErrorText = why_not;
  }
  if (RunStop stop = extras.AfterFile(shown)) return stop;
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
RunStop ProcessFile(const RunContext& run, RunCaches& caches, RunExtras& extras,
                    FileRecord& file, FileResult* result) {
  PrepareNames(run.settings, file);
  FileOutcome outcome = RenameFile(run, caches, file);
  if (outcome.result.stopped()) return outcome.result.stop();
  return ReportFile(run, caches, extras, file, outcome.result,
                    outcome.renamed_to, result);
}

// The match in file.FoundEntry, the done-th of the search or an arrival of
// a watch, through the per-file steps unless it is the run's log or
// journal.
RunStop HandleFound(const RunContext& run, RunCaches& caches, RunExtras& extras,
                    FileRecord& file, std::size_t done, FileResult* result) {
  *result = FileResult::kDone;
  LString<255> path = Concat<255>(run.SourceDir, file.FoundEntry.Name);
  if (IsLogFile(run, caches, path, &file.FoundEntry.id) ||
      extras.PassOver(path, file.FoundEntry.id)) {
    return {};
  }
  extras.BeforeFile(done, file.FoundEntry);
  return ProcessFile(run, caches, extras, file, result);
}

// The end of a run that met a stop: the recorder is told, then the
// console gets the stop's line (none for a closed standard output);
// nothing else is written.
int EndWithStop(const RunContext& run, RunExtras& extras,
                const FileRecord& file, const RunStop& stop) {
  const RunStop last = extras.Stopping(file, stop);
  extras.Abandon();
  if (!last.quiet()) run.console->WriteLine(last.Line());
  return last.Status();
}

// The end of a run that went its way: status, unless closing the journal
// failed, which is a stop.
int EndRun(const RunContext& run, RunExtras& extras, int status) {
  extras.End();
  if (const RunStop& closing = extras.stop()) {
    run.console->WriteLine(closing.Line());
    return closing.Status();
  }
  return status;
}

// What a run that found nothing says with --verbose or --dry-run.
std::string NothingMatchedText(const Settings& s) {
  if (s.FileSpec.empty()) {
    return "daytag: no FileSpec: name one (such as 'mail/*.QWK') or store "
           "one with tagsetup";
  }
  return Cat("daytag: no file matches ", s.FileSpec.view());
}

// The loop of a built run: the killed moves settled, then every match of
// FileSpec through the per-file steps, then with a watch the arrivals.
// Reads run, which nothing changes from here on; caches and extras follow
// what the steps do; tell_nothing: a search that found nothing says so.
// Returns the run's status (see Run).
int RunFiles(const RunContext& run, RunCaches& caches, RunExtras& extras,
             std::unique_ptr<FolderWatch> watch, bool tell_nothing) {
  DirIterator search;
  // A signal ends a run with 128 plus its number, a watch (a service
  // stop) with 0.
  auto stopped = [&](int sig) { return watch != nullptr ? 0 : 128 + sig; };
  int stop = 0;
  bool any_failed = false;
  FileRecord file;
  // What an earlier run's copy or move left is settled first, so that a
  // source put back is seen by this run's search. Only a copy or move
  // leaves private names, so only they look for them.
  if (IsTransfer(run.settings.TransferMode)) {
    RunStop settled = SettleKilledMoves(
        run, caches, [&](FileRecord& killed, const StepOutcome& outcome) {
          file = killed;
          FileResult unused = FileResult::kDone;
          return ReportFile(run, caches, extras, killed, outcome, {}, &unused);
        });
    if (settled) return EndWithStop(run, extras, file, settled);
    file = FileRecord();
  }
  bool found = FindMatch(run, caches, &search, FindMode::kFirst,
                         &file.FoundEntry, &stop);
  extras.Started(search);
  std::size_t done = 0;
  while (found) {
    if (int sig = PendingInterrupt()) {
      return EndRun(run, extras, stopped(sig));
    }
    FileResult result = FileResult::kDone;
    if (RunStop run_stop =
            HandleFound(run, caches, extras, file, done, &result)) {
      return EndWithStop(run, extras, file, run_stop);
    }
    if (result == FileResult::kFailed) any_failed = true;
    if (watch != nullptr) {
      watch->AfterFile(file.FoundEntry, result == FileResult::kLater);
    }
    ++done;
    file = FileRecord();
    found = FindMatch(run, caches, &search, FindMode::kNext, &file.FoundEntry,
                      &stop);
  }
  if (tell_nothing && done == 0 && stop == 0 && watch == nullptr) {
    run.console->WriteLine(NothingMatchedText(run.settings));
  }
  if (watch != nullptr && stop == 0 && PendingInterrupt() == 0) {
    RunStop watch_stop;
    const int status = watch->Run(
        [&](const SearchRec& entry, bool closed_here, bool* later) {
          file = FileRecord();
          file.FoundEntry = entry;
          file.closed_here = closed_here;
          FileResult result = FileResult::kDone;
          RunStop file_stop =
              HandleFound(run, caches, extras, file, done++, &result);
          *later = result == FileResult::kLater;
          return file_stop;
        },
        &watch_stop);
    if (watch_stop) return EndWithStop(run, extras, file, watch_stop);
    watch.reset();
    return EndRun(run, extras, status);
  }
  if (int sig = PendingInterrupt()) return EndRun(run, extras, stopped(sig));
  watch.reset();
  if (stop != 0) return EndRun(run, extras, stop);
  return EndRun(run, extras, any_failed ? 1 : 0);
}

// Every match of FileSpec through the per-file steps, on the host chosen
// for the run (a dry run's is the preview's, over the disk). Status 0 when
// every file went through, 1 when one failed or the search stopped the
// run; a run-time error stop's code (a dry run ends as the run would).
// With --watch, the arrivals after it too, until a signal (0) or the loss
// of the folder (1). The run context is built here, whole, before the
// loop (RunFiles) sees it.
int Run(RunSetup& setup, const LongOptions& options,
        const std::vector<std::string>& words) {
  const Settings settings = ParseSettings(setup.record);
  if (!options.quiet) ShowBanner(*setup.console, settings);
  std::unique_ptr<PreviewEnv> preview;
  if (options.dry_run) preview = std::make_unique<PreviewEnv>(setup.env);
  if (!CheckRunSettings(setup)) return 1;
  RunContext run(preview != nullptr ? preview.get() : setup.env, setup.console,
                 settings);
  run.utf8_locale = setup.utf8_locale;
  LString<255> spec_error;
  CheckFileSpec(run, &spec_error);
  RunCaches caches(run.env);
  if (int status = OpenRunFolders(run, caches)) return status;
  RunExtras extras(run, options, setup.env);
  if (int status = extras.Begin(words, &run)) return status;
  // The watch starts before the search, so that nothing that arrives
  // while the run goes on is missed.
  std::unique_ptr<FolderWatch> watch;
  if (options.watch) {
    watch = std::make_unique<FolderWatch>(run, caches, extras.progress());
    if (int status = watch->Start(&run)) return status;
  }
  if (setup.confine_process)
    ConfineRun(*setup.env, run, caches, extras, options);
  return RunFiles(run, caches, extras, std::move(watch),
                  options.verbose || options.dry_run);
}

}  // namespace

void ShowBanner(Console& console, const Settings& settings) {
  WriteBanner(settings, console);
}

void ShowHelpScreen(Console& console, bool utf8) {
  console.ClearScreen();
  WriteHelpBox(console, utf8);
}

void ShowSettings(Console& out, const Settings& s) {
  out.WriteLine(Cat("Current FileSpec  : ", s.FileSpec.view()));
  switch (s.TransferMode) {
    case TransferMode::kNeither:
      out.WriteLine("File will NOT be moved after renaming");
      break;
    case TransferMode::kCopy:
      out.WriteLine(Cat("File will be copied to ", s.TargetDir.view(),
                        " after renaming"));
      break;
    case TransferMode::kMove:
      out.WriteLine(
          Cat("File will be moved to ", s.TargetDir.view(), " after renaming"));
      break;
    case TransferMode::kOtherLetter:
      break;
  }
  switch (s.LogMode) {
    case LogMode::kNone:
      out.WriteLine("No logs of the transaction will be kept");
      break;
    case LogMode::kAppend:
      out.WriteLine(
          Cat("All transactions will be appended to ", s.LogFileName.view()));
      break;
    case LogMode::kOverwrite:
      out.WriteLine(
          Cat("All transactions will be written to ", s.LogFileName.view()));
      break;
    case LogMode::kOtherLetter:
      break;
  }
  if (s.DateFormat != DateFormat::kOutOfRange) {
    out.WriteLine(kFormatLines[static_cast<std::size_t>(s.DateFormat) - 1]);
  }
}

bool CheckFileSpec(RunContext& run, LString<255>* error_text) {
  std::string_view spec = run.settings.FileSpec.view();
  if (spec.empty()) {
    *error_text = "No filespec specified for the conversion process";
    return false;
  }
  run.SourceDir = SplitFileSpec(spec).dir;
  return true;
}

bool FindMatch(const RunContext& run, RunCaches& caches, DirIterator* search,
               FindMode mode, SearchRec* found, int* stop_status) {
  DosCode code = mode == FindMode::kFirst ? FindFirstMatch(run, caches, search)
                                          : search->Increment();
  if (SearchEnded(*run.console, run.SourceDir.view(), code, stop_status)) {
    return false;
  }
  *found = **search;
  return true;
}

bool SearchEnded(Console& console, std::string_view dir, DosCode code,
                 int* stop_status) {
  if (!code) return false;
  if (code == kDosNoMoreFiles) return true;
  if (code == kDosPathNotFound) {
    console.WriteLine(kNoDirectoryText);
  } else {
    console.WriteLine(Cat("Directory cannot be searched (error ",
                          std::to_string(code.number()),
                          "). Terminating program..."));
  }
  console.WriteLine(CauseLine(dir, code));
  *stop_status = 1;
  return true;
}

int RunDaytag(const std::vector<std::string>& words, RunSetup& setup) {
  StartDatePictures(*setup.env);
  IgnoreBrokenPipe();
  // The whole line is checked before anything runs: a mistyped long
  // option (a safety option such as --dry-run among them) changes nothing.
  LongOptions options;
  std::vector<std::string> dos_words = words;
  std::string error;
  if (!TakeLongOptions(&dos_words, &options, &error)) {
    return Refuse(*setup.console, error);
  }
  // The long options follow GNU usage: their text goes to standard output,
  // so that it can be paged or searched; the DOS texts stay on the console.
  if (options.help) {
    WriteHelpBox(*setup.output, setup.utf8_locale);
    for (std::string_view line : kLongOptionsHelp) {
      setup.output->WriteLine(line);
    }
    return 0;
  }
  if (options.version) {
    WriteVersion(ParseSettings(setup.record), *setup.output);
    return 0;
  }
  if (!options.undo.empty()) {
    if (!options.quiet) ShowBanner(*setup.console, ParseSettings(setup.record));
    return RunUndo(setup, options);
  }
  // One FileSpec per run: more than one is mostly a pattern the shell
  // expanded, of which the DOS design would have handled one file.
  if (std::vector<std::string> specs = FileSpecWords(dos_words);
      specs.size() > 1) {
    return Refuse(*setup.console, MoreThanOneFileSpecText(specs), false);
  }
  // A defaults file that is there but cannot be used is never passed
  // over for the next one: the user meant it to be read.
  if (!setup.defaults_error.empty()) {
    setup.console->WriteLine(Cat("daytag: ", setup.defaults_error));
    return 1;
  }
  std::string why;
  switch (ParseCommandLine(dos_words, &setup.record, &why)) {
    case OutcomeHelp:
      ShowHelpScreen(*setup.console, setup.utf8_locale);
      return 0;
    case OutcomeSettings:
      ShowSettings(*setup.console, ParseSettings(setup.record));
      if (!setup.defaults_origin.empty()) {
        setup.console->WriteLine(setup.defaults_origin);
      }
      return 0;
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

}  // namespace daytag
