// The transaction log on a LogRun whose per-file names the tests set
// themselves, over the real file system with a fixed system date and
// injected failures.
#include "daytag/records/transaction_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "daytag/run/run_end.h"
#include "host/console.h"
#include "host/dos_env.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/rename_fixture.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using ::daytag::testing::Call;
using ::daytag::testing::FaultEnv;
using ::daytag::testing::Op;
using ::daytag::testing::PathExists;
using ::daytag::testing::ReadFile;
using ::daytag::testing::TempDir;
using ::daytag::testing::WriteFile;

// A run context, its caches and the record of one file, as the driver
// hands them to the log.
using LogRun = ::daytag::testing::StepsUnderTest;

RunStop LogTransaction(LogRun& s) {
  return ::daytag::LogTransaction(s.run, s.caches, s.file).stop;
}
std::string LogEntry(LogRun& s) { return ::daytag::LogEntry(s.run, s.file); }

// A plain rename of KORVELIN.QWK in the scratch directory.
class LogTest : public ::testing::Test {
 protected:
  LogTest() : state_(&env_, &console_, ParseSettings(ShippedDefaults())) {
    log_ = dir_ / "PACKETS.LOG";
    state_.run.settings.LogFileName = log_;
    state_.run.settings.LogMode = LogMode::kAppend;
    SetFile("KORVELIN", ".QWK", "KORDEC22", ".QWK");
    env_.SetDate(2026, 12, 22);
  }

  // the names of a file in hand, in the order of its record
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  void SetFile(const char* base, const char* ext, const char* new_name,
               const char* new_ext) {
    state_.run.SourceDir = "D:/";
    state_.file.BaseName = base;
    state_.file.BaseExt = ext;
    state_.file.NewName = new_name;
    state_.file.NewExt = new_ext;
  }

  // The entry the state above gives, for whole-file comparisons.
  static std::string Entry(
      const std::string& original, const std::string& renamed,
      const std::string& outcome = "No errors during transaction") {
    return std::string(57, '=') + "\r\n" + "Original file     : " + original +
           "\r\n" + "New file name     : " + renamed + "\r\n" +
           "Transaction occured Tue Dec 22 2026\r\n" + outcome + "\r\n";
  }
  static std::string KorEntry() {
    return Entry("D:/KORVELIN.QWK", "KORDEC22.QWK");
  }

  TempDir dir_;
  FaultEnv env_;
  RecordingConsole console_;
  LogRun state_;
  std::string log_;
};

TEST_F(LogTest, EntryLinesFollowTransferAndOutcome) {
  const std::string sep = std::string(57, '=') + "\r\n";
  const std::string head = sep +
                           "Original file     : D:/KORVELIN.QWK\r\n"
                           "New file name     : KORDEC22.QWK\r\n"
                           "Transaction occured Tue Dec 22 2026\r\n";
  struct Case {
    char transfer;
    const char* target;
    const char* error;
    std::string tail;
    bool already_named = false;
  } cases[] = {
      {'N', "/mail/", "", "No errors during transaction\r\n"},
      {'M', "/mail/", "",
       "The file was moved to /mail/\r\nNo errors during transaction\r\n"},
      {'C', "/mail/", "Unable to open destination file during copy",
       "The file was copied to /mail/\r\n"
       "Error : Unable to open destination file during copy\r\n"},
      // Line 5 follows the setting: any other letter leaves it out.
      {'c', "/mail/", "", "No errors during transaction\r\n"},
      {'M', "", "",
       "The file was moved to \r\nNo errors during transaction\r\n"},
      // A file left alone under its name was neither copied nor moved.
      {'C', "/mail/", "", "No errors during transaction\r\n", true},
      {'M', "/mail/", "", "No errors during transaction\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.transfer) + " " + c.error);
    state_.run.settings.TransferMode = TransferModeOf(c.transfer);
    state_.run.settings.TargetDir = c.target;
    state_.file.ErrorText = c.error;
    state_.file.already_named = c.already_named;
    EXPECT_EQ(LogEntry(state_), head + c.tail);
  }
}

TEST_F(LogTest, EntryDateIsTodayAndBlankPastTheCalendar) {
  struct Case {
    int y, m, d;
    std::string line;
  } cases[] = {
      {1992, 7, 4, "Transaction occured Sat Jul 04 1992\r\n"},
      {2078, 12, 31, "Transaction occured Sat Dec 31 2078\r\n"},
      {2079, 1, 1, "Transaction occured " + std::string(15, ' ') + "\r\n"},
  };
  for (const Case& c : cases) {
    env_.SetDate(c.y, c.m, c.d);
    std::string entry = LogEntry(state_);
    EXPECT_NE(entry.find(c.line), std::string::npos) << entry;
  }
}

TEST_F(LogTest, AppendCreatesMissingLogThenExtendsIt) {
  EXPECT_FALSE(LogTransaction(state_));
  EXPECT_FALSE(state_.caches.first_log_write);
  SetFile("ZELTDATA", ".QWK", "ZELDEC22", ".QWK");
  EXPECT_FALSE(LogTransaction(state_));
  EXPECT_EQ(ReadFile(log_),
            KorEntry() + Entry("D:/ZELTDATA.QWK", "ZELDEC22.QWK"));
  EXPECT_TRUE(console_.lines.empty());
}

// A later entry failed at each host call it makes in turn (whatever calls
// those are): a failed check that only guards costs nothing; a failure of
// the open costs the entry and says so on the console; one of the write stops
// the run with the entry unwritten; one of the close stops it with the entry
// written. The earlier entry always stays, and no handle is left open.
TEST_F(LogTest, LaterEntryFailedAtEachCallKeepsTheLogAndSaysSo) {
  EXPECT_FALSE(LogTransaction(state_));
  const std::size_t before = env_.calls().size();
  EXPECT_FALSE(LogTransaction(state_));
  std::vector<Op> ops;
  for (std::size_t i = before; i < env_.calls().size(); ++i) {
    if (env_.calls()[i].op != Op::kGetDate) ops.push_back(env_.calls()[i].op);
  }
  ASSERT_FALSE(ops.empty());
  int stops = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    int nth = 0;
    for (std::size_t j = 0; j <= i; ++j) nth += ops[j] == ops[i];
    SCOPED_TRACE(std::string(testing::OpName(ops[i])) + " #" +
                 std::to_string(nth));
    WriteFile(log_, KorEntry());
    FaultEnv env;
    env.SetDate(2026, 12, 22);
    RecordingConsole console;
    LogRun state(&env, &console, state_.run.settings);
    state.run.SourceDir = "D:/";
    state.file = state_.file;
    state.caches.first_log_write = false;
    env.FailNth(ops[i], nth, kDosGeneralFailure);
    RunStop stop = LogTransaction(state);
    EXPECT_EQ(env.OpenHandles(), 0u) << "a handle was left open";
    if (!stop && console.lines.empty()) {  // a check that only guards
      EXPECT_EQ(ReadFile(log_), KorEntry() + KorEntry());
      continue;
    }
    if (!stop) {
      EXPECT_EQ(console.lines,
                (std::vector<std::string>{
                    "Unknown error while trying to write to log file (31)",
                    "daytag: cannot write the log " + log_ + ": error 31"}));
      EXPECT_EQ(ReadFile(log_), KorEntry());
      continue;
    }
    ++stops;
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(ExitStatus(RunEnd::Stopped(stop)), 31);
    if (stop.Line().find(" writing ") != std::string::npos) {
      EXPECT_EQ(ReadFile(log_), KorEntry());
    } else {
      EXPECT_EQ(stop.Line(),
                "Runtime error 031 at LogTransaction closing " + log_ + ".");
      EXPECT_EQ(ReadFile(log_), KorEntry() + KorEntry());
    }
  }
  EXPECT_EQ(stops, 2) << "the write and the close each stop the run";
}

TEST_F(LogTest, AppendKeepsExistingLog) {
  WriteFile(log_, "earlier entry\r\n");
  EXPECT_FALSE(LogTransaction(state_));
  EXPECT_EQ(ReadFile(log_), "earlier entry\r\n" + KorEntry());
}

TEST_F(LogTest, OverwriteTruncatesOncePerRun) {
  WriteFile(log_, "last run's entries\r\n");
  state_.run.settings.LogMode = LogMode::kOverwrite;
  EXPECT_FALSE(LogTransaction(state_));
  EXPECT_FALSE(LogTransaction(state_));
  EXPECT_EQ(ReadFile(log_), KorEntry() + KorEntry());

  LogRun next_run(&env_, &console_, state_.run.settings);
  next_run.run.SourceDir = "D:/";
  next_run.file.BaseName = "KORVELIN";
  next_run.file.BaseExt = ".QWK";
  next_run.file.NewName = "KORDEC22";
  next_run.file.NewExt = ".QWK";
  EXPECT_FALSE(LogTransaction(next_run));
  EXPECT_EQ(ReadFile(log_), KorEntry());
}

TEST_F(LogTest, AppendCutsEndOfFileMarkInLastBlock) {
  const std::string pad(200, 'x');
  struct Case {
    const char* name;
    std::string before;
    std::string kept;
  } cases[] = {
      {"mark at the end", "text\r\n\x1A", "text\r\n"},
      {"mark alone", "\x1A", ""},
      {"first of two marks", "text\x1A more\x1A", "text"},
      {"mark then 127 bytes", "text\x1A" + std::string(127, 'y'), "text"},
      {"mark 128 bytes from the end", "text\x1A" + std::string(128, 'y'),
       "text\x1A" + std::string(128, 'y')},
      {"mark early in a long file", "a\x1A" + pad, "a\x1A" + pad},
      {"marks early and late", "a\x1A" + pad + "\x1Az", "a\x1A" + pad},
      {"no mark", "text\r\n", "text\r\n"},
      // Only a mark after the last line end is one; a 1Ah inside a line
      // (a folder name in an entry) is text.
      {"mark inside the last line", "a\x1Az\r\n", "a\x1Az\r\n"},
      {"mark inside a line and after the last line end", "a\x1Az\r\nq\x1Ay\x1A",
       "a\x1Az\r\nq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(log_, c.before);
    state_.caches.first_log_write = true;
    EXPECT_FALSE(LogTransaction(state_));
    EXPECT_EQ(ReadFile(log_), c.kept + KorEntry());
  }
}

TEST_F(LogTest, LaterEntriesInOverwriteModeAlsoCutTheMark) {
  state_.run.settings.LogMode = LogMode::kOverwrite;
  EXPECT_FALSE(LogTransaction(state_));
  WriteFile(log_, ReadFile(log_) + "\x1A");
  EXPECT_FALSE(LogTransaction(state_));
  EXPECT_EQ(ReadFile(log_), KorEntry() + KorEntry());
}

TEST_F(LogTest, EveryEntryIsOneWriteOnAnAppendingHandle) {
  for (char mode : {'A', 'O'}) {
    for (bool exists : {false, true}) {
      SCOPED_TRACE(std::string(1, mode) + (exists ? " existing" : " new"));
      if (exists) {
        WriteFile(log_, "old\r\n");
      } else {
        std::remove(log_.c_str());
      }
      FaultEnv env;
      LogRun state(&env, &console_, state_.run.settings);
      state.run.settings.LogMode = LogModeOf(mode);
      state.file.BaseName = "KORVELIN";
      EXPECT_FALSE(LogTransaction(state));
      EXPECT_FALSE(LogTransaction(state));
      int writes = 0;
      for (const Call& c : env.calls()) {
        if (c.op != Op::kWrite) continue;
        ++writes;
        EXPECT_TRUE(c.appending);
        EXPECT_EQ(c.size, LogEntry(state).size());
      }
      EXPECT_EQ(writes, 2);
      EXPECT_EQ(env.OpenHandles(), 0u) << "a handle was left open";
    }
  }
}

TEST_F(LogTest, EmptyNameWritesToStandardOutputOnly) {
  for (char mode : {'A', 'O'}) {
    FaultEnv env;
    env.CaptureStdOut();
    LogRun state(&env, &console_, state_.run.settings);
    state.run.settings.LogFileName = "";
    state.run.settings.LogMode = LogModeOf(mode);
    state.file.BaseName = "KORVELIN";
    EXPECT_FALSE(LogTransaction(state));
    EXPECT_FALSE(LogTransaction(state));
    EXPECT_EQ(env.std_out(), LogEntry(state) + LogEntry(state));
    std::vector<std::string> file_calls = env.Journal(
        {Op::kOpen, Op::kCreate, Op::kTruncate, Op::kClose, Op::kGetAttr});
    EXPECT_TRUE(file_calls.empty()) << file_calls.front();
    std::vector<DosHandle> handles;
    for (const Call& c : env.calls()) {
      if (c.op == Op::kWrite) handles.push_back(c.handle);
    }
    EXPECT_EQ(handles, std::vector<DosHandle>(2, kStdOutHandle));
  }
  EXPECT_TRUE(console_.lines.empty());
}

TEST_F(LogTest, OpenFailureReportsCodeAndNextFileTriesAgain) {
  state_.run.settings.LogFileName = dir_ / "missing/PACKETS.LOG";
  const std::string failed =
      "Unknown error while trying to write to log file (3)";
  for (char mode : {'A', 'O'}) {
    console_.lines.clear();
    state_.caches.first_log_write = true;
    state_.caches.log_failure_told = false;
    state_.run.settings.LogMode = LogModeOf(mode);
    EXPECT_FALSE(LogTransaction(state_));
    EXPECT_FALSE(state_.caches.first_log_write);
    EXPECT_FALSE(LogTransaction(state_));
    // The log is named, with the cause, once a run.
    EXPECT_EQ(console_.lines,
              (std::vector<std::string>{
                  failed,
                  "daytag: cannot write the log " + dir_.path() +
                      "missing/PACKETS.LOG: No such file or "
                      "directory",
                  failed}));
  }
  EXPECT_FALSE(PathExists(dir_ / "missing"));
}

TEST_F(LogTest, ReadOnlyLogIsAnOpenFailure) {
  WriteFile(log_, "kept\r\n");
  ASSERT_EQ(env_.SetAttr(log_, kAttrReadOnly), kDosOk);
  for (char mode : {'A', 'O'}) {
    state_.caches.first_log_write = true;
    state_.run.settings.LogMode = LogModeOf(mode);
    EXPECT_FALSE(LogTransaction(state_));
  }
  const std::string failed =
      "Unknown error while trying to write to log file (5)";
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{
                failed,
                "daytag: cannot write the log " + log_ + ": Permission denied",
                failed}));
  EXPECT_EQ(ReadFile(log_), "kept\r\n");
}

// The first open failed, so the run has had its one chance to truncate.
TEST_F(LogTest, OverwriteAfterFailedFirstOpenAppends) {
  WriteFile(log_, "last run\r\n");
  state_.run.settings.LogMode = LogMode::kOverwrite;
  env_.FailNth(Op::kOpen, 1, kDosTooManyOpenFiles);
  EXPECT_FALSE(LogTransaction(state_));
  EXPECT_FALSE(LogTransaction(state_));
  EXPECT_EQ(
      console_.lines,
      (std::vector<std::string>{
          "Unknown error while trying to write to log file (4)",
          "daytag: cannot write the log " + log_ + ": Too many open files"}));
  EXPECT_EQ(ReadFile(log_), "last run\r\n" + KorEntry());
}

// Another run created the log between the existence test and the create:
// its entry stays, and this run's entry follows it.
TEST_F(LogTest, LogCreatedMeanwhileByAnotherRunIsAppendedTo) {
  env_.before_call = [this](const Call& call) {
    if (call.op != Op::kCreate) return;
    WriteFile(log_, "other run\r\n");
    env_.before_call = nullptr;
  };
  EXPECT_FALSE(LogTransaction(state_));
  EXPECT_EQ(ReadFile(log_), "other run\r\n" + KorEntry());
  EXPECT_TRUE(console_.lines.empty());
}

// A failed or short write of the entry is the run-time error stop: it
// comes back to the caller with its code and line.
TEST_F(LogTest, FailedOrShortWriteStopsTheRun) {
  EXPECT_FALSE(LogTransaction(state_));  // a complete entry before the failure
  struct Case {
    DosCode error;
    std::size_t short_by;
    int status;
    const char* message;
  } cases[] = {
      {kDosGeneralFailure, 0, 31,
       "Runtime error 031 at LogTransaction writing .*PACKETS.LOG\\."},
      {kDosAccessDenied, 0, 5,
       "Runtime error 005 at LogTransaction writing .*PACKETS.LOG\\."},
      {kDosOk, 1, 101,
       "Runtime error 101 at LogTransaction writing .*PACKETS.LOG\\."},
  };
  for (const Case& c : cases) {
    if (c.error) env_.FailAll(Op::kWrite, c.error);
    env_.ShortWrites(c.short_by);
    RunStop stop = LogTransaction(state_);
    ASSERT_TRUE(stop);
    EXPECT_EQ(ExitStatus(RunEnd::Stopped(stop)), c.status);
    EXPECT_TRUE(std::regex_match(stop.Line(), std::regex(c.message)))
        << stop.Line();
    env_.Heal(Op::kWrite);
  }
  std::string entry = KorEntry();
  // The failed writes left nothing, and the short one was cut back: the
  // log ends with a whole entry.
  EXPECT_EQ(ReadFile(log_), entry);
}

TEST_F(LogTest, FailedWriteToStandardOutputStopsTheRun) {
  state_.run.settings.LogFileName = "";
  env_.FailAll(Op::kWrite, kDosInvalidHandle);
  RunStop stop = LogTransaction(state_);
  EXPECT_EQ(ExitStatus(RunEnd::Stopped(stop)), 6);
  EXPECT_EQ(stop.Line(),
            "Runtime error 006 at LogTransaction writing standard output.");
}

}  // namespace
}  // namespace daytag
