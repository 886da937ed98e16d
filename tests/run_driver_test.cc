/*
 * Drives daytag's run inside the test process, over scratch folders on disk, with an environment
 * that can fail, count or intercept file calls and a console that keeps its lines. A test changes
 * state or passes command words, calls Run, then checks the exit status against the recorded
 * lines, the folder listing and the call counts. The settings screen and the FileSpec check are
 * called directly on a parsed record instead. The statuses met here are 0 for a finished run, 1
 * for a failed search or unusable settings, 2 for a bad command line and 128 plus the signal
 * number after an interrupt.
 */
#include "daytag/run/run_driver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "daytag/run/run_builder.h"
#include "daytag/run/screens.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::Call;
using testing::FaultEnv;
using testing::ListDir;
using testing::Op;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 only continuation bytes
// have. A box character of three bytes thus counts once, so the result is the width on screen of
// the help lines. Malformed UTF-8 is not detected.
std::size_t CodePoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// state holds the addresses of env and console, so both must be declared before it: members are
// built in this order and destroyed in reverse. GoogleTest makes a new fixture for each test, so
// no settings, lines or counts carry over between tests.
class RunDriverTest : public ::testing::Test {
 protected:
  // Calls within one test share the same state and console. Recorded lines add up, which is why
  // tests that run several times clear console.lines or look at its last line.
  int Run(const std::vector<std::string>& words) {
    return RunDaytag(words, state);
  }
  FaultEnv env;
  RecordingConsole console;
  RunSetup state{&env, &console, ShippedDefaults()};
  TempDir dir;
};

// The first two lines of the banner. The banner takes three console lines in all, so messages
// after it start at index 3.
const char* const kBanner[] = {
    "DAYTAG - The Datemark Utility. Version 1.05",
    "The latest version can always be found at the",
};

// No words at all bring up the help screen with status 0, and no file search is made.
TEST_F(RunDriverTest, HelpScreenIsTwentyThreeBoxedLinesAfterAClear) {
  state.utf8_locale = true;
  EXPECT_EQ(Run({}), 0);
  ASSERT_EQ(console.lines.size(), 23u);
  EXPECT_EQ(console.clears, 1);
  for (const std::string& line : console.lines) {
    EXPECT_EQ(CodePoints(line), 72u) << line;
  }
  EXPECT_EQ(console.lines[2], console.lines[20]);
  // The corner character takes three bytes in UTF-8, so a substring of three bytes is exactly one
  // character.
  EXPECT_EQ(console.lines[0].substr(0, 3), "╒");
  EXPECT_EQ(console.lines[19],
            "│parameters must be separated be \"=\" signs. For Example :      "
            "        │");
  EXPECT_EQ(env.CallCount(Op::kFindFirst), 0);
}

// Without UTF-8 the box is drawn in ASCII, of the same width.
TEST_F(RunDriverTest, HelpScreenInAsciiWithoutUtf8) {
  // utf8_locale is left as RunSetup starts it, so this also pins ASCII as the default. With one
  // byte per character, size() is the width.
  EXPECT_EQ(Run({"/?"}), 0);
  ASSERT_EQ(console.lines.size(), 23u);
  for (const std::string& line : console.lines) {
    EXPECT_EQ(line.size(), 72u) << line;
  }
  EXPECT_EQ(console.lines[0], "+" + std::string(70, '=') + "+");
  EXPECT_EQ(console.lines[5].substr(0, 10), "+-------+-");
  EXPECT_EQ(console.lines[8].substr(0, 10), "|/M,-M  | ");
  EXPECT_EQ(console.lines[17].substr(0, 10), "+=======+=");
}

// The case with 'x', 'o' and 7 shows that a value outside the known set prints no line of its own
// and stops nothing; the letters are case-sensitive, as 'o' is not taken for 'O'.
TEST_F(RunDriverTest, SettingsReportLines) {
  struct Case {
    char transfer;
    std::string target;
    char log_mode;
    int format;
    std::vector<std::string> lines;
  } cases[] = {
      {'N',
       "",
       'N',
       1,
       {"Current FileSpec  : ", "File will NOT be moved after renaming",
        "No logs of the transaction will be kept",
        "File converted to Month/Day format"}},
      {'C',
       "",
       'A',
       2,
       {"Current FileSpec  : ", "File will be copied to  after renaming",
        "All transactions will be appended to /l.log",
        "File converted to Month/Day/Year format"}},
      {'M',
       "/t/",
       'O',
       4,
       {"Current FileSpec  : ", "File will be moved to /t/ after renaming",
        "All transactions will be written to /l.log",
        "File converted to Day/Month/Date format"}},
      {'x', "", 'o', 7, {"Current FileSpec  : "}},
      {'N',
       "",
       'N',
       3,
       {"Current FileSpec  : ", "File will NOT be moved after renaming",
        "No logs of the transaction will be kept",
        "File converted to Month/Year format"}},
      {'N',
       "",
       'N',
       5,
       {"Current FileSpec  : ", "File will NOT be moved after renaming",
        "No logs of the transaction will be kept",
        "File converted to Day/Month format"}},
      {'N',
       "",
       'N',
       6,
       {"Current FileSpec  : ", "File will NOT be moved after renaming",
        "No logs of the transaction will be kept",
        "File converted to Day/Date format"}},
  };
  for (const Case& c : cases) {
    console.lines.clear();
    state.record.TransferMode = c.transfer;
    state.record.TargetDir = c.target;
    state.record.LogMode = c.log_mode;
    state.record.LogFileName = "/l.log";
    state.record.DateFormat = static_cast<std::uint8_t>(c.format);
    ShowSettings(console, ParseSettings(state.record));
    EXPECT_EQ(console.lines, c.lines) << c.transfer << c.log_mode << c.format;
  }
}

// Every match is renamed, directories too; other names stay.
TEST_F(RunDriverTest, RunRenamesEveryMatchDirectoriesIncluded) {
  for (const char* n : {"B.QWK", "A.QWK", "C.TXT"}) {
    // The stamp has to follow the write, since writing a file sets its modification time to now.
    // C.TXT gets the same date, so only the pattern can be what spares it.
    WriteFile(dir / n, "");
    SetLocalMtime(dir / n, 1992, 7, 4);
  }
  mkdir((dir / "SUB.QWK").c_str(), 0755);
  SetLocalMtime(dir / "SUB.QWK", 1992, 7, 4);
  EXPECT_EQ(Run({dir.path() + "*.QWK"}), 0);
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"AJUL04.QWK", "BJUL04.QWK", "C.TXT",
                                      "SUBJUL04.QWK"}));
  ASSERT_EQ(console.lines.size(), 3u);  // the banner alone
  EXPECT_EQ(console.lines[0], kBanner[0]);
  EXPECT_EQ(console.lines[1], kBanner[1]);
}

// "*.QWK" and "" both give an empty SourceDir, so only named tells the current folder from no
// FileSpec at all. A folder that is given keeps its trailing '/'.
TEST_F(RunDriverTest, CheckFileSpecNamesTheSourceDirOrNothing) {
  struct Case {
    const char* spec;
    bool named;
    const char* source_dir;
  } cases[] = {
      {"/a/b/*.QWK", true, "/a/b/"},
      {"*.QWK", true, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    state.record.FileSpec = c.spec;
    FileSpecCheck check = CheckFileSpec(ParseSettings(state.record));
    EXPECT_EQ(check.named, c.named) << c.spec;
    EXPECT_EQ(check.SourceDir.view(), c.source_dir) << c.spec;
  }
}

// An empty FileSpec names no folder: the search is made with the empty
// pattern, which matches nothing, as DOS's find-first of "" does. The run
// ends after its banner, without an error; --dry-run tells why nothing
// was found.
TEST_F(RunDriverTest, EmptyFileSpecFindsNothing) {
  // /D runs with the stored record, here the shipped one, whose FileSpec is empty.
  EXPECT_EQ(Run({"/D"}), 0);
  EXPECT_EQ(console.lines.size(), 3u);
  console.lines.clear();
  EXPECT_EQ(Run({"/D", "--dry-run", "--quiet"}), 0);
  EXPECT_EQ(console.lines,
            (std::vector<std::string>{
                "daytag: no FileSpec: name one (such as 'mail/*.QWK') or "
                "store one with tagsetup"}));
}

TEST_F(RunDriverTest, SearchFailuresEndTheRunWithStatusOne) {
  // The DOS line, then the folder and the reason: the host's, or one for
  // the code where the host told none (as this fault double).
  struct Case {
    // The second and fourth cases carry the same DOS code: the first line says error 5 for both,
    // while the added cause EIO changes the reason from "Permission denied" to "Input/output
    // error".
    DosCode code;
    const char* line;
    const char* reason;
  } cases[] = {
      {kDosPathNotFound, "Directory does not exist. Terminating program...",
       "daytag: ./: No such file or directory"},
      {kDosAccessDenied,
       "Directory cannot be searched (error 5). Terminating program...",
       "daytag: ./: Permission denied"},
      {kDosGeneralFailure,
       "Directory cannot be searched (error 31). Terminating program...",
       "daytag: ./: error 31"},
      {kDosAccessDenied.WithCause(EIO),
       "Directory cannot be searched (error 5). Terminating program...",
       "daytag: ./: Input/output error"},
  };
  for (const Case& c : cases) {
    console.lines.clear();
    env.FailNth(Op::kFindFirst, 1, c.code);
    // The pattern has no folder part, so the reason names the folder as "./".
    EXPECT_EQ(Run({"*.QWK"}), 1);
    ASSERT_EQ(console.lines.size(), 5u);
    EXPECT_EQ(console.lines[3], c.line);
    EXPECT_EQ(console.lines[4], c.reason);
  }
}

// Each step mends the setting before it and spoils another, so the message can only come from the
// new one. A.QWK matches the pattern at first, and the zero search count at the end covers all
// four refused runs.
TEST_F(RunDriverTest, UnusableSettingsStopBeforeAnyFile) {
  WriteFile(dir / "A.QWK", "");
  state.record.FileSpec = dir.path() + "*.QWK";
  state.record.DateFormat = 0;
  EXPECT_EQ(Run({"/D"}), 1);
  EXPECT_EQ(console.lines.back(),
            "Date format 0 in the settings is not one of 1 to 6. "
            "Terminating program...");
  state.record.DateFormat = 1;
  state.record.LogMode = 'x';
  EXPECT_EQ(Run({"/D"}), 1);
  EXPECT_EQ(console.lines.back(),
            "Log mode 'x' in the settings is not A, O or N. "
            "Terminating program...");
  state.record.LogMode = 'N';
  // A full TargetDir without its '/' (a copy would land beside it).
  state.record.TransferMode = 'M';
  state.record.TargetDir = std::string(67, 'T');
  EXPECT_EQ(Run({"/D"}), 1);
  EXPECT_EQ(console.lines.back(),
            "The TargetDir setting does not end in '/'. "
            "Terminating program...");
  state.record.TransferMode = 'N';
  // The folder part is '/', 67 letters and '/': 69 characters, or 68 without the last '/', so it
  // is over the limit of 67 either way.
  state.record.FileSpec = std::string("/").append(67, 'd').append("/*.QWK");
  EXPECT_EQ(Run({"/D"}), 1);
  EXPECT_EQ(console.lines.back(),
            "The directory part of the FileSpec setting is longer than 67 "
            "characters. Terminating program...");
  EXPECT_EQ(env.CallCount(Op::kFindFirst), 0);
  // The resets of a plain run make the same record usable.
  state.record.LogMode = 'x';
  state.record.FileSpec = dir.path() + "*.QWK";
  EXPECT_EQ(Run({dir.path() + "*.QWK"}), 0);
}

// A stored TransferMode other than C and M transfers nothing: the file is
// renamed, a full TargetDir without its '/' does not matter, and deletion
// mode clears no name in TargetDir.
TEST_F(RunDriverTest, StoredTransferModeOtherThanCOrMRenamesOnly) {
  // KORVELIN.QWK dated 4 July becomes KORJUL04.QWK, the very name waiting in OUT. If one of these
  // modes were treated as a transfer, deletion mode would put that file at risk, and its contents
  // "keep" would show it.
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0755), 0);
  for (char mode : {'X', '\0', 'n'}) {
    // Traced as a number because '\0' would not be readable as a character.
    SCOPED_TRACE(static_cast<int>(mode));
    WriteFile(dir / "KORVELIN.QWK", "k");
    WriteFile(dir / "OUT/KORJUL04.QWK", "keep");
    state.record.FileSpec = dir.path() + "*.QWK";
    state.record.LogMode = 'N';
    state.record.CollisionMode = 'D';
    state.record.TransferMode = mode;
    state.record.TargetDir = dir.path() + "OUT";
    SetLocalMtime(dir / "KORVELIN.QWK", 2004, 7, 4);
    EXPECT_EQ(Run({"/D"}), 0);
    EXPECT_TRUE(testing::PathExists(dir / "KORJUL04.QWK"));
    EXPECT_EQ(testing::ReadFile(dir / "OUT/KORJUL04.QWK"), "keep");
    // Clears the renamed file, so that the next mode again starts with KORVELIN.QWK as the only
    // match.
    std::remove((dir / "KORJUL04.QWK").c_str());
  }
}

TEST_F(RunDriverTest, ARunClosesTheFoldersItOpened) {
  WriteFile(dir / "KORVELIN.QWK", "k");
  ASSERT_EQ(mkdir((dir / "OUT").c_str(), 0755), 0);
  EXPECT_EQ(Run({dir.path() + "*.QWK", "/C=" + dir.path() + "OUT"}), 0);
  // Without this check the next one would also pass for a run that opened no folder, as 0 equals
  // 0.
  EXPECT_GT(env.CallCount(Op::kOpenDir), 0);
  EXPECT_EQ(env.CallCount(Op::kCloseDir), env.CallCount(Op::kOpenDir));
}

TEST_F(RunDriverTest, InvalidCommandLineNamesTheWord) {
  EXPECT_EQ(Run({"*.QWK", "/X"}), 2);
  // The whole list is compared, so an invalid command line must also come without the banner.
  EXPECT_EQ(console.lines,
            (std::vector<std::string>{
                "Invalid command line",
                "daytag: /X: no such switch (the switches are /? /A /C /D /E "
                "/L /M /S /V; a FileSpec has two characters or more)"}));
  EXPECT_EQ(env.CallCount(Op::kFindFirst), 0);
}

// An interrupt during the search for the second file ends the run before
// that file is touched; the first one was renamed in full.
TEST_F(RunDriverTest, InterruptEndsTheRunAfterTheFileInHand) {
  for (const char* n : {"A.QWK", "B.QWK", "C.QWK"}) {
    WriteFile(dir / n, "");
    SetLocalMtime(dir / n, 1992, 7, 4);
  }
  // The first file comes from find-first, so the first find-next is made once that file is done,
  // and the signal arrives between two files.
  env.before_call = [](const Call& call) {
    if (call.op == Op::kFindNext) raise(SIGTERM);
  };
  // The run happens in a child process, whose renames on disk the parent can list afterwards.
  // ExitedWithCode accepts only an ordinary exit, here with 128 + 15 = 143; a process killed by
  // the signal would fail.
  EXPECT_EXIT(std::exit(Run({dir.path() + "*.QWK"})),
              ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"AJUL04.QWK", "B.QWK", "C.QWK"}));
}

// An undo that a signal ends finishes the step in hand and says how far it
// got; the journal keeps the rest.
TEST_F(RunDriverTest, AnInterruptedUndoSaysHowFarItGot) {
  for (const char* n : {"A.QWK", "B.QWK", "C.QWK"}) {
    WriteFile(dir / n, "");
    SetLocalMtime(dir / n, 1992, 7, 4);
  }
  const std::string journal = dir / "J";
  // The journal is made before the hook is set, so this run completes and leaves three renames to
  // undo.
  ASSERT_EQ(Run({dir.path() + "*.QWK", "--journal=" + journal}), 0);
  // The signal is raised just before the first rename of the undo. That rename is still carried
  // out, hence 1 of 3 lines done and 2 left.
  env.before_call = [](const Call& call) {
    if (call.op == Op::kRename) raise(SIGTERM);
  };
  EXPECT_EXIT(
      {
        const int status = Run({"--undo=" + journal, "--quiet"});
        for (const std::string& line : console.lines) {
          // The lines recorded in the child are lost to the parent when it exits. Printing them to
          // stderr lets EXPECT_EXIT match them against its pattern, and it must be done before
          // std::exit.
          std::fprintf(stderr, "%s\n", line.c_str());
        }
        std::exit(status);
      },
      ::testing::ExitedWithCode(128 + SIGTERM),
      "daytag: the undo stopped on signal 15 after 1 of 3 lines of " + journal +
          "; the journal keeps the 2 still to do: daytag "
          "--undo=" +
          journal + " goes on");
}

}  // namespace
}  // namespace daytag
