#include "tests/fuzz/daytag_run_check.h"

#include <cstdio>
#include <map>
#include <set>
#include <string_view>

#include "common/dos_names.h"
#include "common/dos_stamp.h"
#include "common/file_spec.h"
#include "daytag/run/run_driver.h"
#include "host/console.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/mem_dos_env.h"
#include "tests/recording_console.h"

namespace daytag::fuzz {
namespace {

constexpr std::uint32_t Stamp(int year, int month, int day) {
  return PackStamp({year, month, day, 12, 0, 0});
}

// Mail packets with real dates, a name clash waiting in the target, a
// stamp that is no date, a subfolder and a file that is no DOS name. OUT
// is another file system (a move there copies), IN the same one.
void MakeFolder(MemDosEnv& env) {
  env.AddDirectory("IN");
  env.AddMount("OUT");
  env.AddDirectory("SUB.DIR");
  env.AddFile("KORVELIN.QWK", "korvelin packet", Stamp(1992, 7, 4));
  env.AddFile("AB.QWK", "ab packet", Stamp(1992, 2, 29));
  env.AddFile("KORJUL04.QWK", "already named", Stamp(1992, 7, 4));
  env.AddFile("NODATE.QWK", "stamp zero", 0);
  env.AddFile("README.TXT", "readme text", Stamp(2026, 12, 1));
  env.AddFile("long-name.qwk", "not a dos name", Stamp(1999, 1, 1));
  env.AddFile("IN/X.QWK", "x in folder", Stamp(2000, 1, 31));
  env.AddFile("IN/Y.QWK", "y in folder", Stamp(2078, 12, 31));
  env.AddFile("OUT/KORJUL04.QWK", "clash in target", Stamp(1990, 1, 1));
}

// True when some file after the run starts with data.
bool Survives(const std::map<std::string, std::string>& after,
              const std::string& data) {
  for (const auto& [path, contents] : after) {
    if (contents.compare(0, data.size(), data) == 0) return true;
  }
  return false;
}

// The directory part of a MemDosEnv key.
std::string DirKey(const std::string& key) {
  std::size_t slash = key.rfind('/');
  return slash == std::string::npos ? ""
                                    : key.substr(0, slash == 0 ? 1 : slash);
}

// What a failed run did, for the report of the finding.
void PrintRun(const RecordingConsole& console,
              const std::map<std::string, std::string>& before,
              const std::map<std::string, std::string>& after) {
  for (const std::string& line : console.lines) {
    std::fprintf(stderr, "console: %s\n", line.c_str());
  }
  for (const auto* files : {&before, &after}) {
    std::fprintf(stderr, files == &before ? "before:\n" : "after:\n");
    for (const auto& [path, data] : *files) {
      std::fprintf(stderr, "  %s: %s\n", path.c_str(), data.c_str());
    }
  }
}

}  // namespace

int RunDaytagAndCheck(const std::vector<std::string>& words,
                      const DefaultsBlock& record) {
  MemDosEnv env;
  MakeFolder(env);
  const std::map<std::string, std::string> before = env.Files();
  RecordingConsole console;
  RunSetup state(&env, &console, record);
  const int status = RunDaytag(words, state);

  // 2: a command line refused before anything ran.
  FUZZ_CHECK(status == 0 || status == 1 || status == 2);
  FUZZ_CHECK(env.OpenHandles() == 0);
  std::string log_key;
  MemDosEnv::PathKey(state.record.LogFileName.view(), &log_key);
  const bool overwrites_log = state.record.LogMode == 'O';
  // A log written afresh empties the one file of its name, which may be a
  // file of the folder under its old or its new name.
  // In deletion mode a file in the way of a new name is deleted, also one
  // that the run renamed before: only files of the source and the target
  // directory can go.
  const bool deletes = state.record.CollisionMode != 'C';
  std::string source_key, target_key;
  MemDosEnv::PathKey(SplitFileSpec(state.record.FileSpec.view()).dir,
                     &source_key);
  MemDosEnv::PathKey(state.record.TargetDir.view(), &target_key);
  int lost = 0;
  const std::map<std::string, std::string> after = env.Files();
  for (const auto& [path, data] : before) {
    if (Survives(after, data)) continue;
    const std::string dir = DirKey(path);
    if (deletes && (dir == source_key || dir == target_key)) continue;
    ++lost;
  }
  if (!(lost == 0 || (overwrites_log && lost == 1))) {
    PrintRun(console, before, after);
    FUZZ_CHECK(lost == 0 || (overwrites_log && lost == 1));
  }
  // Journals are named by the user, as the log is.
  std::set<std::string> journals;
  for (const std::string& word : words) {
    constexpr std::string_view kJournal = "--journal=";
    std::string key;
    if (word.compare(0, kJournal.size(), kJournal) == 0 &&
        MemDosEnv::PathKey(std::string_view(word).substr(kJournal.size()),
                           &key)) {
      journals.insert(key);
    }
  }
  // A new file (not the log) lies in the source or the target directory
  // and has a name that DOS, and so every later run, can see.
  for (const auto& [path, data] : after) {
    if (before.count(path) == 1 ||
        (!state.record.LogFileName.empty() && path == log_key) ||
        journals.count(path) == 1) {
      continue;
    }
    const std::string dir = DirKey(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    if ((dir != source_key && dir != target_key) || !IsDosName(name)) {
      std::fprintf(stderr, "new file: %s\n", path.c_str());
      PrintRun(console, before, after);
      FUZZ_CHECK(dir == source_key || dir == target_key);
      FUZZ_CHECK(IsDosName(name));
    }
  }
  return status;
}

}  // namespace daytag::fuzz
