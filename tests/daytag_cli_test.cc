// daytag run as a program: console text on standard error, nothing on
// standard output, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::Lines;
using testing::ProcessResult;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

const std::string kBanner = testing::kBannerText;

class DaytagCliTest : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) {
    testing::ProcessOptions options;
    options.cwd = dir.path();
    return RunProgram(DAYTAG_BIN, args, options);
  }
  TempDir dir;
};

// The DOS ways to the help screen write it on the console; --help, as GNU
// programs do, on standard output (so that `daytag --help | less` works).
TEST_F(DaytagCliTest, HelpScreen) {
  const std::vector<std::vector<std::string>> help = {
      {}, {""}, {"  "}, {"/?"}, {"-?"}, {"--help"}, {"/?", "/X"}};
  for (const auto& args : help) {
    ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_status, 0);
    const bool gnu = !args.empty() && args[0] == "--help";
    EXPECT_EQ(gnu ? r.err : r.out, "");
    std::vector<std::string> lines = Lines(gnu ? r.out : r.err);
    // --help lists the long options below the box; the DOS screen does not.
    ASSERT_EQ(lines.size(), gnu ? 39u : 23u) << (args.empty() ? "" : args[0]);
    if (gnu) {
      EXPECT_EQ(lines[24], "Long options, anywhere on the line:");
      EXPECT_EQ(lines[25].substr(0, 11), "  --dry-run");
      EXPECT_EQ(lines[27].substr(0, 16), "  --journal=FILE");
      EXPECT_EQ(lines[28].substr(0, 13), "  --undo=FILE");
      EXPECT_EQ(lines[30].substr(0, 9), "  --watch");
      EXPECT_EQ(lines[32].substr(0, 9), "  --quiet");
      EXPECT_EQ(lines[33].substr(0, 11), "  --verbose");
    }
    EXPECT_EQ(lines[1],
              "│         DAYTAG  [FileSpec]  <Command line switches>          "
              "        │");
    EXPECT_EQ(lines[21],
              "│        DAYTAG D:\\*.QWK /M=C:\\*.QWK /L=C:\\DOS\\ZELT.DAT "
              "/A=O /V=3      │");
  }
}

TEST_F(DaytagCliTest, OneLineOutcomes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out = "";
  } cases[] = {
      {{"/X"}, 0, "Invalid command line\n"},
      {{"/V=7"}, 0, "Invalid command line\n"},
      {{"/S"},
       0,
       "Current FileSpec  : \n"
       "File will NOT be moved after renaming\n"
       "No logs of the transaction will be kept\n"
       "File converted to Month/Day format\n"
       "Stored defaults from the daytag executable\n"},
      {{"/home/bbs/*.QWK", "/c=/out", "/L=/l.log", "/a=o", "/v=5", "/S"},
       0,
       "Current FileSpec  : /home/bbs/*.QWK\n"
       "File will be copied to /out/ after renaming\n"
       "All transactions will be written to /l.log\n"
       "File converted to Day/Month format\n"
       "Stored defaults from the daytag executable\n"},
      {{"--version"}, 0, "", kBanner},
      {{"*.QWK"}, 0, kBanner},
      {{"/D"}, 0, kBanner},
      {{"NOWHERE/*.QWK"},
       1,
       kBanner + "Directory does not exist. Terminating program...\n"},
      {{"/nonexistent-dir/*.QWK", "/L=log"},
       1,
       kBanner + "Directory does not exist. Terminating program...\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  // Nothing was created, no log included.
  EXPECT_TRUE(testing::ListDir(dir.path()).empty());
}

// An extension no DOS name can hold is refused before anything is touched,
// also where the cut to four characters would have dropped the fault.
TEST_F(DaytagCliTest, ExtensionsNoDosNameCanHoldAreInvalid) {
  WriteFile(dir / "KORVELIN.QWK", "k");
  const char* const refused[] = {
      "*",   "Q?",  "QW*",  ".Q*",   "ABC*", "A.B", "..", ".Q.", "A B",
      "A=B", "A/B", "\x01", "A\x7F", "\"",   "+",   ",",  ":",   ";",
      "<",   ">",   "[",    "\\",    "]",    "|",   "Q\t"};
  for (const char* ext : refused) {
    ProcessResult r = Run({"*.QWK", std::string("/E=") + ext});
    EXPECT_EQ(r.exit_status, 0) << ext;
    EXPECT_EQ(r.err, "Invalid command line\n") << ext;
  }
  EXPECT_EQ(testing::ListDir(dir.path()),
            std::vector<std::string>{"KORVELIN.QWK"});
}

TEST_F(DaytagCliTest, UnreadableDirectoryEndsTheRun) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads every directory; needs an ordinary user";
  }
  mkdir((dir / "LOCKED").c_str(), 0);
  ProcessResult r = Run({"LOCKED/*.QWK"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kBanner +
                       "Directory cannot be searched (error 5). Terminating "
                       "program...\n");
}

}  // namespace
}  // namespace daytag
