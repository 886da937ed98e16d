#include "daytag/run/confine_run.h"

#include "common/file_spec.h"

namespace daytag {
namespace {

// A plan's folders, opened for it and closed once the kernel holds the
// rules (a rule keeps its folder itself).
class PlanFolders {
 public:
  explicit PlanFolders(DosEnv& env) : env_(env) {}
  ~PlanFolders() {
    for (DosDir d : opened_) env_.CloseDir(d).IgnoreError();
  }
  PlanFolders(const PlanFolders&) = delete;
  PlanFolders& operator=(const PlanFolders&) = delete;
  // Adds the folder dir ("" the current one) with reach, opened by the
  // host's walk, and returns it; a folder that cannot be opened is left
  // out (the step that needs it fails as it would): kNoDir.
  DosDir Add(std::string_view dir, Reach reach) {
    DosDir d = kNoDir;
    OpenRefusal refusal = OpenRefusal::kNone;
    if (env_.OpenFolder(kWorkingDir, dir, &d, &refusal) != kDosOk) {
      return kNoDir;
    }
    opened_.push_back(d);
    plan_.rules.push_back({d, kNoHandle, reach});
    return d;
  }
  // Adds the open folder d (none: kNoDir) with reach.
  void AddOpen(DosDir d, Reach reach) {
    if (d != kNoDir) plan_.rules.push_back({d, kNoHandle, reach});
  }
  ConfinePlan& plan() { return plan_; }

 private:
  DosEnv& env_;
  ConfinePlan plan_;
  std::vector<DosDir> opened_;
};

// tell: --verbose without --quiet, which keeps the console to what goes
// wrong.
void Confine(DosEnv& disk, Console& console, PlanFolders& folders, bool tell,
             std::string_view reach) {
  const Confinement got = disk.Confine(folders.plan());
  if (tell) console.WriteLine(ProtectionLine(got, reach));
}

}  // namespace

std::string ProtectionLine(const Confinement& got, std::string_view reach) {
  const std::string abi = "Landlock ABI " + std::to_string(got.abi);
  switch (got.protection) {
    case Protection::kConfined:
      return "Confined by " + abi + " to " + std::string(reach);
    case Protection::kUnavailable:
      return "Not confined: this system offers no Landlock";
    case Protection::kTooOld:
      return "Not confined: " + abi + " cannot let files move between folders";
    case Protection::kRefused:
      break;
  }
  return "Not confined: " + abi + " refused the rules (errno " +
         std::to_string(got.system_error) + ")";
}

void ConfineRun(DosEnv& disk, const RunContext& run, const RunCaches& caches,
                DosDir journal_folder, const LongOptions& options) {
  PlanFolders folders(disk);
  if (options.dry_run) {
    const Settings& s = run.settings;
    if (!s.FileSpec.empty()) {
      folders.plan().writers_in =
          folders.Add(run.SourceDir.view(), Reach::kRead);
    }
    if (IsTransfer(s.TransferMode)) {
      folders.Add(s.TargetDir.view(), Reach::kRead);
    }
    if (s.LogMode != LogMode::kNone && !s.LogFileName.empty()) {
      folders.Add(SplitFileSpec(s.LogFileName.view()).dir, Reach::kRead);
    }
    if (!options.journal.empty()) {
      folders.Add(SplitFileSpec(options.journal).dir, Reach::kRead);
    }
  } else {
    folders.AddOpen(caches.source_folder.handle(), Reach::kChange);
    folders.plan().writers_in = caches.source_folder.handle();
    folders.AddOpen(caches.target_folder.handle(), Reach::kChange);
    folders.AddOpen(caches.log_folder.handle(), Reach::kWrite);
    folders.AddOpen(journal_folder, Reach::kWrite);
  }
  folders.plan().asks_writers = true;
  Confine(disk, *run.console, folders, options.verbose && !options.quiet,
          options.dry_run ? "reading the run's folders" : "the run's folders");
}

void ConfineUndo(DosEnv& disk, Console& console,
                 const std::vector<std::string>& folders, DosHandle journal,
                 bool dry_run, bool tell) {
  PlanFolders plan(disk);
  for (const std::string& folder : folders) {
    plan.Add(folder, dry_run ? Reach::kRead : Reach::kChange);
  }
  if (journal != kNoHandle) {
    plan.plan().rules.push_back(
        {kNoDir, journal, dry_run ? Reach::kRead : Reach::kFile});
  }
  Confine(disk, console, plan, tell,
          dry_run ? "reading the journal's folders" : "the journal's folders");
}

}  // namespace daytag
