/*
 * Swaps the host and the change recorder in RunState around a run, so that the per-file steps work
 * unchanged whether their changes reach the disk or stay in memory. Begin installs both,
 * BeforeFile and AfterFile bracket each file, and End puts the disk back. The real host stays in
 * disk_ meanwhile, so a preview's lines still reach standard output. RunUndo stands apart: it
 * picks its own host and uses no RunExtras.
 */
#include "daytag/run_extras.h"

#include <cstdio>

#include "daytag/undo.h"
#include "host/dos_names.h"
#include "host/interrupts.h"

namespace daytag {
namespace {

// The journal of a real run: every change is written at once; a write
// that fails stops the run, as a failed log write does.
class JournalRecorder final : public ChangeRecorder {
 public:
  JournalRecorder(RunState& state, JournalWriter& writer)
      : state_(state), writer_(writer) {}
  void Record(const Change& change) override {
    // RuntimeErrorStop does not return, so the caller gets back from here only when the writer
    // reported 0.
    if (std::uint16_t code = writer_.Record(change)) {
      RuntimeErrorStop(state_, code, "journal writing " + writer_.path());
    }
  }

 private:
  RunState& state_;
  JournalWriter& writer_;
};

// A line on standard output, through the disk's host (a dry run's host
// writes nothing else).
void WriteOut(RunState& state, DosEnv& disk, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::size_t written = 0;
  std::uint16_t code =
      disk.Write(kStdOutHandle, line.data(), line.size(), &written);
  // A write can succeed and still be short: of "ab" plus its newline 3 bytes are due, and 2
  // written turn into code 101, which stops the run too.
  if (code == kDosOk && written != line.size()) code = 101;
  if (code != kDosOk) {
    RuntimeErrorStop(state, code, "preview writing standard output");
  }
}

}  // namespace

bool IsJournalFile(RunState& state, std::string_view path) {
  if (!state.JournalIdKnown) return false;
  FileId id;
  // Compares identities, not text, so another spelling of the journal's path matches as well. A
  // path whose identity cannot be read counts as not the journal.
  return state.env->GetFileId(path, &id) == kDosOk && id == state.JournalId;
}

std::string JournalTime(DosEnv& env) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  env.GetDate(&year, &month, &day);
  env.GetTime(&hour, &minute, &second);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month,
                day, hour, minute, second);
  return text;
}

RunExtras::RunExtras(RunState& state, const LongOptions& options)
    : state_(state),
      options_(options),
      disk_(state.env),
      journal_(state.env),
      progress_(state.console),
      stdout_is_terminal_(StandardOutputIsTerminal()) {}

RunExtras::~RunExtras() { End(); }

int RunExtras::Begin(const std::vector<std::string>& words) {
  if (options_.dry_run) {
    preview_ = std::make_unique<PreviewEnv>(disk_);
    state_.env = preview_.get();
    state_.recorder = &changes_;
    // A stop the real run would come to ends the preview there too, with
    // the file's line telling it.
    changes_.on_stop = [this](std::string_view line) {
      state_.ErrorText = line;
      BeforeStandardOutput();
      WriteOut(state_, *disk_, PreviewLine(state_, changes_.changes));
    };
    return 0;
  }
  // Reached only without dry_run: a dry run opens no journal, even when one is named.
  if (options_.journal.empty()) return 0;
  std::string dir;
  std::uint16_t code = disk_->GetCurrentDir(&dir);
  if (code == kDosOk) {
    code = journal_.Open(options_.journal,
                         FormatRunHeader(JournalTime(*disk_), dir, words));
  }
  // Covers both steps above: when the current directory cannot be read, Open is not tried.
  if (code != kDosOk) {
    std::string reason(RefusalText(journal_.refusal()));
    if (!reason.empty()) reason = ": " + reason;
    state_.console->WriteLine(
        "Unable to write to the journal " + options_.journal + " (error " +
        std::to_string(code) + ")" + reason + ". Terminating program...");
    return 1;
  }
  // If the identity cannot be read the run goes on, but IsJournalFile then answers false for every
  // path.
  state_.JournalIdKnown = journal_.Identity(&state_.JournalId) == kDosOk;
  journal_recorder_ = std::make_unique<JournalRecorder>(state_, journal_);
  state_.recorder = journal_recorder_.get();
  return 0;
}

bool RunExtras::PassOver(std::string_view path) {
  return IsJournalFile(state_, path);
}

void RunExtras::Started() {
  // The snapshot holds every name of the folder; the run gets the matches.
  std::size_t found = 0;
  for (const DosName& name : state_.search.names) {
    if (MatchesPattern(name.view(), state_.search.form)) ++found;
  }
  progress_.Start(found);
}

void RunExtras::BeforeFile(std::size_t done) {
  progress_.Step(done, state_.FoundEntry.Name.view());
  // Emptied per file, else a preview line would repeat the changes of earlier files.
  changes_.changes.clear();
}

bool RunExtras::AfterFile() {
  if (!options_.dry_run) return false;
  BeforeStandardOutput();
  WriteOut(state_, *disk_, PreviewLine(state_, changes_.changes));
  return true;
}

void RunExtras::End() {
  progress_.Clear();
  // The recorder is a member of this object or owned by it, so the state must not keep the
  // pointer.
  state_.recorder = nullptr;
  state_.JournalIdKnown = false;
  // Must precede the reset of env below, since the handles have to be closed through the host that
  // opened them.
  if (preview_ != nullptr) {
    // The folders the run opened are the preview's.
    state_.source_folder.Release(*state_.env);
    state_.target_folder.Release(*state_.env);
  }
  state_.env = disk_;
  if (!journal_.is_open()) return;
  if (std::uint16_t code = journal_.Close()) {
    RuntimeErrorStop(state_, code, "journal closing " + options_.journal);
  }
}

int RunUndo(RunState& state, const LongOptions& options) {
  DosEnv* disk = state.env;
  UndoOutput output;
  output.console = state.console;
  output.preview = [&state, disk](std::string_view line) {
    WriteOut(state, *disk, line);
  };
  output.interrupted = [] { return PendingInterrupt() != 0; };
  DeferInterrupts();
  int status = 0;
  if (options.dry_run) {
    PreviewEnv preview(disk);
    status = UndoLastRun(preview, options.undo, true, output);
  } else {
    status = UndoLastRun(*disk, options.undo, false, output);
  }
  // A pending signal outranks the undo's own status: signal 2 gives 130.
  if (int sig = PendingInterrupt()) return 128 + sig;
  return status;
}

}  // namespace daytag
