#include "daytag/run_driver.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_spec.h"
#include "daytag/command_line.h"
#include "daytag/date_pictures.h"
#include "daytag/long_options.h"
#include "daytag/rename_transfer.h"
#include "daytag/run_extras.h"
#include "daytag/transaction_log.h"
#include "daytag/watch.h"
#include "host/dos_names.h"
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

constexpr std::array<std::string_view, 6> kFormatLines = {
    "File converted to Month/Day format",
    "File converted to Month/Day/Year format",
    "File converted to Month/Year format",
    "File converted to Day/Month/Date format",
    "File converted to Day/Month format",
    "File converted to Day/Date format",
};

std::string Cat(std::string_view a, std::string_view b,
                std::string_view c = {}) {
  std::string r(a);
  r += b;
  r += c;
  return r;
}

bool HasWord(const std::vector<std::string>& words, std::string_view w) {
  for (const std::string& word : words) {
    if (word == w) return true;
  }
  return false;
}

// A one-letter mode as a message shows it: the letter in quotes, or its
// code when it is no printable character.
std::string ShownMode(char mode) {
  unsigned char c = static_cast<unsigned char>(mode);
  return (c > ' ' && c < 127) ? Cat("'", std::string(1, mode), "'")
                              : Cat("code ", std::to_string(c));
}

// A record changed by other means may hold settings no run can use; they
// are refused before any file is touched.
bool CheckRunSettings(RunState& state) {
  const DefaultsBlock& s = state.settings;
  if (s.DateFormat < 1 || s.DateFormat > 6) {
    state.console->WriteLine(
        Cat("Date format ", std::to_string(s.DateFormat),
            " in the settings is not one of 1 to 6. Terminating program..."));
    return false;
  }
  if (s.LogMode != 'A' && s.LogMode != 'O' && s.LogMode != 'N') {
    state.console->WriteLine(
        Cat("Log mode ", ShownMode(s.LogMode),
            " in the settings is not A, O or N. Terminating program..."));
    return false;
  }
  // Every destination is TargetDir followed by a name: without its '/' the
  // names would be glued to the directory's own.
  const bool transfer = s.TransferMode == 'C' || s.TransferMode == 'M';
  if (transfer && !s.TargetDir.empty() && s.TargetDir.back() != '/') {
    state.console->WriteLine(
        "The TargetDir setting does not end in '/'. Terminating program...");
    return false;
  }
  // A new name must stay one that DOS, and so every later run, can see.
  if (!IsDosExtension(s.NewExtension.view())) {
    state.console->WriteLine(
        "New extension in the settings is not a DOS extension. Terminating "
        "program...");
    return false;
  }
  // Every path of the run starts with the directory part: cut to fit, it
  // would name another directory.
  if (SplitFileSpec(s.FileSpec.view()).dir.size() > kMaxDirPart) {
    state.console->WriteLine(
        "The directory part of the FileSpec setting is longer than 67 "
        "characters. Terminating program...");
    return false;
  }
  return true;
}

// Find-first of FileSpec in the source directory, opened once for the run:
// the search, and every step after it, use that one handle.
std::uint16_t FindFirstMatch(RunState& state) {
  std::string_view spec = state.settings.FileSpec.view();
  if (spec.empty()) {
    return state.env->FindFirst(spec, kAttrAny, &state.search,
                                &state.FoundEntry);
  }
  DosDir dir = kNoDir;
  if (std::uint16_t code = state.env->OpenDir(state.SourceDir, &dir)) {
    return code;
  }
  std::uint16_t code =
      state.env->FindFirstIn(dir, SplitFileSpec(spec).name, kAttrAny,
                             &state.search, &state.FoundEntry);
  state.search.dir = state.SourceDir.str();
  state.source_folder.Adopt(*state.env, state.SourceDir, dir,
                            state.search.names);
  return code;
}

void WriteBanner(const RunState& state, Console& out) {
  out.WriteLine(Cat("DAYTAG - The Datemark Utility. Version ",
                    state.settings.Version.view()));
  out.WriteLine("The latest version can always be found at the");
  out.WriteLine(
      "DAYTAG project's source repository (see the README that comes with it)");
}

void WriteHelpBox(Console& out) {
  for (std::string_view line : kHelpScreen) out.WriteLine(line);
}

bool IsDotEntry(std::string_view name) { return name == "." || name == ".."; }

// What became of a file in hand.
enum class FileOutcome {
  kDone,    // its steps went through (or it is one the run passes over)
  kFailed,  // an error text, or a log that could not be opened
  kLater,   // left for a later run: another process writes it
};

// The console line of a failure ("path: error text") and the log entry of
// the file in hand. False when it failed (an error text, or a log that
// could not be opened); the dot entries, which no run can rename, and a
// file left for a later run never count as failed.
FileOutcome ReportFile(RunState& state, RunExtras& extras) {
  const bool dot = IsDotEntry(state.FoundEntry.Name.view());
  bool ok = state.ErrorText.empty();
  if (!ok && !dot) {
    std::string line(state.SourceDir.view());
    line += state.BaseName.view();
    line += state.BaseExt.view();
    line += ": ";
    line += state.ErrorText.view();
    state.console->WriteLine(line);
  }
  // A dry run writes the file's line instead of a log entry.
  if (!extras.AfterFile() && state.settings.LogMode != 'N') {
    if (state.settings.LogFileName.empty()) extras.BeforeStandardOutput();
    if (!LogTransaction(state)) ok = false;
  }
  const bool later = state.LeftForLater;
  state.ErrorText.Clear();
  state.LeftForLater = false;
  if (later) return FileOutcome::kLater;
  return ok || dot ? FileOutcome::kDone : FileOutcome::kFailed;
}

// The steps of the file in FoundEntry: names, rename, copy or move, log
// entry.
FileOutcome ProcessFile(RunState& state, RunExtras& extras) {
  PrepareNames(state);
  RenameFile(state, state.FoundEntry);
  return ReportFile(state, extras);
}

// The match in FoundEntry, the done-th of the search or an arrival of a
// watch, through the per-file steps unless it is the run's log or journal.
FileOutcome HandleFound(RunState& state, RunExtras& extras, std::size_t done) {
  LString<255> path = Concat<255>(state.SourceDir, state.FoundEntry.Name);
  if (IsLogFile(state, path, &state.FoundEntry.Id) || extras.PassOver(path)) {
    return FileOutcome::kDone;
  }
  extras.BeforeFile(done);
  return ProcessFile(state, extras);
}

// Every match of FileSpec through the per-file steps. Status 0 when every
// file went through (or a dry run showed them), 1 when one failed or the
// search stopped the run. With --watch, the arrivals after it too, until a
// signal (0) or the loss of the folder (1).
int Run(RunState& state, const LongOptions& options,
        const std::vector<std::string>& words) {
  ShowBanner(state);
  if (!CheckRunSettings(state)) return 1;
  CheckFileSpec(state);
  RunExtras extras(state, options);
  if (int status = extras.Begin(words)) return status;
  // The watch starts before the search, so that nothing that arrives
  // while the run goes on is missed.
  std::unique_ptr<FolderWatch> watch;
  if (options.watch) {
    watch = std::make_unique<FolderWatch>(state, extras.progress());
    if (int status = watch->Start()) return status;
  }
  // A signal ends a run with 128 plus its number, a watch (a service
  // stop) with 0.
  auto stopped = [&](int sig) { return watch != nullptr ? 0 : 128 + sig; };
  int stop = 0;
  bool any_failed = false;
  // A move an earlier run could not finish is settled first, so that a
  // source put back is seen by this run's search. Only a move leaves
  // private names, so only a move looks for them.
  if (state.settings.TransferMode == 'M') {
    SettleKilledMoves(state, [&] {
      state.LeftForLater = true;
      ReportFile(state, extras);
    });
  }
  bool found = FindMatch(state, 'F', &stop);
  extras.Started();
  std::size_t done = 0;
  while (found) {
    if (int sig = PendingInterrupt()) return stopped(sig);
    const FileOutcome outcome = HandleFound(state, extras, done);
    if (outcome == FileOutcome::kFailed) any_failed = true;
    if (watch != nullptr) watch->AfterFile(outcome == FileOutcome::kLater);
    ++done;
    found = FindMatch(state, 'N', &stop);
  }
  if (watch != nullptr && stop == 0 && PendingInterrupt() == 0) {
    return watch->Run([&] {
      return HandleFound(state, extras, done++) == FileOutcome::kLater;
    });
  }
  if (int sig = PendingInterrupt()) return stopped(sig);
  watch.reset();
  extras.End();
  if (stop != 0) return stop;
  return any_failed && !options.dry_run ? 1 : 0;
}

}  // namespace

void ShowBanner(RunState& state) { WriteBanner(state, *state.console); }

void ShowHelpScreen(RunState& state) {
  state.console->ClearScreen();
  WriteHelpBox(*state.console);
}

void ShowSettings(RunState& state) {
  const DefaultsBlock& s = state.settings;
  Console& out = *state.console;
  out.WriteLine(Cat("Current FileSpec  : ", s.FileSpec.view()));
  switch (s.TransferMode) {
    case 'N':
      out.WriteLine("File will NOT be moved after renaming");
      break;
    case 'C':
      out.WriteLine(Cat("File will be copied to ", s.TargetDir.view(),
                        " after renaming"));
      break;
    case 'M':
      out.WriteLine(
          Cat("File will be moved to ", s.TargetDir.view(), " after renaming"));
      break;
  }
  switch (s.LogMode) {
    case 'N':
      out.WriteLine("No logs of the transaction will be kept");
      break;
    case 'A':
      out.WriteLine(
          Cat("All transactions will be appended to ", s.LogFileName.view()));
      break;
    case 'O':
      out.WriteLine(
          Cat("All transactions will be written to ", s.LogFileName.view()));
      break;
  }
  if (s.DateFormat >= 1 && s.DateFormat <= 6) {
    out.WriteLine(kFormatLines[s.DateFormat - 1]);
  }
}

void CheckFileSpec(RunState& state) {
  std::string_view spec = state.settings.FileSpec.view();
  if (spec.empty()) {
    state.ErrorText = "No filespec specified for the conversion process";
    return;
  }
  state.SourceDir = SplitFileSpec(spec).dir;
}

bool FindMatch(RunState& state, char mode, int* stop_status) {
  std::uint16_t code =
      mode == 'F' ? FindFirstMatch(state)
                  : state.env->FindNext(&state.search, &state.FoundEntry);
  return !SearchEnded(state, code, stop_status);
}

bool SearchEnded(RunState& state, std::uint16_t code, int* stop_status) {
  switch (code) {
    case kDosOk:
      return false;
    case kDosNoMoreFiles:
      return true;
    case kDosPathNotFound:
      state.console->WriteLine(
          "Directory does not exist. Terminating program...");
      *stop_status = 1;
      return true;
    default:
      state.console->WriteLine(Cat("Directory cannot be searched (error ",
                                   std::to_string(code),
                                   "). Terminating program..."));
      *stop_status = 1;
      return true;
  }
}

int RunDaytag(const std::vector<std::string>& words, RunState& state) {
  StartDatePictures(*state.env);
  IgnoreBrokenPipe();
  // The long options follow GNU usage: their text goes to standard output,
  // so that it can be paged or searched; the DOS texts stay on the console.
  if (HasWord(words, "--help")) {
    WriteHelpBox(*state.output);
    for (std::string_view line : kLongOptionsHelp) {
      state.output->WriteLine(line);
    }
    return 0;
  }
  if (HasWord(words, "--version")) {
    WriteBanner(state, *state.output);
    return 0;
  }
  LongOptions options;
  std::vector<std::string> dos_words = words;
  if (!TakeLongOptions(&dos_words, &options)) {
    state.console->WriteLine("Invalid command line");
    return 0;
  }
  if (!options.undo.empty()) {
    ShowBanner(state);
    return RunUndo(state, options);
  }
  switch (ParseCommandLine(dos_words, &state.settings)) {
    case OutcomeHelp:
      ShowHelpScreen(state);
      return 0;
    case OutcomeSettings:
      ShowSettings(state);
      return 0;
    case OutcomeInvalid:
      state.console->WriteLine("Invalid command line");
      return 0;
    case OutcomeRun:
    case OutcomeDefaults:
      break;
  }
  DeferInterrupts();
  const int status = Run(state, options, words);
  // The folders are closed through the host the run used them with.
  state.source_folder.Release(*state.env);
  state.target_folder.Release(*state.env);
  return status;
}

}  // namespace daytag
