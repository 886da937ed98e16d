#include "setup/setup_driver.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "host/file_exists.h"
#include "setup/console_screen.h"
#include "setup/find_daytag.h"
#include "setup/package_owner.h"
#include "setup/record_io.h"

namespace daytag {
namespace {

constexpr std::string_view kTagsetupUsage[] = {
    "Usage: tagsetup            edits the defaults daytag reads: your own",
    "                           ~/.config/daytag/defaults if it exists, when",
    "                           /etc/daytag/defaults exists, or the daytag",
    "                           found (current directory, beside tagsetup,",
    "                           PATH) belongs to a package or may not be",
    "                           written; else the record inside that daytag",
    "       tagsetup PATH       edits the record inside the daytag at PATH",
    "       tagsetup --system   edits /etc/daytag/defaults, for all users",
    "       tagsetup --help     shows this help",
    "       tagsetup --version  shows the version",
};

// The exit status of a run that ended so.
int ExitStatus(SetupEnd end) {
  switch (end) {
    case SetupEnd::kOk:
      return 0;
    case SetupEnd::kFailed:
      return 1;
    case SetupEnd::kBadRecord:
      return 2;
  }
  return 1;
}

// The daytag to edit: the one named on the command line, else the first
// FindOnPath finds. False after the console line that says why not.
bool LocateUtility(DosEnv& env, Console& console, const SetupPlaces& places,
                   LString<255>* exe_name) {
  if (!places.exe_path.empty()) {
    if (places.exe_path.size() > LString<255>::capacity() ||
        !FileExists(env, places.exe_path)) {
      console.WriteLine("Failed to find " + places.exe_path +
                        ".  Halting program");
      std::uint8_t attr = 0;
      if (env.GetAttr(places.exe_path, &attr) == kDosOk &&
          (attr & kAttrDirectory) != 0) {
        console.WriteLine(places.exe_path +
                          " is a directory, not a daytag; name the file, "
                          "e.g. tagsetup " +
                          EnsureTrailingBackslash(places.exe_path) + "daytag");
      }
      return false;
    }
    *exe_name = places.exe_path;
    return true;
  }
  if (!FindOnPath(env, kUtilityName, places.own_dir, places.path_var,
                  exe_name)) {
    console.WriteLine("Failed to find daytag on the path.  Halting program");
    return false;
  }
  return true;
}

// Opens into *folder the folder that path goes into, or the nearest one on
// its way that exists (*own tells which), and gives its path; a folder
// that cannot be opened at all leaves *folder closed.
std::string OpenNearestFolder(const std::string& path, DosFolder* folder,
                              bool* own) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  *own = true;
  while (folder->Open(dir.string()) != kDosOk && dir.has_relative_path()) {
    dir = dir.parent_path();
    *own = false;
  }
  return dir.string();
}

// The parts of a run that the form's steps share.
struct SetupRun {
  DosEnv& env;
  ProcessEnv& process;
  Console& console;
  const SetupForm& form;
  const SetupReport& report;
  const EditPlan& plan;
};

// Shows the form over *record and, when it is accepted, saves it at
// offset and reports where it went.
SetupEnd EditAndSave(const SetupRun& run, ExePatchFile& file,
                     DefaultsBlock* record, std::int64_t offset,
                     const std::function<void()>& confine) {
  EntryScreen screen(&run.process);
  screen.SetFileName(FormFileName(run.env, run.process, run.plan));
  const SetupForm real = {
      [&screen](DefaultsBlock* copy) { return screen.Build(copy); },
      [&screen] { return screen.Run(); },
      [&screen] { return screen.BuildFailure(); }};
  const SetupForm& use = run.form.build ? run.form : real;
  if (int status = use.build(record); status != 0) {
    run.console.WriteLine("Error initializing entry screen: " +
                          std::to_string(status));
    if (std::string why = use.why ? use.why() : ""; !why.empty()) {
      run.console.WriteLine(why);
    }
    return SetupEnd::kFailed;
  }
  // The terminal's description is read by now: the form runs on the
  // terminal it has open.
  if (confine) confine();
  Console* output = run.report.output;
  if (use.run() != AcceptCommand) {
    if (output != nullptr) output->WriteLine("Nothing saved");
    return SetupEnd::kOk;
  }
  if (SetupEnd end = SaveRecord(run.env, run.process, file, run.console,
                                run.plan, *record, offset);
      end != SetupEnd::kOk) {
    return end;
  }
  if (output == nullptr) return SetupEnd::kOk;
  for (const std::string& line : SavedLines(run.env, run.process, run.plan)) {
    output->WriteLine(line);
  }
  return SetupEnd::kOk;
}

// A file the save makes is reached through the folder it goes into, or
// the nearest folder on its way that exists (the rest is made too); one
// that may not be written there is refused before any edit is typed.
// Opens that folder into *folder (*own: the file's own folder).
bool MayMakeFile(DosEnv& env, Console& console, const EditPlan& plan,
                 DosFolder* folder, bool* own) {
  const std::string dir = OpenNearestFolder(plan.path, folder, own);
  OpenRefusal unused = OpenRefusal::kNone;
  if (env.CheckChange(EnsureTrailingBackslash(dir) + "daytag",
                      ChangeCheck::kEntry, &unused) == kDosOk) {
    return true;
  }
  console.WriteLine("Failed to make " + plan.path + ", halting program");
  console.WriteLine(dir + " may not be written" +
                    (plan.kind == EditPlan::Kind::kSystemFile
                         ? std::string(": run sudo tagsetup --system")
                         : std::string()));
  return false;
}

SetupEnd RunSetup(DosEnv& env, ProcessEnv& process, Console& console,
                  const SetupPlaces& places, const SetupForm& form,
                  const SetupReport& report) {
  console.ClearScreen();

  LString<255> exe_name;
  if (!LocateUtility(env, console, places, &exe_name)) {
    return SetupEnd::kFailed;
  }
  const PackageOf package_of = report.package_of
                                   ? report.package_of
                                   : [&process](const std::string& path) {
                                       return OwningPackage(process, path);
                                     };
  const EditPlan plan =
      PlanEdit(env, process, places, package_of, exe_name.str());

  ExePatchFile file(&env);
  DefaultsBlock WorkingCopy{};
  std::int64_t offset = 0;
  SetupEnd end = SetupEnd::kOk;
  if (plan.create) {
    end = ReadStartRecord(env, console, plan, &WorkingCopy);
  } else if (plan.kind == EditPlan::Kind::kExecutable) {
    end = LoadExecutable(file, process, console, plan, exe_name, &WorkingCopy,
                         &offset);
  } else {
    end = LoadDefaultsFile(file, console, plan, &WorkingCopy);
  }
  if (end != SetupEnd::kOk) return end;
  DosFolder folder(env);
  bool own_folder = false;
  if (plan.create && !MayMakeFile(env, console, plan, &folder, &own_folder)) {
    return SetupEnd::kFailed;
  }
  std::function<void()> confine;
  if (places.confine && plan.create && folder.is_open()) {
    const Reach reach = own_folder ? Reach::kWrite : Reach::kChange;
    confine = [&env, &folder, reach] {
      ConfinePlan rules;
      rules.rules.push_back({folder.get(), kNoHandle, reach});
      env.Confine(rules);
    };
  } else if (places.confine && !plan.create) {
    confine = [&env, &file] {
      ConfinePlan rules;
      rules.rules.push_back({kNoDir, file.handle(), Reach::kFile});
      env.Confine(rules);
    };
  }
  return EditAndSave({env, process, console, form, report, plan}, file,
                     &WorkingCopy, offset, confine);
}

// The value of the environment variable name, "" when it is not set.
std::string Variable(ProcessEnv& process, std::string_view name) {
  return process.GetVariable(name).value_or("");
}

// The defaults files of the user process runs for.
DefaultsFiles DefaultsFilesOf(ProcessEnv& process) {
  const std::optional<std::string> xdg = process.GetVariable("XDG_CONFIG_HOME");
  const std::optional<std::string> home = process.GetVariable("HOME");
  return DefaultsFilesFor(xdg ? xdg->c_str() : nullptr,
                          home ? home->c_str() : nullptr);
}

}  // namespace

int RunTagsetup(DosEnv& env, ProcessEnv& process, Console& console,
                const SetupPlaces& places, const SetupForm& form,
                const SetupReport& report) {
  return ExitStatus(RunSetup(env, process, console, places, form, report));
}

int TagsetupMain(const std::vector<std::string>& args, DosEnv& env,
                 ProcessEnv& process, Console& console, Console& output) {
  auto has = [&args](std::string_view word) {
    return std::find(args.begin(), args.end(), word) != args.end();
  };
  if (has("--help")) {
    for (std::string_view line : kTagsetupUsage) output.WriteLine(line);
    return 0;
  }
  if (has("--version")) {
    output.WriteLine("tagsetup (DAYTAG) " + ShippedDefaults().Version.str());
    return 0;
  }
  std::string exe_path;
  bool system = false;
  for (const std::string& word : args) {
    std::string wrong;
    if (word == "--system") {
      if (!exe_path.empty()) wrong = "'--system' does not go with a path";
      system = true;
    } else if (word.size() > 1 && word.starts_with('-')) {
      wrong = "unrecognized option '" + word + "'";
    } else if (system) {
      wrong = "'" + word + "' does not go with --system";
    } else if (!exe_path.empty()) {
      wrong = "extra operand '" + word + "'";
    } else {
      exe_path = word;
    }
    if (!wrong.empty()) {
      console.WriteLine("tagsetup: " + wrong);
      console.WriteLine("Try 'tagsetup --help'.");
      return 2;
    }
  }
  // Before anything is looked for or drawn: a terminal that cannot place
  // the cursor would get a garbled form and wait for keys.
  if (std::string why; !TerminalCanShowForm(process, &why)) {
    console.WriteLine(why);
    return 1;
  }
  SetupPlaces places{OwnDirectory(process),
                     Variable(process, "PATH"),
                     exe_path,
                     system,
                     DefaultsFilesOf(process),
                     true};
  return RunTagsetup(env, process, console, places, {},
                     SetupReport{&output, {}});
}

}  // namespace daytag
