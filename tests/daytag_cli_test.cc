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
  // daytag in dir, in a UTF-8 locale unless locale says another.
  ProcessResult Run(const std::vector<std::string>& args,
                    const std::string& locale = "C.UTF-8") {
    testing::ProcessOptions options;
    options.cwd = dir.path();
    options.env["LC_ALL"] = locale;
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
    ASSERT_EQ(lines.size(), gnu ? 41u : 23u) << (args.empty() ? "" : args[0]);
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
  // A locale without UTF-8 gets the box in ASCII.
  for (const char* word : {"/?", "--help"}) {
    ProcessResult r = Run({word}, "C");
    const std::vector<std::string> lines =
        Lines(std::string(word) == "/?" ? r.err : r.out);
    ASSERT_GE(lines.size(), 23u) << word;
    EXPECT_EQ(lines[0], "+" + std::string(70, '=') + "+") << word;
    EXPECT_EQ(lines[8].substr(0, 10), "|/M,-M  | ") << word;
  }
}

TEST_F(DaytagCliTest, OneLineOutcomes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out = "";
  } cases[] = {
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
      {{"*.QWK"}, 0, kBanner},
      {{"/D"}, 0, kBanner},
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
    EXPECT_EQ(r.exit_status, 2) << ext;
    EXPECT_EQ(r.err, std::string("Invalid command line\ndaytag: /E=") + ext +
                         ": the extension holds a character no DOS name can "
                         "hold\n")
        << ext;
  }
  EXPECT_EQ(testing::ListDir(dir.path()),
            std::vector<std::string>{"KORVELIN.QWK"});
}

// Root reads every directory: as root the run goes as the user nobody.
TEST_F(DaytagCliTest, UnreadableDirectoryEndsTheRun) {
  testing::ProcessOptions options;
  if (geteuid() == 0) {
    if (const std::string why = testing::WhyNotAsNobody(); !why.empty()) {
      GTEST_SKIP() << "root reads every folder, and " << why;
    }
    options.prefix = testing::kAsNobody;
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "LOCKED").c_str(), 0), 0);
  options.cwd = dir.path();
  options.env["LC_ALL"] = "C.UTF-8";
  options.env["HOME"] = dir.path();  // no defaults file of root's
  // A copy nobody may run, wherever the build tree lies.
  const std::string daytag = dir / "daytag";
  ASSERT_TRUE(
      testing::CopyWithRecord(DAYTAG_BIN, daytag, [](DefaultsBlock&) {}));
  ProcessResult r = RunProgram(daytag, {"LOCKED/*.QWK"}, options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kBanner +
                       "Directory cannot be searched (error 5). Terminating "
                       "program...\n"
                       "daytag: LOCKED/: Permission denied\n");
}

// What is wrong on the command line ends with status 2 and a line that
// names the word; the DOS line comes first, as scripts know it. A run that
// finds nothing says so when asked to tell what it does.
TEST_F(DaytagCliTest, StatusesAndLinesOfTheCommandLine) {
  const std::string invalid = "Invalid command line\ndaytag: ";
  const std::string no_switch =
      ": no such switch (the switches are /? /A /C /D /E /L /M /S /V; a "
      "FileSpec has two characters or more)\n";
  const std::string long_dir = std::string(67, 'd');
  std::vector<std::string> sixteen(15, "/A=O");
  sixteen.push_back("/V=2");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out = "";
  } cases[] = {
      {{"/V=9"}, 2, invalid + "/V=9: the date format is a digit from 1 to 6\n"},
      {{"*.PKT", "/V"},
       2,
       invalid + "/V: the date format is a digit from 1 to 6\n"},
      {{"-h"}, 2, invalid + "-h" + no_switch},
      {{"*"}, 2, invalid + "*" + no_switch},
      {{"*.PKT", "VV=3"}, 2, invalid + "VV=3: a switch is one letter\n"},
      {{"/M=" + long_dir},
       2,
       invalid + "/M=" + long_dir +
           ": the folder is longer than 66 characters (67 with its '/')\n"},
      {{"/L=" + std::string(80, 'l')},
       2,
       invalid + "/L=" + std::string(80, 'l') +
           ": the log file's name is longer than 79 characters\n"},
      {{long_dir + "/*.QWK"},
       2,
       invalid + long_dir +
           "/*.QWK: the FileSpec's folder is longer than 67 characters\n"},
      {sixteen, 2, invalid + "/V=2: more than 15 words on the command line\n"},
      // Nothing found: silent, as ever, unless --verbose or --dry-run.
      {{"*.PKT", "--verbose"}, 0, kBanner + "daytag: no file matches *.PKT\n"},
      {{"--dry-run", "/D"},
       0,
       kBanner +
           "daytag: no FileSpec: name one (such as 'mail/*.QWK') or store "
           "one with tagsetup\n"},
      // -- ends the long options: a word after it is a DOS word.
      {{"--verbose", "--", "--KOR.QWK"},
       0,
       kBanner + "daytag: no file matches --KOR.QWK\n"},
      {{"--", "--help"}, 0, kBanner},
      {{"--version"},
       0,
       "",
       "daytag (DAYTAG) 1.05\n"
       "Copyright (c) 2026 The DAYTAG developers\n"
       "License MIT: <https://opensource.org/licenses/MIT>.\n"
       "This is free software: you are free to change and redistribute it.\n"
       "There is NO WARRANTY, to the extent permitted by law.\n"},
      // The DOS line of a missing folder, then the folder and the reason.
      {{"NOWHERE/*.QWK"},
       1,
       kBanner + "Directory does not exist. Terminating program...\n"
                 "daytag: NOWHERE/: No such file or directory\n"},
      {{"/nonexistent-dir/*.QWK", "/L=log"},
       1,
       kBanner + "Directory does not exist. Terminating program...\n"
                 "daytag: /nonexistent-dir/: No such file or directory\n"},
      {{"KORVELIN.QWK/*.QWK"},
       1,
       kBanner + "Directory does not exist. Terminating program...\n"
                 "daytag: KORVELIN.QWK/: Not a directory\n"},
  };
  WriteFile(dir / "KORVELIN.QWK", "k");
  for (const Case& c : cases) {
    ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0];
    // --verbose also tells the run's confinement (confine_e2e_test).
    EXPECT_EQ(testing::WithoutProtectionLine(r.err), c.err) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  EXPECT_EQ(testing::ListDir(dir.path()),
            std::vector<std::string>{"KORVELIN.QWK"});
}

// A file's failed call: its path, the DOS text the log keeps, and the
// system's reason on the console only.
TEST_F(DaytagCliTest, AFailedRenameNamesTheFileAndTheReason) {
  WriteFile(dir / "KORVELIN.QWK", "k");
  testing::SetLocalMtime(dir / "KORVELIN.QWK", 1992, 7, 4);
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "KORJUL04.QWK").c_str(), 0755), 0);
  ProcessResult r = Run({"KORVELIN.QWK", "/C=OUT", "/L=DAY.LOG"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kBanner +
                       "KORVELIN.QWK: Error # 5 while trying to rename file "
                       "(File exists)\n");
  const std::string log = testing::ReadFile(dir / "DAY.LOG");
  EXPECT_NE(log.find("Error : Error # 5 while trying to rename file\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace daytag
