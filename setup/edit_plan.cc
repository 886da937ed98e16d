/*
 * Picks the one file a run edits and words the messages that name it. PlanEdit fills an EditPlan
 * from which files exist, may be written or belong to a package; the functions after it only read
 * that plan. The edited file's name goes through EditedFileName, so the user sees where a symbolic
 * link leads. Nothing here makes or changes a file.
 */
#include "setup/edit_plan.h"

#include "common/lstring.h"

namespace daytag {
namespace {

// An empty path counts as absent, and so does one whose GetAttr fails for whatever reason.
bool Present(DosEnv& env, const std::string& path) {
  std::uint8_t attr = 0;
  return !path.empty() && env.GetAttr(path, &attr) == kDosOk;
}

}  // namespace

EditPlan PlanEdit(DosEnv& env, ProcessEnv& process, const SetupPlaces& places,
                  const PackageOf& package_of, const std::string& exe) {
  const DefaultsFiles& files = places.files;
  // The values follow the order of EditPlan's fields. start_from is exe here, so a new defaults
  // file starts from the program's record unless a branch below names another.
  EditPlan plan{
      EditPlan::Kind::kExecutable, exe, false, exe, false, "", "", files.user};
  const bool user = Present(env, files.user);
  const bool system = Present(env, files.system);
  // Decided before package_of is asked, and even when exe_path is set.
  if (places.system) {
    plan.kind = EditPlan::Kind::kSystemFile;
    plan.path = files.system;
    plan.create = !system;
    return plan;
  }
  plan.package = package_of(EditedFileName(env, process, exe));
  OpenRefusal unused = OpenRefusal::kNone;
  // A program named by the caller, or an unknown user file, skips this branch. CheckChange comes
  // last, so it is asked only when nothing else has decided.
  if (places.exe_path.empty() && !files.user.empty() &&
      (user || system || !plan.package.empty() ||
       env.CheckChange(exe, ChangeCheck::kWrite, &unused) != kDosOk)) {
    plan.kind = EditPlan::Kind::kUserFile;
    plan.path = files.user;
    plan.create = !user;
    if (system) plan.start_from = files.system;
    plan.start_is_file = system;
    return plan;
  }
  // The user's file wins over the system's.
  plan.read_first = user ? files.user : system ? files.system : "";
  return plan;
}

std::string EditedFileName(DosEnv& env, ProcessEnv& process,
                           const std::string& name) {
  // CanonicalPath needs an existing file, so a defaults file still to be made gets its name from
  // the steps below.
  if (std::string real; process.CanonicalPath(name, &real) == kDosOk) {
    return real;
  }
  if (name.starts_with('/')) return name;
  std::string cwd;
  if (env.GetCurrentDir(&cwd) != kDosOk) return name;
  return EnsureTrailingBackslash(cwd) + name;
}

std::string FormFileName(DosEnv& env, ProcessEnv& process,
                         const EditPlan& plan) {
  std::string name = EditedFileName(env, process, plan.path);
  const std::string made =
      plan.create
          ? ", a new file from " + EditedFileName(env, process, plan.start_from)
          : "";
  switch (plan.kind) {
    case EditPlan::Kind::kUserFile:
      return name + " (your own defaults" + made + ")";
    case EditPlan::Kind::kSystemFile:
      return name + " (every user's defaults" + made + ")";
    case EditPlan::Kind::kExecutable:
      break;
  }
  if (!plan.package.empty()) {
    return name + " (of the package " + plan.package +
           ": an upgrade replaces these defaults)";
  }
  return name;
}

std::string UserFileText(const EditPlan& plan) {
  return plan.user_file.empty() ? std::string("~/.config/daytag/defaults")
                                : plan.user_file;
}

std::vector<std::string> SavedLines(DosEnv& env, ProcessEnv& process,
                                    const EditPlan& plan) {
  const std::string path = EditedFileName(env, process, plan.path);
  std::vector<std::string> lines = {"Defaults saved in " + path};
  // The kind decides, not package: PlanEdit leaves package filled in a kUserFile plan too.
  if (plan.kind != EditPlan::Kind::kExecutable) return lines;
  if (!plan.package.empty()) {
    lines.push_back(path + " belongs to the package " + plan.package +
                    ": an upgrade of the package replaces it, and these "
                    "defaults with it.");
    lines.push_back(
        "For defaults of your own, run tagsetup without a path: it edits " +
        UserFileText(plan) + ", which daytag reads first.");
  }
  if (!plan.read_first.empty()) {
    lines.push_back("daytag reads " + plan.read_first +
                    " first: these defaults count only while it does not "
                    "exist.");
  }
  return lines;
}

}  // namespace daytag
