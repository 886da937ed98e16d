#include "daytag/run/run_extras.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/dos_names.h"
#include "common/file_spec.h"
#include "daytag/core/error_text.h"
#include "daytag/core/log_journal_ids.h"
#include "daytag/preview/preview_env.h"
#include "daytag/records/journal_trust.h"
#include "daytag/records/record_opens.h"
#include "daytag/run/confine_run.h"
#include "daytag/undo/undo.h"
#include "host/interrupts.h"
#include "host/posix/guarded_open.h"

namespace daytag {
namespace {

// A folder of the run as a path the run uses it by ("mail/", "" for the
// current directory) and as the journal names it (absolute).
struct FolderName {
  std::string used;
  std::string absolute;
};

// The journal of a real run: every change is written before it is made; a
// write that fails stops the run before the change, as a failed log write
// does. Paths are written absolute, in the folders of the header.
class JournalRecorder final : public ChangeRecorder {
 public:
  JournalRecorder(JournalWriter& writer, std::vector<FolderName> folders)
      : writer_(writer), folders_(std::move(folders)) {}
  RunStop Record(const Change& change) override {
    // One Change kept for every line: its paths' room serves the next.
    line_.kind = change.kind;
    Absolute(change.from, &line_.from);
    Absolute(change.to, &line_.to);
    line_.size = change.size;
    line_.time = change.time;
    line_.id = change.id;
    line_.has_id = change.has_id;
    line_.has_facts = change.has_facts;
    line_.born = change.born;
    line_.born_known = change.born_known;
    return Stopped(writer_.Record(line_));
  }
  void Retract() override { writer_.Retract().IgnoreError(); }
  RunStop Renumbered(std::string_view path, const FileId& id) override {
    Absolute(std::string(path), &line_.to);
    return Stopped(writer_.RecordNewId(line_.to, id));
  }

 private:
  RunStop Stopped(DosCode code) const {
    if (!code) return {};
    return StopOnError(code, "journal writing " + writer_.path());
  }

  // *out gets path as the journal names it ("" stays "").
  void Absolute(const std::string& path, std::string* out) const {
    if (path.empty()) {
      out->clear();
      return;
    }
    // The folder whose path leads to the name (the longer one first: a
    // target inside the source directory).
    const FolderName* best = nullptr;
    for (const FolderName& f : folders_) {
      if (path.compare(0, f.used.size(), f.used) == 0 &&
          path.find('/', f.used.size()) == std::string::npos &&
          (best == nullptr || f.used.size() > best->used.size())) {
        best = &f;
      }
    }
    if (best == nullptr) {
      out->assign(path);
      return;
    }
    out->assign(best->absolute);
    out->append(path, best->used.size());
  }

  JournalWriter& writer_;
  std::vector<FolderName> folders_;
  Change line_;
};

// Every change goes to the file's list first, then to the journal.
class BothRecorder final : public ChangeRecorder {
 public:
  BothRecorder(ChangeList& list, ChangeRecorder& journal)
      : list_(list), journal_(journal) {}
  RunStop Record(const Change& change) override {
    if (RunStop stop = list_.Record(change)) return stop;
    return journal_.Record(change);
  }
  void Retract() override {
    list_.Retract();
    journal_.Retract();
  }
  RunStop Renumbered(std::string_view path, const FileId& id) override {
    return journal_.Renumbered(path, id);
  }

 private:
  ChangeList& list_;
  ChangeRecorder& journal_;
};

// The status of a run whose standard output lost its reader: the status a
// filter that SIGPIPE ends gets (128 + 13).
constexpr int kClosedOutputStatus = 141;

// A line on standard output, through the disk's host (a dry run's host
// writes nothing else). A stop when it fails; a quiet one when the reader
// is gone, so that "daytag --dry-run | head" ends at once, as filters do.
RunStop WriteOut(DosEnv& disk, std::string_view text) {
  std::string line(text);
  line += '\n';
  std::size_t written = 0;
  DosCode code = disk.Write(kStdOutHandle, line.data(), line.size(), &written);
  if (code == kDosOk && written != line.size()) code = kDosDiskWriteError;
  if (code != kDosOk && StandardOutputReaderGone()) {
    return RunStop::Quiet(kClosedOutputStatus);
  }
  return StopOnError(code, "preview writing standard output");
}

// A folder the run uses, absolute: the real path where it exists (links
// and ".." resolved), else the working directory and the path as given.
std::string AbsoluteFolder(const std::string& cwd, const std::string& used) {
  std::string path;
  if (RealFolderPath(used.empty() ? "." : used, &path) != kDosOk) {
    path = used.empty() || used.front() != '/' ? cwd + "/" + used : used;
  }
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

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

std::string JournalTime(DosEnv& env) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  env.GetDate(&year, &month, &day);
  env.GetTime(&hour, &minute, &second);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month,
                day, hour, minute, second);
  return text;
}

RunExtras::RunExtras(const RunContext& run, const LongOptions& options,
                     DosEnv* disk)
    : run_(run),
      options_(options),
      disk_(disk),
      journal_(options.dry_run ? run.env : disk),
      // --quiet: no progress line, of a run or of a watch.
      progress_(options.quiet ? nullptr : run.console),
      stdout_is_terminal_(StandardOutputIsTerminal()) {}

RunExtras::~RunExtras() { Abandon(); }

int RunExtras::Begin(const std::vector<std::string>& words, RunContext* run) {
  if (Shows()) run->recorder = &changes_;
  if (options_.journal.empty()) return 0;
  std::string dir;
  DosCode code = disk_->GetCurrentDir(&dir);
  OpenRefusal trust = OpenRefusal::kNone;
  std::vector<FolderName> folders;
  std::vector<std::string> absolute;
  if (code == kDosOk) {
    std::vector<std::string> used = {run_.SourceDir.str()};
    const Settings& s = run_.settings;
    if (IsTransfer(s.TransferMode)) {
      used.push_back(s.TargetDir.str());
    }
    for (const std::string& u : used) {
      FolderName f{u, AbsoluteFolder(dir, u)};
      if (std::find(absolute.begin(), absolute.end(), f.absolute) ==
          absolute.end()) {
        absolute.push_back(f.absolute);
      }
      folders.push_back(std::move(f));
    }
    DosEnv& host = options_.dry_run ? *run_.env : *disk_;
    OpenRefusal refusal = OpenRefusal::kNone;
    code = journal_folder_.Open(host, options_.journal, &refusal);
    if (refusal == OpenRefusal::kForeignLink) {
      run_.console->WriteLine(
          ForeignLinkFolderText(SplitFileSpec(options_.journal).dir));
      return 1;
    }
    // A journal its undo would refuse is refused before anything is
    // written, with the reason the undo would give.
    if (code == kDosOk) {
      trust = JournalTrustAt(host, journal_folder_.handle(),
                             journal_folder_.name());
      if (trust != OpenRefusal::kNone) code = kDosAccessDenied;
    }
    if (code == kDosOk) {
      code = journal_.Open(
          journal_folder_.handle(), journal_folder_.name(), options_.journal,
          FormatRunHeader(JournalTime(*disk_), dir, absolute, words));
    }
  }
  if (code != kDosOk) {
    // Interrupted while another run held the journal.
    if (int sig = PendingInterrupt()) return 128 + sig;
    std::string reason(
        RefusalText(trust != OpenRefusal::kNone ? trust : journal_.refusal()));
    if (!reason.empty()) reason = ": " + reason;
    run_.console->WriteLine("Unable to write to the journal " +
                            options_.journal + " (error " +
                            std::to_string(code.number()) + ")" + reason +
                            ". Terminating program...");
    return 1;
  }
  run->journal_id_known = journal_.Identity(&run->journal_id) == kDosOk;
  // Lines go in writes of their own under a watch, which lives long and
  // writes a line now and then (a reader following the file sees each at
  // once, never reserved room), and where a log that is the journal itself
  // appends to it between the lines.
  RunCaches scratch(run->env);
  if (options_.watch || !run->journal_id_known ||
      IsLogFile(*run, scratch, options_.journal, &run->journal_id)) {
    journal_.WriteEveryLine();
  }
  // A dry run's journal only takes its name: the changes stay in the list.
  if (options_.dry_run) return 0;
  journal_recorder_ =
      std::make_unique<JournalRecorder>(journal_, std::move(folders));
  run->recorder = journal_recorder_.get();
  if (options_.verbose) {
    both_recorder_ =
        std::make_unique<BothRecorder>(changes_, *journal_recorder_);
    run->recorder = both_recorder_.get();
  }
  return 0;
}

bool RunExtras::PassOver(std::string_view path, const FileId& id) {
  return IsJournalFile(run_, path, &id);
}

void RunExtras::Started(const DirIterator& search) {
  // The snapshot holds every name of the folder; the run gets the matches.
  progress_.Start(search.CountMatches());
}

void RunExtras::BeforeFile(std::size_t done, const SearchRec& entry) {
  progress_.Step(done, entry.Name.view());
  changes_.changes.clear();
}

bool RunExtras::Logs() const {
  if (run_.settings.LogMode == LogMode::kNone) return false;
  return !options_.dry_run || !run_.settings.LogFileName.empty();
}

RunStop RunExtras::AfterFile(const FileRecord& file) {
  if (!Shows()) return {};
  BeforeStandardOutput();
  return WriteOut(*disk_, PreviewLine(run_, file, changes_.changes));
}

RunStop RunExtras::Stopping(const FileRecord& file, const RunStop& stop) {
  if (!Shows() || stop.quiet()) return stop;
  // A stop the real run would come to ends the preview there too, with
  // the file's line telling it.
  FileRecord stopped = file;
  stopped.ErrorText = stop.Line();
  BeforeStandardOutput();
  RunStop own = WriteOut(*disk_, PreviewLine(run_, stopped, changes_.changes));
  return own ? own : stop;
}

void RunExtras::Abandon() {
  abandoned_ = true;
  End();
}

void RunExtras::End() {
  if (ended_) return;
  ended_ = true;
  progress_.Clear();
  if (journal_folder_.tried()) {
    journal_folder_.Close(options_.dry_run ? *run_.env : *disk_);
  }
  if (!journal_.is_open()) return;
  if (DosCode code = journal_.Close(); code != kDosOk && !abandoned_) {
    stop_ = RunStop(code, "journal closing " + options_.journal);
  }
}

int RunUndo(RunSetup& setup, const LongOptions& options) {
  DosEnv* disk = setup.env;
  UndoOutput output;
  output.console = setup.console;
  // A failed line of the preview ends the undo before its next step; the
  // lines after it are not tried.
  RunStop stop;
  output.preview = [&stop, disk](std::string_view line) {
    if (!stop) stop = WriteOut(*disk, line);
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
  int status = 0;
  if (options.dry_run) {
    PreviewEnv preview(disk);
    status = UndoLastRun(preview, options.undo, true, output, disk);
  } else {
    status = UndoLastRun(*disk, options.undo, false, output);
  }
  progress.Clear();
  if (stop) {
    if (!stop.quiet()) setup.console->WriteLine(stop.Line());
    return stop.Status();
  }
  if (int sig = PendingInterrupt()) {
    setup.console->WriteLine(UndoInterruptedText(sig, where, options));
    return 128 + sig;
  }
  return status;
}

}  // namespace daytag
