#include "setup/setup_driver.h"

#include <unistd.h>

#include <cstdlib>

#include "host/file_exists.h"
#include "setup/exe_patch_file.h"

namespace daytag {
namespace {

// Tries dir + name; true with *full_name set when it fits and exists.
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

std::string StatusText(const char* what, std::uint16_t status,
                       const char* consequence) {
  return std::string(what) + " (status " + std::to_string(status) + "), " +
         consequence;
}

}  // namespace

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

int RunTagsetup(DosEnv& env, Console& console, const SetupPlaces& places,
                const SetupForm& form) {
  console.ClearScreen();

  LString<255> exe_name;
  if (!FindOnPath(env, kUtilityName, places.own_dir, places.path_var,
                  &exe_name)) {
    console.WriteLine("Failed to find daytag on the path.  Halting program");
    return 1;
  }

  // Opened for reading and writing, so a file that may not be written is
  // refused before anything else happens. Until the save, the file is only
  // read; every early return closes it as it was.
  ExePatchFile file(&env);
  if (!file.Open(exe_name, SystemStamp, kSetupSearchBuffer)) {
    console.WriteLine("Failed to open EXE file, halting program");
    return 1;
  }

  // The working copy starts as the shipped record; its first five bytes are
  // the marker, so only a record of this very version is found.
  DefaultsBlock WorkingCopy = ShippedDefaults();
  if (!file.SearchBackward(RecordBytes(WorkingCopy), kMarkerSize, 0)) {
    console.WriteLine("Failed to find configuration area, halting program");
    return 2;
  }
  const std::int64_t offset = file.FoundOffset();
  file.ReadAt(offset, RecordBytes(WorkingCopy), kDefaultsBlockSize);
  if (file.LastStatus() != 0) {
    // A record cut off by the end of the file: the form would show values
    // that are not daytag's, and a save would write past its end.
    console.WriteLine("Failed to read configuration area, halting program");
    return 2;
  }

  EntryScreen screen;
  const SetupForm real = {
      [&screen](DefaultsBlock* copy) { return screen.Build(copy); },
      [&screen] { return screen.Run(); }};
  const SetupForm& use = form.build ? form : real;
  if (int status = use.build(&WorkingCopy); status != 0) {
    console.WriteLine("Error initializing entry screen: " +
                      std::to_string(status));
    return 1;
  }
  if (use.run() != AcceptCommand) return 0;

  file.WriteAt(offset, RecordBytes(WorkingCopy), kDefaultsBlockSize);
  if (file.LastStatus() != 0) {
    console.WriteLine(StatusText("Failed to write configuration area",
                                 file.LastStatus(), "defaults not saved"));
    return 1;
  }
  file.Close();
  if (file.LastStatus() != 0) {
    console.WriteLine(StatusText("Failed to close EXE file", file.LastStatus(),
                                 "defaults may not be saved"));
    return 1;
  }
  return 0;
}

int TagsetupMain(const std::vector<std::string>& args, DosEnv& env,
                 Console& console) {
  if (!args.empty()) {
    const bool help = args.size() == 1 && args.front() == "--help";
    if (!help) console.WriteLine("tagsetup: no arguments expected");
    console.WriteLine(
        "Usage: tagsetup   (edits the defaults stored in daytag, found in "
        "the current directory, beside tagsetup or on the PATH)");
    return help ? 0 : 1;
  }
  const char* path = std::getenv("PATH");
  SetupPlaces places{OwnDirectory(), path != nullptr ? path : ""};
  return RunTagsetup(env, console, places);
}

}  // namespace daytag
