#include "setup/setup_driver.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "host/file_exists.h"
#include "setup/console_screen.h"
#include "setup/exe_patch_file.h"
#include "setup/package_owner.h"

namespace daytag {
namespace {

constexpr std::string_view kTagsetupUsage[] = {
    "Usage: tagsetup            edits the defaults stored in daytag, found in "
    "the current directory, beside tagsetup or on the PATH",
    "       tagsetup PATH       edits the defaults stored in the daytag at "
    "PATH",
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

// The lines that say where the defaults were saved; for a file of an
// installed package, what an upgrade does and the way to defaults of
// one's own.
void ReportSaved(const SetupReport& report, const std::string& path) {
  if (report.output == nullptr) return;
  Console& out = *report.output;
  out.WriteLine("Defaults saved in " + path);
  const std::string package =
      report.package_of ? report.package_of(path) : OwningPackage(path);
  if (package.empty()) return;
  std::string dir = path.substr(0, path.rfind('/') + 1);
  if (dir.size() > 1) dir.pop_back();
  out.WriteLine(path + " belongs to the package " + package +
                ": an upgrade of the package replaces it, and these defaults "
                "with it.");
  out.WriteLine(
      "For defaults of your own, copy daytag into ~/bin and run: tagsetup "
      "~/bin/daytag; ~/bin must come before " +
      dir + " in PATH, and hash -r makes bash forget the old place.");
}

// Shows the form over *record and, when it is accepted, writes the record
// back at offset, closes the file and reports where it went. The exit
// code.
int EditAndSave(ExePatchFile& file, Console& console, const SetupForm& form,
                const SetupReport& report, const std::string& path,
                DefaultsBlock* record, std::int64_t offset,
                const std::function<void()>& confine) {
  EntryScreen screen;
  screen.SetFileName(path);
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

  file.WriteAt(offset, RecordBytes(*record), kDefaultsBlockSize);
  if (!file.LastStatus().ok()) {
    console.WriteLine(StatusText("Failed to write configuration area",
                                 file.LastStatus(), "defaults not saved"));
    return 1;
  }
  file.Close();
  if (!file.LastStatus().ok()) {
    console.WriteLine(StatusText("Failed to close EXE file", file.LastStatus(),
                                 "defaults may not be saved"));
    return 1;
  }
  ReportSaved(report, path);
  return 0;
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

  // Opened for reading and writing, so a file that may not be written is
  // refused before anything else happens. Until the save, the file is only
  // read; every early return closes it as it was.
  ExePatchFile file(&env);
  if (!file.Open(exe_name, SystemStamp, kSetupSearchBuffer)) {
    console.WriteLine("Failed to open EXE file, halting program");
    if (file.OpenStatus() == kDosAccessDenied) {
      // An installed daytag belongs to the system; a copy of one's own
      // carries one's own defaults.
      console.WriteLine(
          exe_name.str() +
          " may not be written. For defaults of your own, copy daytag into "
          "~/bin (or another folder earlier in PATH) and run: tagsetup "
          "~/bin/daytag");
    }
    return 1;
  }

  DefaultsBlock WorkingCopy{};
  std::int64_t offset = 0;
  if (int status = ReadRecord(file, console, exe_name, &WorkingCopy, &offset)) {
    return status;
  }
  const std::string path = EditedFileName(exe_name.str());
  SetupReport told = report;
  std::function<void()> confine;
  if (places.confine) {
    // A confined process runs no program (dpkg): its answer is had first.
    std::string package =
        report.package_of ? report.package_of(path) : OwningPackage(path);
    told.package_of = [package](const std::string&) { return package; };
    confine = [&env, &file] {
      ConfinePlan plan;
      plan.rules.push_back({kNoDir, file.handle(), Reach::kFile});
      env.Confine(plan);
    };
  }
  return EditAndSave(file, console, form, told, path, &WorkingCopy, offset,
                     confine);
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
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const bool option = word.size() > 1 && word.starts_with('-');
    if (option || i > 0) {
      console.WriteLine(option ? "tagsetup: unrecognized option '" + word + "'"
                               : "tagsetup: extra operand '" + word + "'");
      console.WriteLine("Try 'tagsetup --help'.");
      return 2;
    }
    exe_path = word;
  }
  // Before anything is looked for or drawn: a terminal that cannot place
  // the cursor would get a garbled form and wait for keys.
  if (std::string why; !TerminalCanShowForm(&why)) {
    console.WriteLine(why);
    return 1;
  }
  const char* path = std::getenv("PATH");
  SetupPlaces places{OwnDirectory(), path != nullptr ? path : "", exe_path,
                     true};
  return RunTagsetup(env, console, places, {}, SetupReport{&output, {}});
}

}  // namespace daytag
