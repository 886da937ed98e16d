// The transaction log of the built daytag, run under a fixed system date:
// whole log files compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ListDir;
using testing::PathExists;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

const std::string kBanner = testing::kBannerText;
const std::string kOpenFailure3 =
    "Unknown error while trying to write to log file (3)\n";
// The environment of a run under faketime. faketime moves file times by
// the same offset as the clock unless told not to, and the stamps must stay
// those the tests set; its preloaded library also comes before the address
// sanitizer's runtime in a sanitizer build, which that runtime accepts only
// when told so.
std::map<std::string, std::string> FakeTimeEnv() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options =
      asan != nullptr && *asan != 0 ? std::string(asan) + ":" : std::string();
  return {{"NO_FAKE_STAT", "1"},
          {"ASAN_OPTIONS", options + "verify_asan_link_order=0"}};
}

const std::string kToday = "Tue Dec 22 2026";
const std::string kNoErrors = "No errors during transaction";

// One log entry: separator, names, date, the transfer line when given, and
// the outcome.
// the fields of a log entry, in the order the entry holds them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string Entry(const std::string& original, const std::string& renamed,
                  const std::string& transfer = "",
                  const std::string& outcome = kNoErrors,
                  const std::string& date = kToday) {
  std::string e = std::string(57, '=') + "\r\n";
  e += "Original file     : " + original + "\r\n";
  e += "New file name     : " + renamed + "\r\n";
  e += "Transaction occured " + date + "\r\n";
  if (!transfer.empty()) e += transfer + "\r\n";
  return e + outcome + "\r\n";
}

// A mail directory with two packets: KORVELIN.QWK of 4 July 1992 (becomes
// KORJUL04.QWK) and ZELTDATA.QWK of 15 March 2001 (becomes ZELMAR15.QWK).
class LogE2eTest : public ::testing::Test {
 protected:
  LogE2eTest() {
    AddFile("KORVELIN.QWK", 1992, 7, 4);
    AddFile("ZELTDATA.QWK", 2001, 3, 15);
  }

  void AddFile(const std::string& name, int y, int m, int d) {
    WriteFile(dir_ / name, name + " contents");
    SetLocalMtime(dir_ / name, y, m, d);
  }

  // Runs daytag in the mail directory on 22 December 2026 (or date).
  ProcessResult Run(const std::vector<std::string>& args,
                    const std::string& date = "2026-12-22 10:00:00") {
    ProcessOptions options;
    options.cwd = dir_.path();
    options.prefix = {"faketime", date};
    options.env = FakeTimeEnv();
    return RunProgram(DAYTAG_BIN, args, options);
  }

  std::string Log() const { return ReadFile(dir_ / "PACKETS.LOG"); }

  static std::string KorEntry(const std::string& transfer = "") {
    return Entry("KORVELIN.QWK", "KORJUL04.QWK", transfer);
  }
  static std::string ZelEntry(const std::string& transfer = "") {
    return Entry("ZELTDATA.QWK", "ZELMAR15.QWK", transfer);
  }

  TempDir dir_;
};

TEST_F(LogE2eTest, AppendAndOverwriteAgainstExistingLogs) {
  struct Case {
    const char* name;
    bool exists;
    std::string before;
    std::vector<std::string> mode_switch;
    std::string kept;
  } cases[] = {
      {"append, no log yet", false, "", {}, ""},
      {"append to a log", true, "old entry\r\n", {"/A=A"}, "old entry\r\n"},
      {"append after an end-of-file mark",
       true,
       "old entry\r\n\x1A",
       {},
       "old entry\r\n"},
      {"overwrite a log", true, "old entry\r\n", {"/A=O"}, ""},
      {"overwrite, no log yet", false, "", {"/a=o"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "KORVELIN.QWK", "k");
    SetLocalMtime(dir / "KORVELIN.QWK", 1992, 7, 4);
    WriteFile(dir / "ZELTDATA.QWK", "z");
    SetLocalMtime(dir / "ZELTDATA.QWK", 2001, 3, 15);
    if (c.exists) WriteFile(dir / "PACKETS.LOG", c.before);
    std::vector<std::string> args = {dir / "*.QWK",
                                     "/L=" + dir / "PACKETS.LOG"};
    args.insert(args.end(), c.mode_switch.begin(), c.mode_switch.end());
    ProcessOptions options;
    options.prefix = {"faketime", "2026-12-22 10:00:00"};
    options.env = FakeTimeEnv();
    ProcessResult r = RunProgram(DAYTAG_BIN, args, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "PACKETS.LOG"),
              c.kept + Entry(dir / "KORVELIN.QWK", "KORJUL04.QWK") +
                  Entry(dir / "ZELTDATA.QWK", "ZELMAR15.QWK"));
  }
}

// Each run has its own date on line 4, and a second run in mode 'O'
// truncates again.
TEST_F(LogE2eTest, EveryRunDatesAndTruncatesAfresh) {
  ProcessResult first = Run({"KORVELIN.QWK", "/L=PACKETS.LOG"});
  ASSERT_EQ(first.exit_status, 0);
  ProcessResult second =
      Run({"ZELTDATA.QWK", "/L=PACKETS.LOG"}, "2027-01-05 23:59:00");
  ASSERT_EQ(second.exit_status, 0);
  EXPECT_EQ(Log(), KorEntry() + Entry("ZELTDATA.QWK", "ZELMAR15.QWK", "",
                                      kNoErrors, "Tue Jan 05 2027"));

  AddFile("KORJUL05.QWK", 1992, 7, 5);
  ProcessResult third = Run({"KORJUL05.QWK", "/L=PACKETS.LOG", "/A=O"});
  ASSERT_EQ(third.exit_status, 0);
  EXPECT_EQ(Log(), Entry("KORJUL05.QWK", "KORJUL05.QWK"));
}

TEST_F(LogE2eTest, EmptyLogNameWritesToStandardOutput) {
  for (const char* mode : {"/A=A", "/A=O"}) {
    TempDir dir;
    WriteFile(dir / "KORVELIN.QWK", "k");
    SetLocalMtime(dir / "KORVELIN.QWK", 1992, 7, 4);
    ProcessOptions options;
    options.cwd = dir.path();
    options.prefix = {"faketime", "2026-12-22 10:00:00"};
    options.env = FakeTimeEnv();
    ProcessResult r = RunProgram(DAYTAG_BIN, {"*.QWK", "/L=", mode}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, KorEntry());
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"KORJUL04.QWK"});
  }
}

// A log that cannot be opened: its console line for every file, and once
// the line that names the log and the cause; each file counts as failed.
TEST_F(LogE2eTest, LogInMissingDirectoryLeavesRenamesAndMovesAlone) {
  ASSERT_EQ(mkdir((dir_ / "OUT").c_str(), 0755), 0);
  ProcessResult r = Run({"*.QWK", "/L=NOWHERE/PACKETS.LOG", "/M=OUT"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kBanner + kOpenFailure3 +
                       "daytag: cannot write the log NOWHERE/PACKETS.LOG: No "
                       "such file or directory\n" +
                       kOpenFailure3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"OUT"});
  EXPECT_EQ(ListDir(dir_ / "OUT"),
            (std::vector<std::string>{"KORJUL04.QWK", "ZELMAR15.QWK"}));
  EXPECT_FALSE(PathExists(dir_ / "NOWHERE"));
}

// A full disk on the first entry stops the run after the first rename.
TEST_F(LogE2eTest, WriteFailureStopsTheRun) {
  ProcessResult r = Run({"*.QWK", "/L=/dev/full"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(
      r.err,
      kBanner + "Runtime error 101 at LogTransaction writing /dev/full.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ListDir(dir_.path()),
            (std::vector<std::string>{"KORJUL04.QWK", "ZELTDATA.QWK"}));
}

// Standard output a pipe whose reader is gone: the run does not die of
// SIGPIPE, the failed write stops it with its code after the first rename.
TEST_F(LogE2eTest, ClosedPipeIsAWriteFailure) {
  ProcessOptions options;
  options.cwd = dir_.path();
  options.stdout_reader_closed = true;
  ProcessResult r = RunProgram(DAYTAG_BIN, {"*.QWK", "/L="}, options);
  EXPECT_EQ(r.exit_status, 31);
  EXPECT_EQ(r.err, kBanner +
                       "Runtime error 031 at LogTransaction writing standard "
                       "output.\n");
  EXPECT_EQ(ListDir(dir_.path()),
            (std::vector<std::string>{"KORJUL04.QWK", "ZELTDATA.QWK"}));
}

// A file that already bears its name is left alone, not copied, and logged
// without a transfer line: the log claims no copy that never happened.
TEST_F(LogE2eTest, AlreadyNamedFileIsLoggedWithoutTheTransferLine) {
  AddFile("QWKJUL04.QWK", 1992, 7, 4);
  ASSERT_EQ(mkdir((dir_ / "COPIES").c_str(), 0755), 0);
  ProcessResult r = Run({"*.QWK", "/L=PACKETS.LOG", "/C=COPIES"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, kBanner);
  const std::string copied = "The file was copied to COPIES/";
  EXPECT_EQ(Log(), KorEntry(copied) + Entry("QWKJUL04.QWK", "QWKJUL04.QWK") +
                       ZelEntry(copied));
  EXPECT_EQ(ListDir(dir_ / "COPIES"),
            (std::vector<std::string>{"KORJUL04.QWK", "ZELMAR15.QWK"}));
}

// `daytag '*.*' /L=OLD.LOG` in a folder that holds OLD.LOG: the log is
// passed over (no rename, no entry), every entry lands in it. The dot
// entries keep their failed entries but no console line and no status.
TEST_F(LogE2eTest, LogMatchedByThePatternIsPassedOver) {
  TempDir root;
  const std::string mail = root / "MAIL/";
  ASSERT_EQ(mkdir(mail.c_str(), 0755), 0);
  WriteFile(mail + "KORVELIN.QWK", "k");
  WriteFile(mail + "OLD.LOG", "old entry\r\n");
  for (const std::string& path :
       {mail + "KORVELIN.QWK", mail + "OLD.LOG", mail, root.path()}) {
    SetLocalMtime(path, 1992, 7, 4);
  }
  ProcessOptions options;
  options.cwd = mail;
  options.prefix = {"faketime", "2026-12-22 10:00:00"};
  options.env = FakeTimeEnv();
  ProcessResult r = RunProgram(DAYTAG_BIN, {"*.*", "/L=OLD.LOG"}, options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, kBanner);
  EXPECT_EQ(ListDir(mail),
            (std::vector<std::string>{"KORJUL04.QWK", "OLD.LOG"}));
  const std::string refused = "Error : Error # 5 while trying to rename file";
  EXPECT_EQ(ReadFile(mail + "OLD.LOG"),
            "old entry\r\n" + Entry(".", "JUL04.", "", refused) +
                Entry("..", "JUL04..", "", refused) + KorEntry());
}

// A folder whose name holds 1Ah: each entry's path holds the byte, and no
// later entry cuts the log there.
TEST_F(LogE2eTest, EndOfFileByteInAFolderNameNeverCutsTheLog) {
  const std::string folder =
      "M\x1A"
      "IL/";
  ASSERT_EQ(mkdir((dir_ / folder).c_str(), 0755), 0);
  const std::string names[] = {"AB.QWK", "KORVELIN.QWK", "ZELTDATA.QWK"};
  for (const std::string& name : names) {
    WriteFile(dir_ / (folder + name), name);
    SetLocalMtime(dir_ / (folder + name), 1992, 7, 4);
  }
  ProcessResult r = Run({folder + "*.QWK", "/L=PACKETS.LOG"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, kBanner);
  EXPECT_EQ(Log(), Entry(folder + "AB.QWK", "ABJUL04.QWK") +
                       Entry(folder + "KORVELIN.QWK", "KORJUL04.QWK") +
                       Entry(folder + "ZELTDATA.QWK", "ZELJUL04.QWK"));
}

TEST_F(LogE2eTest, NumberedFileIsLoggedUnderItsUnnumberedName) {
  AddFile("KORJUL04.QWK", 1980, 1, 1);  // in the way, not matched below
  ProcessResult r = Run({"KORV*.QWK", "/L=PACKETS.LOG"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Log(), KorEntry());
  EXPECT_TRUE(PathExists(dir_ / "KORJUL04.QW1"));
}

// A directory bearing KORVELIN's new name refuses the rename; the next
// file is renamed and moved, and its entry reports no error again.
TEST_F(LogE2eTest, RenameFailureThenGoodFile) {
  ASSERT_EQ(mkdir((dir_ / "KORJUL04.TXT").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "MOVED").c_str(), 0755), 0);
  ProcessResult r = Run({"*.QWK", "/L=PACKETS.LOG", "/E=TXT", "/M=MOVED"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, kBanner +
                       "KORVELIN.QWK: Error # 5 while trying to rename file "
                       "(File exists)\n");
  const std::string moved = "The file was moved to MOVED/";
  EXPECT_EQ(Log(), Entry("KORVELIN.QWK", "KORJUL04.TXT", moved,
                         "Error : Error # 5 while trying to rename file") +
                       Entry("ZELTDATA.QWK", "ZELMAR15.TXT", moved));
  EXPECT_EQ(ListDir(dir_ / "MOVED"), std::vector<std::string>{"ZELMAR15.TXT"});
}

// A copy refused (a directory holds the copy's name in the target) names
// its cause in the log and on the console; the transfer line follows the
// setting.
TEST_F(LogE2eTest, FailedCopyFollowsTheTransferLine) {
  ASSERT_EQ(mkdir((dir_ / "PACKETS").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "PACKETS/KORJUL04.QWK").c_str(), 0755), 0);
  ProcessResult r = Run({"KORVELIN.QWK", "/L=PACKETS.LOG", "/C=PACKETS"});
  EXPECT_EQ(r.exit_status, 1);
  const std::string cause = "Unable to open destination file during copy";
  EXPECT_EQ(r.err, kBanner + "KORJUL04.QWK: " + cause + "\n");
  EXPECT_EQ(Log(),
            Entry("KORVELIN.QWK", "KORJUL04.QWK",
                  "The file was copied to PACKETS/", "Error : " + cause));
}

// Two runs logging to one file at once: the log is the entries of both,
// each whole, each run's in its own order.
TEST_F(LogE2eTest, ConcurrentRunsNeverMixInsideAnEntry) {
  constexpr int kFiles = 200;
  const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                           "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::vector<std::string> expected[2];
  for (int run = 0; run < 2; ++run) {
    const std::string sub = run == 0 ? "RUNA" : "RUNB";
    ASSERT_EQ(mkdir((dir_ / sub).c_str(), 0755), 0);
    for (int i = 0; i < kFiles; ++i) {
      char name[16], renamed[16];
      std::snprintf(name, sizeof name, "%c%07d.QWK", 'X' + run, i);
      int month = i / 28, day = i % 28 + 1;
      std::snprintf(renamed, sizeof renamed, "%c00%s%02d.QWK", 'X' + run,
                    kMonths[month], day);
      WriteFile(dir_ / (sub + "/" + name), "x");
      SetLocalMtime(dir_ / (sub + "/" + name), 1999, month + 1, day);
      expected[run].push_back(Entry(sub + "/" + name, renamed));
    }
  }
  auto one = [](const std::string& sub) {
    return "faketime '2026-12-22 10:00:00' \"$0\" '" + sub +
           "/*.QWK' /L=SHARED.LOG";
  };
  const std::string script = one("RUNA") + " & " + one("RUNB") + " & wait";
  ProcessOptions options;
  options.cwd = dir_.path();
  options.env = FakeTimeEnv();
  ProcessResult r = RunProgram("sh", {"-c", script, DAYTAG_BIN}, options);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(testing::Lines(r.err).size(), 6u) << r.err;  // two banners

  const std::string log = ReadFile(dir_ / "SHARED.LOG");
  std::size_t pos = 0, next[2] = {0, 0};
  while (pos < log.size()) {
    bool matched = false;
    for (int run = 0; run < 2 && !matched; ++run) {
      if (next[run] == kFiles) continue;
      const std::string& e = expected[run][next[run]];
      if (log.compare(pos, e.size(), e) == 0) {
        pos += e.size();
        ++next[run];
        matched = true;
      }
    }
    ASSERT_TRUE(matched) << "no whole entry at offset " << pos << ":\n"
                         << log.substr(pos, 300);
  }
  EXPECT_EQ(next[0], static_cast<std::size_t>(kFiles));
  EXPECT_EQ(next[1], static_cast<std::size_t>(kFiles));
}

}  // namespace
}  // namespace daytag
