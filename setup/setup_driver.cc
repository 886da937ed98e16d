#include "setup/setup_driver.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/file_exists.h"
#include "setup/console_screen.h"
#include "setup/exe_patch_file.h"
#include "setup/package_owner.h"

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

// Tries dir + name; true with *full_name set when it fits and exists.
// a folder and a name, joined in that order
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool TryIn(DosEnv& env, std::string_view dir, std::string_view name,
           LString<255>* full_name) {
  std::string candidate = EnsureTrailingBackslash(dir);
  candidate.append(name);
  // A name cut to 255 characters could name another file.
  if (candidate.size() > LString<255>::capacity()) return false;
  if (!FileExists(env, candidate)) return false;
  *full_name = candidate;
  return true;
}

// How often the len bytes of pattern occur in the open file, counting up
// to 2; -1 when the file cannot be read.
int CountOccurrences(ExePatchFile& file, const std::uint8_t* pattern,
                     std::size_t len) {
  std::int64_t size = 0;
  if (!file.Size(&size)) return -1;
  constexpr std::size_t kChunk = 32768;
  std::string buf;
  int found = 0;
  for (std::int64_t pos = 0; pos < size && found < 2;) {
    std::size_t n =
        static_cast<std::size_t>(std::min<std::int64_t>(kChunk, size - pos));
    std::size_t kept = buf.size();
    buf.resize(kept + n);
    file.ReadAt(pos, buf.data() + kept, static_cast<std::uint16_t>(n));
    if (!file.LastStatus().ok()) return -1;
    pos += static_cast<std::int64_t>(n);
    std::string_view text(buf);
    std::string_view want(reinterpret_cast<const char*>(pattern), len);
    for (std::size_t at = text.find(want); at != std::string_view::npos;
         at = text.find(want, at + 1)) {
      ++found;
    }
    // The last len - 1 bytes go on with the next chunk, so that a match on
    // the border is seen whole, and once.
    buf.erase(0, buf.size() - std::min(buf.size(), len - 1));
  }
  return found;
}

std::string StatusText(const char* what, PatchStatus status,
                       const char* consequence) {
  return std::string(what) + " (status " + std::to_string(status.Number()) +
         "), " + consequence;
}

}  // namespace

// name, own folder and PATH, in the order of the search
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool FindOnPath(DosEnv& env, std::string_view name, std::string_view own_dir,
                std::string_view path_var, LString<255>* full_name) {
  *full_name = name;
  if (name.empty()) return false;
  if (FileExists(env, name)) return true;
  if (!own_dir.empty() && TryIn(env, own_dir, name, full_name)) return true;
  while (true) {
    std::size_t colon = path_var.find(':');
    std::string_view entry = path_var.substr(0, colon);
    if (!entry.empty() && TryIn(env, entry, name, full_name)) return true;
    if (colon == std::string_view::npos) break;
    path_var.remove_prefix(colon + 1);
  }
  *full_name = name;
  return false;
}

std::string OwnDirectory() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  std::size_t slash = buf.rfind('/');
  if (slash == std::string::npos) return {};
  buf.resize(slash + 1);
  return buf;
}

namespace {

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

// Finds the one record of this version in the open file and reads it into
// *record; *offset is where it lies. 0, or the exit code 2 after the
// console line.
int ReadRecord(ExePatchFile& file, Console& console,
               const LString<255>& exe_name, DefaultsBlock* record,
               std::int64_t* offset) {
  // The working copy starts as the shipped record; its first five bytes are
  // the marker, so only a record of this very version is found.
  *record = ShippedDefaults();
  if (!file.SearchBackward(RecordBytes(*record), kMarkerSize, 0)) {
    console.WriteLine("Failed to find configuration area, halting program");
    return 2;
  }
  *offset = file.FoundOffset();
  // Which of two records daytag reads cannot be known from outside; saving
  // into the other would change nothing a run sees.
  const int records = CountOccurrences(file, RecordBytes(*record), kMarkerSize);
  if (records < 0) {
    console.WriteLine("Failed to find configuration area, halting program");
    return 2;
  }
  if (records > 1) {
    console.WriteLine(
        "Failed to find configuration area: the marker occurs more than once "
        "in " +
        exe_name.str() + ", halting program");
    return 2;
  }
  file.ReadAt(*offset, RecordBytes(*record), kDefaultsBlockSize);
  if (!file.LastStatus().ok()) {
    // A record cut off by the end of the file: the form would show values
    // that are not daytag's, and a save would write past its end.
    console.WriteLine("Failed to read configuration area, halting program");
    return 2;
  }
  return 0;
}

// The record a run edits, chosen before the form.
struct EditPlan {
  enum class Kind : std::uint8_t { kExecutable, kUserFile, kSystemFile };
  Kind kind = Kind::kExecutable;
  std::string path;            // the file edited, or made by the save
  bool create = false;         // a defaults file that the save makes
  std::string start_from;      // create: the file its first record comes from
  bool start_is_file = false;  // start_from is a defaults file
  std::string package;         // kExecutable: the package holding it, or ""
  std::string read_first;      // kExecutable: a defaults file daytag reads
                               // before it, or ""
  std::string user_file;       // the user's defaults file, or "" when unknown
};

bool Present(DosEnv& env, const std::string& path) {
  std::uint8_t attr = 0;
  return !path.empty() && env.GetAttr(path, &attr) == kDosOk;
}

// Chooses the record to edit as SetupPlaces says; exe is the daytag found
// or named.
EditPlan PlanEdit(DosEnv& env, const SetupPlaces& places,
                  const SetupReport& report, const std::string& exe) {
  const DefaultsFiles& files = places.files;
  EditPlan plan{
      EditPlan::Kind::kExecutable, exe, false, exe, false, "", "", files.user};
  const bool user = Present(env, files.user);
  const bool system = Present(env, files.system);
  if (places.system) {
    plan.kind = EditPlan::Kind::kSystemFile;
    plan.path = files.system;
    plan.create = !system;
    return plan;
  }
  const std::string full = EditedFileName(exe);
  plan.package =
      report.package_of ? report.package_of(full) : OwningPackage(full);
  OpenRefusal unused = OpenRefusal::kNone;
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
  plan.read_first = user ? files.user : system ? files.system : "";
  return plan;
}

// The edited file as the form's extra line names it: its absolute name,
// and for a defaults file (or a daytag of a package) what it is.
std::string FormFileName(const EditPlan& plan) {
  std::string name = EditedFileName(plan.path);
  const std::string made =
      plan.create ? ", a new file from " + EditedFileName(plan.start_from) : "";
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

// Every open of the file a run edits, and its making, go through here.
bool OpenEdited(ExePatchFile& file, const EditPlan& plan) {
  return plan.create ? file.Create(plan.path, kSetupSearchBuffer)
                     : file.Open(plan.path, SystemStamp, kSetupSearchBuffer);
}

// The record a new defaults file starts from, the one daytag reads
// without it: the system's file, or the record inside daytag. 0, or the
// exit code after the console line.
int ReadStartRecord(DosEnv& env, Console& console, const EditPlan& plan,
                    DefaultsBlock* record) {
  if (plan.start_is_file) {
    DefaultsFileRead read = ReadDefaultsFile(env, plan.start_from, record);
    if (read.kind == DefaultsFileRead::Kind::kRead) return 0;
    console.WriteLine("Failed to read configuration area, halting program");
    console.WriteLine(plan.start_from + ": " + read.why);
    return 2;
  }
  ExePatchFile file(&env);
  LString<255> exe_name;
  exe_name = plan.start_from;
  if (!file.Open(plan.start_from, SystemStamp, kSetupSearchBuffer,
                 OpenMode::kRead)) {
    console.WriteLine("Failed to open EXE file, halting program");
    return 1;
  }
  std::int64_t offset = 0;
  return ReadRecord(file, console, exe_name, record, &offset);
}

// The user's defaults file as the advice names it.
std::string UserFileText(const EditPlan& plan) {
  return plan.user_file.empty() ? std::string("~/.config/daytag/defaults")
                                : plan.user_file;
}

// The lines that say where the defaults were saved; for daytag itself,
// what an upgrade does to a file of a package and the way to defaults of
// one's own, and the defaults file daytag reads instead where one exists.
void ReportSaved(const SetupReport& report, const EditPlan& plan) {
  if (report.output == nullptr) return;
  Console& out = *report.output;
  const std::string path = EditedFileName(plan.path);
  out.WriteLine("Defaults saved in " + path);
  if (plan.kind != EditPlan::Kind::kExecutable) return;
  if (!plan.package.empty()) {
    out.WriteLine(path + " belongs to the package " + plan.package +
                  ": an upgrade of the package replaces it, and these "
                  "defaults with it.");
    out.WriteLine(
        "For defaults of your own, run tagsetup without a path: it edits " +
        UserFileText(plan) + ", which daytag reads first.");
  }
  if (!plan.read_first.empty()) {
    out.WriteLine("daytag reads " + plan.read_first +
                  " first: these defaults count only while it does not "
                  "exist.");
  }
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

// Makes the folder of a new defaults file; false after the console line.
bool MakeFolderOf(Console& console, const std::string& path) {
  const std::filesystem::path folder =
      std::filesystem::path(path).parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) return true;
  console.WriteLine("Failed to make the folder " + folder.string() + " (" +
                    error.message() + "), defaults not saved");
  return false;
}

// Writes the record at offset into the open file (for a new defaults file,
// made first) and closes it. The exit code, after the console line of a
// failure.
int Save(DosEnv& env, ExePatchFile& file, Console& console,
         const EditPlan& plan, const DefaultsBlock& record,
         std::int64_t offset) {
  if (plan.create) {
    if (!MakeFolderOf(console, plan.path)) return 1;
    if (!OpenEdited(file, plan)) {
      console.WriteLine("Failed to make " + plan.path + " (error " +
                        std::to_string(file.OpenStatus().number()) +
                        "), defaults not saved");
      return 1;
    }
  }
  file.WriteAt(offset, RecordBytes(record), kDefaultsBlockSize);
  if (!file.LastStatus().ok()) {
    console.WriteLine(StatusText("Failed to write configuration area",
                                 file.LastStatus(), "defaults not saved"));
    // A file made for this save holds nothing daytag could read.
    if (plan.create) {
      file.Close();
      env.Delete(plan.path).IgnoreError();
    }
    return 1;
  }
  file.Close();
  if (!file.LastStatus().ok()) {
    console.WriteLine(StatusText("Failed to close EXE file", file.LastStatus(),
                                 "defaults may not be saved"));
    return 1;
  }
  return 0;
}

// Shows the form over *record and, when it is accepted, saves it at
// offset and reports where it went. The exit code.
int EditAndSave(DosEnv& env, ExePatchFile& file, Console& console,
                const SetupForm& form, const SetupReport& report,
                const EditPlan& plan, DefaultsBlock* record,
                std::int64_t offset, const std::function<void()>& confine) {
  EntryScreen screen;
  screen.SetFileName(FormFileName(plan));
  const SetupForm real = {
      [&screen](DefaultsBlock* copy) { return screen.Build(copy); },
      [&screen] { return screen.Run(); },
      [&screen] { return screen.BuildFailure(); }};
  const SetupForm& use = form.build ? form : real;
  if (int status = use.build(record); status != 0) {
    console.WriteLine("Error initializing entry screen: " +
                      std::to_string(status));
    if (std::string why = use.why ? use.why() : ""; !why.empty()) {
      console.WriteLine(why);
    }
    return 1;
  }
  // The terminal's description is read by now: the form runs on the
  // terminal it has open.
  if (confine) confine();
  if (use.run() != AcceptCommand) {
    if (report.output != nullptr) report.output->WriteLine("Nothing saved");
    return 0;
  }
  if (int status = Save(env, file, console, plan, *record, offset)) {
    return status;
  }
  ReportSaved(report, plan);
  return 0;
}

// Opens a defaults file in place and reads its record. 0, or the exit code
// after the console line.
int LoadDefaultsFile(ExePatchFile& file, Console& console, const EditPlan& plan,
                     DefaultsBlock* record) {
  if (!OpenEdited(file, plan)) {
    console.WriteLine("Failed to open " + plan.path + " (error " +
                      std::to_string(file.OpenStatus().number()) +
                      "), halting program");
    return 1;
  }
  std::int64_t size = 0;
  if (file.Size(&size) &&
      size == static_cast<std::int64_t>(kDefaultsBlockSize)) {
    file.ReadAt(0, RecordBytes(*record), kDefaultsBlockSize);
  }
  if (!file.LastStatus().ok()) {
    console.WriteLine("Failed to read configuration area, halting program");
    return 2;
  }
  if (std::string fault = DefaultsRecordFault(size, *record); !fault.empty()) {
    console.WriteLine("Failed to find configuration area, halting program");
    console.WriteLine(plan.path + ": " + fault);
    return 2;
  }
  return 0;
}

// Opens daytag itself and finds its record. 0, or the exit code after the
// console line.
int LoadExecutable(ExePatchFile& file, Console& console, const EditPlan& plan,
                   const LString<255>& exe_name, DefaultsBlock* record,
                   std::int64_t* offset) {
  // Opened for reading and writing, so a file that may not be written is
  // refused before anything else happens. Until the save, the file is only
  // read; every early return closes it as it was.
  if (!OpenEdited(file, plan)) {
    console.WriteLine("Failed to open EXE file, halting program");
    if (file.OpenBusy()) {
      // Linux lets no one write the file of a running program.
      console.WriteLine(exe_name.str() +
                        " is busy: a daytag runs from it (a watch, say); "
                        "run tagsetup again once it has ended, or without a "
                        "path to edit " +
                        UserFileText(plan) + ", which daytag reads first.");
    } else if (file.OpenStatus() == kDosAccessDenied) {
      console.WriteLine(exe_name.str() +
                        " may not be written. For defaults of your own, run "
                        "tagsetup without a path: it edits " +
                        UserFileText(plan) + ", which daytag reads first.");
    }
    return 1;
  }
  return ReadRecord(file, console, exe_name, record, offset);
}

}  // namespace

std::string EditedFileName(const std::string& name) {
  if (char* real = realpath(name.c_str(), nullptr); real != nullptr) {
    std::string out(real);
    std::free(real);
    return out;
  }
  if (name.starts_with('/')) return name;
  std::string cwd(PATH_MAX, '\0');
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return name;
  cwd.resize(cwd.find('\0'));
  return EnsureTrailingBackslash(cwd) + name;
}

int RunTagsetup(DosEnv& env, Console& console, const SetupPlaces& places,
                const SetupForm& form, const SetupReport& report) {
  console.ClearScreen();

  LString<255> exe_name;
  if (!LocateUtility(env, console, places, &exe_name)) return 1;
  const EditPlan plan = PlanEdit(env, places, report, exe_name.str());

  ExePatchFile file(&env);
  DefaultsBlock WorkingCopy{};
  std::int64_t offset = 0;
  int status = 0;
  if (plan.create) {
    status = ReadStartRecord(env, console, plan, &WorkingCopy);
  } else if (plan.kind == EditPlan::Kind::kExecutable) {
    status =
        LoadExecutable(file, console, plan, exe_name, &WorkingCopy, &offset);
  } else {
    status = LoadDefaultsFile(file, console, plan, &WorkingCopy);
  }
  if (status != 0) return status;
  // A file the save makes is reached through the folder it goes into, or
  // the nearest folder on its way that exists (the rest is made too); one
  // that may not be written there is refused before any edit is typed.
  DosFolder folder(env);
  bool own_folder = false;
  if (plan.create) {
    const std::string dir = OpenNearestFolder(plan.path, &folder, &own_folder);
    OpenRefusal unused = OpenRefusal::kNone;
    if (env.CheckChange(EnsureTrailingBackslash(dir) + "daytag",
                        ChangeCheck::kEntry, &unused) != kDosOk) {
      console.WriteLine("Failed to make " + plan.path + ", halting program");
      console.WriteLine(dir + " may not be written" +
                        (plan.kind == EditPlan::Kind::kSystemFile
                             ? std::string(": run sudo tagsetup --system")
                             : std::string()));
      return 1;
    }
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
  return EditAndSave(env, file, console, form, report, plan, &WorkingCopy,
                     offset, confine);
}

int TagsetupMain(const std::vector<std::string>& args, DosEnv& env,
                 Console& console, Console& output) {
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
  if (std::string why; !TerminalCanShowForm(&why)) {
    console.WriteLine(why);
    return 1;
  }
  const char* path = std::getenv("PATH");
  SetupPlaces places{OwnDirectory(), path != nullptr ? path : "", exe_path,
                     system,         DefaultsFilesOfProcess(),    true};
  return RunTagsetup(env, console, places, {}, SetupReport{&output, {}});
}

}  // namespace daytag
