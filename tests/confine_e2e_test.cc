// The built daytag confined by the kernel: a move with a log and a
// journal, its preview, its undo and the undo's preview each do their job
// under the restriction, which strace shows in force, and --verbose tells
// it once.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ConfinedInTrace;
using testing::ConfinementTrace;
using testing::ListDir;
using testing::PathExists;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WhyNoConfinementTrace;
using testing::WriteFile;

// Stops before the ABI number, so the match holds whatever version the kernel reports.
constexpr const char* kConfinedLine = "Confined by Landlock ABI";

class ConfineE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a machine that cannot trace the
    // confinement reports a skip and its reason, not a failure.
    if (std::string why = WhyNoConfinementTrace(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    // Source, target, log and journal each get their own folder, so a confined move has to reach
    // four separate places.
    for (const char* folder : {"mail", "keep", "logs", "notes"}) {
      ASSERT_EQ(mkdir((dir_ / folder).c_str(), 0755), 0);
    }
    for (const char* name : {"AB.QWK", "KORALLE.QWK"}) {
      WriteFile(dir_ / "mail/" + name, std::string(name) + " data");
      // The date ends up in the new names: without a V switch, July 4 gives JUL04 after at most
      // three letters of the old name, so KORALLE.QWK becomes KORJUL04.QWK and AB.QWK becomes
      // ABJUL04.QWK.
      SetLocalMtime(dir_ / "mail/" + name, 1992, 7, 4);
    }
  }

  // daytag with args in the scratch folder under strace; *trace gets the
  // trace's text.
  ProcessResult Traced(const std::vector<std::string>& args,
                       std::string* trace) {
    ProcessOptions options;
    options.cwd = dir_.path();
    options.prefix = ConfinementTrace(dir_ / "trace");
    ProcessResult r = RunProgram(DAYTAG_BIN, args, options);
    *trace = ReadFile(dir_ / "trace");
    return r;
  }

  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  }

  TempDir dir_;
};

// The four runs build on each other's files and must stay in this order: the preview needs an
// untouched folder, and both undo runs need the journal that the real move wrote.
TEST_F(ConfineE2eTest, AMoveItsPreviewAndItsUndoRunConfined) {
  const std::vector<std::string> move = {"mail/*.QWK", "/M=keep/",
                                         "/L=logs/PACKETS.LOG",
                                         "--journal=notes/journal"};
  std::string trace;

  // Both runs share the same arguments, so the preview differs from the real move just by its
  // extra flag.
  std::vector<std::string> preview = move;
  preview.emplace_back("--dry-run");
  ProcessResult r = Traced(preview, &trace);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ConfinedInTrace(trace)) << trace;
  EXPECT_EQ(Count(r.out, "moved to keep/"), 2) << r.out;
  // The preview names both moves on the console, yet the target stays empty and no log file
  // appears.
  EXPECT_EQ(ListDir(dir_ / "keep"), std::vector<std::string>{});
  EXPECT_FALSE(PathExists(dir_ / "logs/PACKETS.LOG"));

  std::vector<std::string> run = move;
  run.emplace_back("--verbose");
  r = Traced(run, &trace);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ConfinedInTrace(trace)) << trace;
  EXPECT_EQ(Count(r.err, kConfinedLine), 1) << r.err;
  EXPECT_EQ(ListDir(dir_ / "keep"),
            (std::vector<std::string>{"ABJUL04.QWK", "KORJUL04.QWK"}));
  EXPECT_EQ(Count(ReadFile(dir_ / "logs/PACKETS.LOG"), "KORJUL04.QWK"), 1);
  // One journal entry per moved file.
  EXPECT_EQ(Count(ReadFile(dir_ / "notes/journal"), "move "), 2);

  // Saved before the undo's preview, which must leave the journal byte for byte the same for the
  // real undo.
  const std::string journal = ReadFile(dir_ / "notes/journal");
  r = Traced({"--undo=notes/journal", "--dry-run"}, &trace);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ConfinedInTrace(trace)) << trace;
  EXPECT_EQ(Count(r.out, "keep/"), 2) << r.out;
  EXPECT_EQ(ListDir(dir_ / "keep"),
            (std::vector<std::string>{"ABJUL04.QWK", "KORJUL04.QWK"}));
  EXPECT_EQ(ReadFile(dir_ / "notes/journal"), journal);

  r = Traced({"--undo=notes/journal", "--verbose"}, &trace);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ConfinedInTrace(trace)) << trace;
  EXPECT_EQ(Count(r.err, kConfinedLine), 1) << r.err;
  // The undo restores the original names, not just the folder: KORJUL04.QWK returns as
  // KORALLE.QWK.
  EXPECT_EQ(ListDir(dir_ / "mail"),
            (std::vector<std::string>{"AB.QWK", "KORALLE.QWK"}));
  EXPECT_EQ(ListDir(dir_ / "keep"), std::vector<std::string>{});
}

// Only --verbose tells the protection, and --quiet keeps it off the
// console; the run is confined all the same.
TEST_F(ConfineE2eTest, OnlyVerboseTellsIt) {
  std::string trace;
  // With both flags given, --quiet wins: the error stream must be entirely empty, not just free of
  // the confinement line.
  ProcessResult r = Traced({"mail/*.QWK", "--quiet", "--verbose"}, &trace);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ConfinedInTrace(trace)) << trace;
  EXPECT_EQ(r.err, "");
  // /V=2 picks a date format and is unrelated to --verbose, so the line must not appear here.
  r = Traced({"mail/*.QWK", "/V=2"}, &trace);
  EXPECT_TRUE(ConfinedInTrace(trace)) << trace;
  EXPECT_EQ(Count(r.err, kConfinedLine), 0) << r.err;
}

}  // namespace
}  // namespace daytag
