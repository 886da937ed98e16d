#include "daytag/confine_run.h"

#include <utility>

#include "common/file_spec.h"
#include "host/dos_file.h"

namespace daytag {
namespace {

// A plan's folders, opened for it and closed once the kernel holds the
// rules (a rule keeps its folder itself).
class PlanFolders {
 public:
  explicit PlanFolders(DosEnv& env) : env_(env) {}
  // Adds the folder dir ("" the current one) with reach; a folder that
  // cannot be opened is left out (the step that needs it fails as it
  // would).
  void Add(std::string_view dir, Reach reach) {
    DosFolder folder(env_);
    if (folder.Open(dir) != kDosOk) return;
    plan_.rules.push_back({folder.get(), kNoHandle, reach});
    open_.push_back(std::move(folder));
  }
  ConfinePlan& plan() { return plan_; }

 private:
  DosEnv& env_;
  ConfinePlan plan_;
  std::vector<DosFolder> open_;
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
         std::to_string(got.error) + ")";
}

void ConfineRun(DosEnv& disk, const RunContext& run,
                const LongOptions& options) {
  const DefaultsBlock& s = run.settings;
  const bool preview = options.dry_run;
  const Reach change = preview ? Reach::kRead : Reach::kChange;
  const Reach write = preview ? Reach::kRead : Reach::kWrite;
  PlanFolders folders(disk);
  folders.Add(run.SourceDir.view(), change);
  if (s.TransferMode == 'C' || s.TransferMode == 'M') {
    folders.Add(s.TargetDir.view(), change);
  }
  if (s.LogMode != 'N' && !s.LogFileName.empty()) {
    folders.Add(SplitFileSpec(s.LogFileName.view()).dir, write);
  }
  if (!options.journal.empty()) {
    folders.Add(SplitFileSpec(options.journal).dir, write);
  }
  folders.plan().asks_writers = true;
  Confine(disk, *run.console, folders, options.verbose && !options.quiet,
          preview ? "reading the run's folders" : "the run's folders");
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
