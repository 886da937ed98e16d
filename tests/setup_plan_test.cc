// The setup driver's choice of the record it edits and what it tells of
// the save: the file named by its absolute path, a file of a package, the
// user's and the system's defaults files, and a save into a built daytag
// that its next run obeys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/file_exists.h"
#include "setup/console_screen.h"
#include "setup/setup_driver.h"
#include "tests/fake_process_env.h"
#include "tests/fault_env.h"
#include "tests/setup_driver_fixture.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::CopyWithRecord;
using testing::FakeProcessEnv;
using testing::FaultEnv;
using testing::FindRecord;
using testing::Op;
using testing::PathExists;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunTagsetupTest;
using testing::WriteFile;

// Once the form has ended, output tells where the defaults went, and for a
// file of a package what an upgrade does to them; the file is named by its
// absolute path, links followed, however it was found.
TEST_F(RunTagsetupTest, OutcomeToldOnOutput) {
  ASSERT_EQ(mkdir((dir_ / "real").c_str(), 0755), 0);
  const std::string real = AbsoluteName(dir_ / "real");
  ASSERT_EQ(real.front(), '/');
  const std::string file = real + "/daytag";
  const std::string package_lines[2] = {
      file +
          " belongs to the package daytag: an upgrade of the package "
          "replaces it, and these defaults with it.",
      "For defaults of your own, run tagsetup without a path: it edits " +
          files_.user + ", which daytag reads first."};
  struct Case {
    const char* what;
    SetupCommand command;
    std::string named;    // the daytag named, "" to find it in the cwd
    std::string package;  // the owner package_of gives
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"saved, found in the current directory",
       AcceptCommand,
       "",
       "",
       {"Defaults saved in " + file}},
      {"saved through a link",
       AcceptCommand,
       exe_,
       "",
       {"Defaults saved in " + file}},
      {"saved into a named file of a package",
       AcceptCommand,
       exe_,
       "daytag",
       {"Defaults saved in " + file, package_lines[0], package_lines[1]}},
      {"aborted", AbortCommand, "", "daytag", {"Nothing saved"}},
  };
  for (const Case& c : cases) {
    unlink(exe_.c_str());
    MakeExe();
    ASSERT_EQ(rename(exe_.c_str(), file.c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), exe_.c_str()), 0);
    exe_path_ = c.named;
    RecordingConsole output;
    std::vector<std::string> asked;
    SetupReport report{&output, [&](const std::string& path) {
                         asked.push_back(path);
                         return c.package;
                       }};
    EXPECT_EQ(Run(*DosEnv::Default(), Form(c.command), report), 0) << c.what;
    EXPECT_EQ(output.lines, c.lines) << c.what;
    // Asked once, before the form, of the file itself.
    EXPECT_EQ(asked, std::vector<std::string>{file}) << c.what;
    EXPECT_TRUE(console_.lines.empty()) << c.what;
  }
  // A save that fails is no save.
  FaultEnv env;
  env.FailAll(Op::kWrite, kDosAccessDenied);
  RecordingConsole output;
  EXPECT_EQ(Run(env, Form(AcceptCommand), SetupReport{&output, {}}), 1);
  EXPECT_TRUE(output.lines.empty());
}

// Which record a run edits: daytag's own only when it is what daytag reads
// and may be written; else the user's defaults file, made by the save from
// the record daytag reads without it; --system the system's file. The file
// not edited stays as it was.
TEST_F(RunTagsetupTest, EditsTheRecordDaytagReads) {
  DefaultsBlock in_exe = ShippedDefaults();
  in_exe.FileSpec = "/exe/*.QWK";
  DefaultsBlock in_file = ShippedDefaults();
  in_file.FileSpec = "/file/*.QWK";
  const std::string file_bytes(
      reinterpret_cast<const char*>(RecordBytes(in_file)), kDefaultsBlockSize);
  enum Edited { kExe, kUser, kSystem };
  struct Case {
    const char* what;
    std::string package = "";  // what package_of says of daytag
    bool read_only = false;    // daytag may not be written
    bool user = false;         // the user's file exists (holds in_file)
    bool system_file = false;  // the system's file exists (holds in_file)
    bool system = false;       // --system
    bool named = false;        // daytag named on the command line
    Edited edited = kExe;
    const DefaultsBlock* start = nullptr;  // what the form starts from
    std::vector<std::string> extra = {};   // after "Defaults saved in"
  };
  const std::string user_first = "daytag reads " + files_.user +
                                 " first: these defaults count only while "
                                 "it does not exist.";
  const Case cases[] = {
      {"daytag of one's own", "", false, false, false, false, false, kExe,
       &in_exe},
      {"daytag of a package", "daytag", false, false, false, false, false,
       kUser, &in_exe},
      {"daytag that may not be written", "", true, false, false, false, false,
       kUser, &in_exe},
      {"the user's file exists", "", false, true, false, false, false, kUser,
       &in_file},
      {"the system's file exists", "", false, false, true, false, false, kUser,
       &in_file},
      {"--system, no file yet", "daytag", true, false, false, true, false,
       kSystem, &in_exe},
      {"--system, the file exists", "", false, true, true, true, false, kSystem,
       &in_file},
      {"daytag named while the user's file exists",
       "",
       false,
       true,
       false,
       false,
       true,
       kExe,
       &in_exe,
       {user_first}},
  };
  for (const Case& c : cases) {
    for (const char* d : {"config", "config/daytag", "etc", "etc/daytag"}) {
      mkdir((dir_ / d).c_str(), 0755);
    }
    unlink(files_.user.c_str());
    unlink(files_.system.c_str());
    unlink(exe_.c_str());
    MakeExe(in_exe);
    if (c.read_only) chmod(exe_.c_str(), 0444);
    if (c.user) WriteFile(files_.user, file_bytes);
    if (c.system_file) WriteFile(files_.system, file_bytes);
    // The made file's folder is made too.
    if (!c.user && !c.system) rmdir((dir_ / "config/daytag").c_str());
    system_ = c.system;
    exe_path_ = c.named ? exe_ : "";
    const std::string exe_before = ReadFile(exe_);
    const std::string other = c.edited == kSystem ? files_.user : files_.system;
    const bool other_there = c.edited == kSystem ? c.user : c.system_file;
    RecordingConsole output;
    console_.lines.clear();
    const int status = Run(
        *DosEnv::Default(),
        Form(AcceptCommand, [](DefaultsBlock& w) { w.DateFormat = 4; }),
        SetupReport{&output, [&](const std::string&) { return c.package; }});
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_TRUE(console_.lines.empty())
        << c.what << ": " << ::testing::PrintToString(console_.lines);
    EXPECT_EQ(std::memcmp(&built_over_, c.start, kDefaultsBlockSize), 0)
        << c.what;
    DefaultsBlock want = *c.start;
    want.DateFormat = 4;
    const std::string want_bytes(
        reinterpret_cast<const char*>(RecordBytes(want)), kDefaultsBlockSize);
    const std::string edited = c.edited == kExe    ? AbsoluteName(exe_)
                               : c.edited == kUser ? files_.user
                                                   : files_.system;
    std::vector<std::string> lines = {"Defaults saved in " + edited};
    lines.insert(lines.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(output.lines, lines) << c.what;
    if (c.edited == kExe) {
      EXPECT_NE(ReadFile(exe_), exe_before) << c.what;
      EXPECT_EQ(ReadFile(exe_).find(want_bytes), 3000u) << c.what;
    } else {
      EXPECT_EQ(ReadFile(exe_), exe_before) << c.what;
      EXPECT_EQ(ReadFile(edited), want_bytes) << c.what;
    }
    EXPECT_EQ(FileExists(*DosEnv::Default(), other), other_there) << c.what;
  }
  // Left unsaved, no file is made.
  unlink(files_.user.c_str());
  unlink(files_.system.c_str());
  system_ = false;
  exe_path_.clear();
  EXPECT_EQ(Run(*DosEnv::Default(), Form(AbortCommand),
                SetupReport{
                    nullptr,
                    [](const std::string&) { return std::string("daytag"); }}),
            0);
  EXPECT_FALSE(FileExists(*DosEnv::Default(), files_.user));
}

TEST_F(RunTagsetupTest, SavedDefaultsRuleTheNextRunOfDaytag) {
  ASSERT_TRUE(CopyWithRecord(DAYTAG_BIN, exe_, [](DefaultsBlock&) {}));
  const std::string before = ReadFile(exe_);
  const long offset = FindRecord(before);
  ASSERT_GT(offset, 0);

  EXPECT_EQ(Run(*DosEnv::Default(), Form(AcceptCommand,
                                         [](DefaultsBlock& w) {
                                           w.FileSpec = "/home/bbs/*.QWK";
                                           w.TargetDir = "/home/bbs/packets/";
                                           w.TransferMode = 'C';
                                           w.LogFileName =
                                               "/home/bbs/daytag.log";
                                           w.LogMode = 'A';
                                           w.DateFormat = 3;
                                         })),
            0);
  const std::string after = ReadFile(exe_);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, offset), before.substr(0, offset));
  EXPECT_EQ(after.substr(offset + kDefaultsBlockSize),
            before.substr(offset + kDefaultsBlockSize));

  testing::ProcessResult r = RunProgram(exe_, {"/S"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "Current FileSpec  : /home/bbs/*.QWK\n"
            "File will be copied to /home/bbs/packets/ after renaming\n"
            "All transactions will be appended to /home/bbs/daytag.log\n"
            "File converted to Month/Year format\n"
            "Stored defaults from the daytag executable\n");
}

// The program takes what it knows of its process from the ProcessEnv: its
// own folder (where daytag is found), PATH, HOME (the user's defaults
// file), TERM, its terminals and the package query.
TEST_F(RunTagsetupTest, MainTakesItsPlacesFromTheProcess) {
  if (PathExists(std::string(kSystemDefaultsFile))) {
    GTEST_SKIP() << kSystemDefaultsFile << " exists: it would be edited";
  }
  ASSERT_EQ(mkdir((dir_ / "bin").c_str(), 0755), 0);
  exe_ = dir_ / "bin/daytag";
  MakeExe();
  FakeProcessEnv process;
  process.program_path = dir_ / "bin/tagsetup";
  process.variables = {
      {"PATH", "/nonexistent"}, {"HOME", dir_ / "home"}, {"TERM", "xterm"}};
  if (std::string why; !TerminalCanShowForm(process, &why)) {
    GTEST_SKIP() << why;
  }
  RecordingConsole output;
  EXPECT_EQ(TagsetupMain({}, *DosEnv::Default(), process, console_, output), 1);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{
                "Error initializing entry screen: 1",
                "tagsetup needs a terminal to show its form: standard input "
                "is not a terminal"}));
  EXPECT_EQ(
      process.runs,
      (std::vector<std::vector<std::string>>{{"dpkg", "-S", "--", exe_}}));
  EXPECT_TRUE(output.lines.empty());
}

}  // namespace
}  // namespace daytag
