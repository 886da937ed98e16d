#include "daytag/run/run_builder.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/settings_check.h"
#include "daytag/core/error_text.h"
#include "daytag/run/confine_run.h"
#include "daytag/run/run_search.h"

namespace daytag {
namespace {

// A record changed by other means may hold settings no run can use; they
// are refused before any file is touched.
RunStop CheckRunSettings(const RunSetup& setup) {
  SettingsCheck check = CheckSettings(setup.record);
  if (check.fault == SettingsFault::kNone) return {};
  setup.console->WriteLine(check.why + ". Terminating program...");
  return RunStop::Told();
}

// Opens the run's folders before its first file, each once, by the host's
// walk: the FileSpec's folder, TargetDir for a copy or move, the log file's
// folder. No stop, or Told after the console line: a folder reached
// through a link of another user, a source or target that does not exist
// or cannot be opened. A log whose folder is missing fails at each entry,
// as it would by its path.
RunStop OpenRunFolders(DosEnv& env, Console& console, const Settings& s,
                       const FileSpecCheck& spec, RunCaches& caches) {
  OpenRefusal refusal = OpenRefusal::kNone;
  if (spec.named) {
    DosCode code = caches.source_folder.Open(env, spec.SourceDir, &refusal);
    if (refusal == OpenRefusal::kForeignLink) {
      console.WriteLine(ForeignLinkFolderText(spec.SourceDir.view()));
      return RunStop::Told();
    }
    // The open is the search's first step, and ends as the search would.
    switch (SearchEnded(console, spec.SourceDir.view(), code)) {
      case SearchEnd::kMatch:
        break;
      case SearchEnd::kNoMoreFiles:
        return {};
      case SearchEnd::kFailed:
        return RunStop::Told();
    }
  }
  if (IsTransfer(s.TransferMode)) {
    DosCode code = caches.target_folder.Open(env, s.TargetDir.view(), &refusal);
    if (refusal == OpenRefusal::kForeignLink) {
      console.WriteLine(ForeignLinkFolderText(s.TargetDir.view()));
      return RunStop::Told();
    }
    if (code == kDosPathNotFound) {
      console.WriteLine(NoTargetDirectoryText(s.TargetDir.view()));
      return RunStop::Told();
    }
    if (code != kDosOk) {
      console.WriteLine(
          "Directory " + s.TargetDir.str() + " cannot be opened (error " +
          std::to_string(code.number()) + "). Terminating program...");
      console.WriteLine(CauseLine(s.TargetDir.view(), code));
      return RunStop::Told();
    }
  }
  if (s.LogMode != LogMode::kNone && !s.LogFileName.empty()) {
    caches.log_folder.Open(env, s.LogFileName.view(), &refusal).IgnoreError();
    if (refusal == OpenRefusal::kForeignLink) {
      console.WriteLine(
          ForeignLinkFolderText(SplitFileSpec(s.LogFileName.view()).dir));
      return RunStop::Told();
    }
  }
  return {};
}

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

}  // namespace

FileSpecCheck CheckFileSpec(const Settings& settings) {
  FileSpecCheck check;
  std::string_view spec = settings.FileSpec.view();
  if (spec.empty()) return check;
  check.named = true;
  check.SourceDir = SplitFileSpec(spec).dir;
  return check;
}

BuiltRun::BuiltRun(const RunSetup& setup, const LongOptions& options)
    : setup_(setup),
      options_(options),
      preview_(options.dry_run ? std::make_unique<PreviewEnv>(setup.env)
                               : nullptr),
      host_(preview_ != nullptr ? preview_.get() : setup.env),
      caches_(host_),
      // --quiet: no progress line, of a run or of a watch.
      progress_(options.quiet ? nullptr : setup.console),
      lines_(options.dry_run || options.verbose, setup.env, progress_),
      journal_(options.journal, options.dry_run, host_, setup.env) {}

BuiltRun::~BuiltRun() = default;

bool BuiltRun::LogsEachFile() const {
  const Settings& s = run_->settings;
  if (s.LogMode == LogMode::kNone) return false;
  return !options_.dry_run || !s.LogFileName.empty();
}

RunStop BuiltRun::Build(const std::vector<std::string>& words) {
  Console& console = *setup_.console;
  if (RunStop stop = CheckRunSettings(setup_)) return stop;
  // The record is read here, once: the run sees only its settings.
  const Settings settings = ParseSettings(setup_.record);
  const FileSpecCheck spec = CheckFileSpec(settings);
  if (RunStop stop = OpenRunFolders(*host_, console, settings, spec, caches_)) {
    return stop;
  }
  JournalRun journal_run{&settings, spec.SourceDir.view(), &caches_.log_folder,
                         options_.watch, &words};
  if (RunStop stop = journal_.Open(console, journal_run)) return stop;
  // The recorder chain: the watch first (it notes what the run leaves in
  // its folder), then the run's own: the journal, the dry run's or
  // --verbose's list, or both.
  ChangeList* list = lines_.recorder();
  ChangeRecorder* own = list;
  if (ChangeRecorder* journal = journal_.recorder()) {
    if (list != nullptr) {
      both_ = std::make_unique<BothRecorder>(*list, *journal);
      own = both_.get();
    } else {
      own = journal;
    }
  }
  // The watch starts before the search, so that nothing that arrives
  // while the run goes on is missed.
  if (options_.watch) {
    watch_ = std::make_unique<FolderWatch>(caches_, progress_, own);
  }
  RunContext run(host_, setup_.console, settings);
  run.utf8_locale = setup_.utf8_locale;
  run.SourceDir = spec.SourceDir;
  run.journal_id_known = journal_.Identity(&run.journal_id);
  run.recorder = watch_ != nullptr ? watch_.get() : own;
  run_ = std::make_unique<const RunContext>(run);
  if (watch_ != nullptr) {
    if (RunStop stop = watch_->Start(*run_)) return stop;
  }
  if (setup_.confine_process) {
    ConfineRun(*setup_.env, *run_, caches_, journal_.folder(), options_);
  }
  return {};
}

}  // namespace daytag
