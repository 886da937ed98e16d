// The built tagsetup run as a program: where it finds daytag, its messages
// and exit codes, its arguments, and that a run which does not save leaves
// daytag byte for byte and stamp for stamp as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::CopyWithRecord;
using testing::Lines;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

constexpr char kNotFound[] =
    "Failed to find daytag on the path.  Halting program";
constexpr char kNoRecord[] =
    "Failed to find configuration area, halting program";

// True when the run got as far as the entry form, past every check of the
// file: with standard input a pipe the form cannot be built (exit code 1
// and its two lines), and nothing reaches standard output.
bool ReachedTheForm(const ProcessResult& r) {
  return r.exit_status == 1 && r.out.empty() &&
         Lines(r.err) ==
             std::vector<std::string>{
                 "Error initializing entry screen: 1",
                 "tagsetup needs a terminal to show its form: standard input "
                 "is not a terminal"};
}

// A scratch tree: tagsetup copied into bin/ (so that the build directory's
// daytag beside the original is out of reach), a current directory work/
// and PATH directories p1/ and p2/.
class TagsetupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"bin", "work", "p1", "p2"}) {
      ASSERT_EQ(mkdir((dir_ / d).c_str(), 0755), 0);
    }
    WriteFile(setup_, ReadFile(TAGSETUP_BIN));
    ASSERT_EQ(chmod(setup_.c_str(), 0755), 0);
  }

  // A copy of the built daytag at path, with its record as shipped.
  void GoodDaytag(const std::string& path) {
    ASSERT_TRUE(CopyWithRecord(DAYTAG_BIN, path, [](DefaultsBlock&) {}));
  }
  // A file named daytag without any record.
  void BadDaytag(const std::string& path) {
    WriteFile(path, std::string(5000, 'x'));
  }

  ProcessResult Run(const std::string& path_var,
                    const std::vector<std::string>& args = {}) {
    ProcessOptions options;
    options.cwd = dir_ / "work";
    options.env["PATH"] = path_var;
    // No terminal for a form to take over, whatever TERM says; should one
    // start anyway, Esc ends it unsaved.
    options.env["TERM"] = "xterm";
    options.stdin_data = "\x1b";
    return RunProgram(setup_, args, options);
  }

  TempDir dir_;
  std::string setup_ = dir_ / "bin/tagsetup";
};

TEST_F(TagsetupProgramTest, FindsDaytagInItsPlacesInOrder) {
  // Which daytag is found shows in the outcome: a good one reaches the
  // form, a bad one has no record.
  const std::string p1 = dir_ / "p1";
  const std::string p2 = dir_ / "p2";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string path_var;
    int status;        // for a line
    std::string line;  // "" when the form is reached
  };
  const Case cases[] = {
      {"nowhere", [] {}, p1 + ":" + p2, 1, kNotFound},
      {"current directory before the PATH",
       [&] {
         BadDaytag(dir_ / "work/daytag");
         GoodDaytag(p1 + "/daytag");
       },
       p1, 2, kNoRecord},
      {"beside tagsetup before the PATH",
       [&] {
         GoodDaytag(dir_ / "bin/daytag");
         BadDaytag(p1 + "/daytag");
       },
       p1, 0, ""},
      {"first PATH entry holding it, empty entries skipped",
       [&] { GoodDaytag(p2 + "/daytag"); },
       "::" + dir_.path() + "nothing-here::" + p2 + "/:" + p1, 0, ""},
      {"relative PATH entry, the last one", [&] { BadDaytag(p2 + "/daytag"); },
       ":../p1:../p2", 2, kNoRecord},
      {"a directory named daytag is no daytag",
       [&] { mkdir((dir_ / "work/daytag").c_str(), 0755); }, p1, 1, kNotFound},
  };
  for (const Case& c : cases) {
    for (const char* d :
         {"work/daytag", "bin/daytag", "p1/daytag", "p2/daytag"}) {
      std::string p = dir_ / d;
      unlink(p.c_str());
      rmdir(p.c_str());
    }
    c.make();
    ProcessResult r = Run(c.path_var);
    if (c.line.empty()) {
      EXPECT_TRUE(ReachedTheForm(r)) << c.what << ": " << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_status, c.status) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{c.line}) << c.what;
  }
}

TEST_F(TagsetupProgramTest, MessagesAndExitCodes) {
  const std::string exe = dir_ / "work/daytag";
  struct Case {
    const char* what;
    std::function<void()> make;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // Its record is read for the user's own file, which the save makes.
      {"read-only daytag: the form is reached",
       [&] {
         GoodDaytag(exe);
         chmod(exe.c_str(), 0555);
       },
       1,
       {"Error initializing entry screen: 1",
        "tagsetup needs a terminal to show its form: standard input is not a "
        "terminal"}},
      {"another version text",
       [&] {
         ASSERT_TRUE(CopyWithRecord(
             DAYTAG_BIN, exe, [](DefaultsBlock& b) { b.Version = "1.06"; }));
       },
       2,
       {kNoRecord}},
      {"record cut off by the end of the file",
       [&] {
         std::string image = ReadFile(DAYTAG_BIN);
         long at = testing::FindRecord(image);
         ASSERT_GT(at, 0);
         WriteFile(exe, image.substr(0, at + 100));
       },
       2,
       {"Failed to read configuration area, halting program"}},
      {"the record twice: refused before the form",
       [&] {
         std::string image = ReadFile(DAYTAG_BIN);
         long at = testing::FindRecord(image);
         ASSERT_GT(at, 0);
         WriteFile(exe, image + image.substr(at, kDefaultsBlockSize));
       },
       2,
       {"Failed to find configuration area: the marker occurs more than once "
        "in daytag, halting program"}},
  };
  for (const Case& c : cases) {
    unlink(exe.c_str());
    c.make();
    const std::string before = ReadFile(exe);
    ProcessResult r = Run(dir_ / "p1");
    EXPECT_EQ(r.exit_status, c.status) << c.what;
    EXPECT_EQ(Lines(r.err), c.lines) << c.what;
    EXPECT_EQ(ReadFile(exe), before) << c.what;
  }
}

TEST_F(TagsetupProgramTest, RunWithoutSaveLeavesDaytagAsItWas) {
  const std::string exe = dir_ / "work/daytag";
  GoodDaytag(exe);
  SetLocalMtime(exe, 2001, 2, 3, 4, 5, 6);
  struct stat before;
  ASSERT_EQ(stat(exe.c_str(), &before), 0);
  const std::string bytes = ReadFile(exe);

  // With no arguments, or the daytag named, the form runs and ends unsaved
  // (or cannot be built without a terminal). --help and --version anywhere
  // write on standard output; other options and a second path are named,
  // GNU style; a directory is named as one. Nothing else happens.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err;  // both empty: the form was reached
    std::vector<std::string> out = {};
  };
  const std::string more(27, ' ');  // a line that goes on with the last
  const std::vector<std::string> usage = {
      "Usage: tagsetup            edits the defaults daytag reads: your own",
      more + "~/.config/daytag/defaults if it exists, when",
      more + "/etc/daytag/defaults exists, or the daytag",
      more + "found (current directory, beside tagsetup,",
      more + "PATH) belongs to a package or may not be",
      more + "written; else the record inside that daytag",
      "       tagsetup PATH       edits the record inside the daytag at PATH",
      "       tagsetup --system   edits /etc/daytag/defaults, for all users",
      "       tagsetup --help     shows this help",
      "       tagsetup --version  shows the version"};
  const std::vector<std::string> version = {"tagsetup (DAYTAG) 1.05"};
  const std::string try_help = "Try 'tagsetup --help'.";
  const std::string work = dir_ / "work";
  const Case cases[] = {
      {{}, 0, {}},
      {{exe}, 0, {}},
      {{"--help"}, 0, {}, usage},
      {{"--version"}, 0, {}, version},
      {{exe, "--help"}, 0, {}, usage},
      {{"-x", "--version"}, 0, {}, version},
      {{"-x"}, 2, {"tagsetup: unrecognized option '-x'", try_help}},
      {{"--edit"}, 2, {"tagsetup: unrecognized option '--edit'", try_help}},
      {{exe, exe}, 2, {"tagsetup: extra operand '" + exe + "'", try_help}},
      {{"--system", exe},
       2,
       {"tagsetup: '" + exe + "' does not go with --system", try_help}},
      {{exe, "--system"},
       2,
       {"tagsetup: '--system' does not go with a path", try_help}},
      {{"/S"}, 1, {"Failed to find /S.  Halting program"}},
      {{work},
       1,
       {"Failed to find " + work + ".  Halting program",
        work + " is a directory, not a daytag; name the file, e.g. tagsetup " +
            work + "/daytag"}},
  };
  for (const Case& c : cases) {
    ProcessResult r = Run(dir_ / "p1", c.args);
    if (c.err.empty() && c.out.empty()) {
      EXPECT_TRUE(ReachedTheForm(r)) << r.err;
    } else {
      const std::string args = ::testing::PrintToString(c.args);
      EXPECT_EQ(r.exit_status, c.status) << args;
      EXPECT_EQ(Lines(r.err), c.err) << args;
      EXPECT_EQ(Lines(r.out), c.out) << args;
    }
    struct stat after;
    ASSERT_EQ(stat(exe.c_str(), &after), 0);
    EXPECT_EQ(ReadFile(exe), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
}

}  // namespace
}  // namespace daytag
