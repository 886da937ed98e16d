// ExePatchFile: the windowed backward search on generated files, reading
// and writing at an offset, the statuses of failed steps and the three
// stamp policies.
#include "setup/exe_patch_file.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/process_env.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::FaultEnv;
using testing::Op;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// Exercises ExePatchFile on files made up for each case: a length-prefixed version text is placed
// at known offsets among filler and must be found there. An ExePatchFile is opened with a stamp
// policy and a buffer size, then searched, read or written at offsets, and closed, which is when
// failures of the close come back. The search tests go through the fixture's Search, which makes a
// new file and a new object each time. Tests of failing steps and of dates put a FaultEnv in place
// of the default environment.
const std::string kMarker(
    "\x04"
    "1.05",
    5);
// Points into kMarker, so it has to be defined after it: within one source file such objects are
// initialized in order of definition.
const auto* kPattern = reinterpret_cast<const std::uint8_t*>(kMarker.data());

// size bytes that hold no marker, with a marker at each offset of markers.
std::string Generated(std::size_t size, const std::vector<std::size_t>& at,
                      const std::string& marker = kMarker) {
  std::string s(size, '\0');
  // The filler runs from a to w and starts over, so it has no digit, dot or control byte and
  // cannot form a marker by chance.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
  // Replaces as many bytes as it inserts, so the size stays as asked. This needs each offset plus
  // the marker's length to be within size; a marker over the end would lengthen the file.
  for (std::size_t p : at) s.replace(p, marker.size(), marker);
  return s;
}

// Gives each test a directory of its own and a one-call search. Finding no marker is a successful
// search with an empty result, which Search turns into -1 so that cases can hold plain numbers.
class ExePatchFileTest : public ::testing::Test {
 protected:
  // Writes contents as the test file and searches it for the marker; the
  // offset found, or -1.
  // buffer size and skipped tail of a search
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  std::int64_t Search(const std::string& contents, std::uint16_t buffer = 4096,
                      std::int64_t skip = 0) {
    WriteFile(path_, contents);
    ExePatchFile file(DosEnv::Default());
    EXPECT_EQ(file.Open(path_, SystemStamp, buffer), kDosOk);
    std::optional<std::int64_t> found;
    EXPECT_TRUE(file.SearchBackward(pattern_, 5, skip, &found).ok());
    return found.value_or(-1);
  }

  // Must stay in front of path_, whose initializer uses it.
  TempDir dir_;
  std::string path_ = dir_ / "daytag";
  const std::uint8_t* pattern_ = kPattern;
};

TEST_F(ExePatchFileTest, SearchFindsTheRightOccurrence) {
  // Windows of 4096 bytes with 5 bytes of overlap: each further window
  // starts 4091 bytes in front of the previous one.
  constexpr std::size_t kSize = 20000;
  // The last window starts at 20000 - 4096 = 15904, the one in front of it at 11813. That one
  // reaches up to 15908, so a marker at 15902, cut by the border at 15904, lies whole within it.
  constexpr std::size_t kFirst = kSize - 4096;  // start of the last window
  constexpr std::size_t kSecond = kFirst - 4091;
  struct Case {
    const char* what;
    std::size_t size;
    std::vector<std::size_t> markers;
    std::int64_t expected;
  };
  // Windows are taken from the end, but within a window the lowest match wins: 16000 and 19000 are
  // both in the last window, and 16000 is expected. The odd sizes test the first window of the
  // file. With 4097 bytes the last window starts at 1 and misses the marker at 0 by one byte; with
  // 8186 it starts at 4090, and a full step of 4091 would go one byte below the start of the file.
  const Case cases[] = {
      {"shorter than one window", 1000, {500}, 500},
      {"shorter than one window, at its start", 1000, {0}, 0},
      {"exactly one window, at its end", 4096, {4091}, 4091},
      {"at the very end of a long file", kSize, {kSize - 5}, kSize - 5},
      {"straddling the last two windows", kSize, {kFirst - 2}, kFirst - 2},
      {"straddling further in", kSize, {kSecond - 4}, kSecond - 4},
      {"ending at a window's first byte", kSize, {kFirst - 4}, kFirst - 4},
      {"two far apart: the one nearer the end", kSize, {100, 15000}, 15000},
      {"two in one window: the lower", kSize, {16000, 19000}, 16000},
      {"4097 bytes, marker at 0", 4097, {0}, 0},
      {"6000 bytes, marker near the start", 6000, {10}, 10},
      {"8186 bytes, marker near the start", 8186, {3}, 3},
      {"several windows, marker at 0", 3 * 4096 + 123, {0}, 0},
      {"no marker", 10000, {}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Search(Generated(c.size, c.markers)), c.expected) << c.what;
  }
  // The file ends where the fifth byte would be, so a partial match at the end must not count.
  EXPECT_EQ(Search(Generated(10000, {}) + kMarker.substr(0, 4)), -1)
      << "four bytes of a marker at the end";
}

TEST_F(ExePatchFileTest, SearchFindsAMarkerAtEveryOffset) {
  // A small buffer makes many window borders, and the last window is short.
  constexpr std::size_t kSize = 2000;
  // With 512-byte windows and the same overlap the starts are 1488, 981, 474 and then 0. The loop
  // tries offsets 0 to 1995, the last at which five bytes still fit.
  for (std::size_t p = 0; p + 5 <= kSize; ++p) {
    // ASSERT ends the test at the first wrong offset instead of reporting up to 1996 of them.
    ASSERT_EQ(Search(Generated(kSize, {p}), 512), static_cast<std::int64_t>(p))
        << "marker at " << p;
  }
}

TEST_F(ExePatchFileTest, AnotherVersionTextIsNoMatch) {
  std::string other(
      "\x04"
      "1.06",
      5);
  // Only the fifth byte differs here and only the first in the next check, so both ends of the
  // pattern have to be compared.
  EXPECT_EQ(Search(Generated(9000, {4000}, other)), -1);
  // A length byte that differs is another version too.
  EXPECT_EQ(Search(Generated(9000, {4000},
                             "\x03"
                             "1.05")),
            -1);
}

TEST_F(ExePatchFileTest, SkippedTailIsNeverSearched) {
  // The skipped bytes stay out also when the file is shorter than a window.
  for (std::size_t size : {1000u, 10000u}) {
    // For 1000 bytes the marker takes 895 to 899. Skipping 100 leaves bytes 0 to 899 and the
    // marker whole; skipping 101 cuts off its last byte.
    std::string data = Generated(size, {size - 105});
    EXPECT_EQ(Search(data, 4096, 101), -1) << size;
    EXPECT_EQ(Search(data, 4096, 100), static_cast<std::int64_t>(size - 105))
        << size;
  }
  // A skipped tail longer than the file leaves nothing to search, which is no error either.
  EXPECT_EQ(Search(Generated(1000, {0}), 4096, 2000), -1);
}

TEST_F(ExePatchFileTest, OpenRefusals) {
  ExePatchFile file(DosEnv::Default());
  EXPECT_EQ(file.Open(dir_ / "missing", SystemStamp, 4096), kDosFileNotFound);
  EXPECT_FALSE(file.IsOpen());

  WriteFile(path_, Generated(1000, {10}));
  // 512 bytes is the smallest buffer accepted. The refusal leaves the object usable, as the next
  // call opens the same file with it.
  EXPECT_EQ(file.Open(path_, SystemStamp, 511), kDosNoMemory);
  EXPECT_EQ(file.Open(path_, SystemStamp, 512), kDosOk);
  EXPECT_TRUE(file.Close().ok());

  // Read-only is refused even for root: the file is opened for writing.
  chmod(path_.c_str(), 0444);
  EXPECT_EQ(file.Open(path_, SystemStamp, 4096), kDosAccessDenied);
  // A read-only file and a running program both give kDosAccessDenied; this query is what tells
  // them apart.
  EXPECT_FALSE(ProcessEnv::Default()->IsRunningProgram(path_));
  EXPECT_FALSE(file.IsOpen());
}

// The file of a running program is refused as busy, and opens once the
// program has ended.
TEST_F(ExePatchFileTest, RunningProgramIsBusy) {
  const std::string program = dir_ / "sleep";
  // Runs a copy, so that the busy file is one the test may write to.
  WriteFile(program, ReadFile("/bin/sleep"));
  chmod(program.c_str(), 0755);
  // posix_spawn takes pointers to non-const characters, which string literals do not give.
  char arg0[] = "sleep";
  char arg1[] = "60";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ),
            0);
  ExePatchFile file(DosEnv::Default());
  ProcessEnv& process = *ProcessEnv::Default();
  // posix_spawn returns once the program runs from the file.
  EXPECT_EQ(file.Open(program, SystemStamp, 4096), kDosAccessDenied);
  // The checks made while the program runs are EXPECTs: a failing ASSERT would return before the
  // kill and leave the process behind.
  EXPECT_TRUE(process.IsRunningProgram(program));
  kill(pid, SIGKILL);
  int status = 0;
  // kill only sends the signal. The file counts as busy until the process is gone, so the test has
  // to wait before opening it again.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(file.Open(program, SystemStamp, 4096), kDosOk);
  EXPECT_FALSE(process.IsRunningProgram(program));
}

TEST_F(ExePatchFileTest, ReadAndWriteAtAnOffset) {
  std::string data = Generated(1000, {});
  WriteFile(path_, data);
  ExePatchFile file(DosEnv::Default());
  ASSERT_EQ(file.Open(path_, SystemStamp, 4096), kDosOk);

  char got[10] = {};
  // 990 + 10 is exactly the file's size, the last read of ten bytes that fits.
  EXPECT_TRUE(file.ReadAt(990, got, 10).ok());
  EXPECT_EQ(std::string(got, 10), data.substr(990));
  // One byte further only nine are left. Getting fewer bytes than asked is an error, and Number
  // adds 10000 to the code of a transfer: 10100 for code 100.
  const PatchStatus short_read = file.ReadAt(991, got, 10);
  EXPECT_EQ(short_read, PatchStatus::Transfer(kDosDiskReadError));
  EXPECT_EQ(short_read.Number(), 10100);
  EXPECT_EQ(file.ReadAt(-1, got, 10).kind(), PatchStatus::Kind::kTransfer);

  EXPECT_TRUE(file.WriteAt(500, "PATCH", 5).ok());
  EXPECT_TRUE(file.Close().ok());
  data.replace(500, 5, "PATCH");
  // Compares the whole file, so the five bytes must have replaced old ones without moving or
  // cutting off the rest.
  EXPECT_EQ(ReadFile(path_), data);
}

// Takes one open file through failures of reading, seeking, writing and closing. Each fault is
// healed before the next, and the object has to keep working in between.
TEST_F(ExePatchFileTest, FailedStepsSetTheirStatus) {
  WriteFile(path_, Generated(20000, {100}));
  FaultEnv env;
  ExePatchFile file(&env);
  ASSERT_EQ(file.Open(path_, SystemStamp, 4096), kDosOk);

  // A read error in a later window ends the search; nothing is found.
  std::optional<std::int64_t> found;
  // The marker at 100 is in the window nearest the start, so the search needs more than three
  // reads and meets the fault on its way.
  env.FailNth(Op::kRead, 3, kDosGeneralFailure);
  EXPECT_EQ(file.SearchBackward(kPattern, 5, 0, &found),
            PatchStatus::Transfer(kDosGeneralFailure));
  EXPECT_FALSE(found.has_value());
  env.Heal(Op::kRead);
  EXPECT_TRUE(file.SearchBackward(kPattern, 5, 0, &found).ok());
  EXPECT_EQ(found, 100);

  env.FailAll(Op::kSeek, kDosGeneralFailure);
  EXPECT_EQ(file.SearchBackward(kPattern, 5, 0, &found),
            PatchStatus::Transfer(kDosGeneralFailure));
  // found still held 100 from the search before, so this shows that a failing search clears the
  // result.
  EXPECT_FALSE(found.has_value());
  char buf[5];
  // Reads and writes at an offset seek first, so they fail with the seek's code.
  EXPECT_EQ(file.ReadAt(0, buf, 5), PatchStatus::Transfer(kDosGeneralFailure));
  EXPECT_EQ(file.WriteAt(0, "x", 1), PatchStatus::Transfer(kDosGeneralFailure));
  env.Heal(Op::kSeek);

  env.FailAll(Op::kWrite, kDosAccessDenied);
  EXPECT_EQ(file.WriteAt(0, "xyz", 3), PatchStatus::Transfer(kDosAccessDenied));
  env.Heal(Op::kWrite);
  // Here the write itself reports no error but takes fewer bytes than given; WriteAt has to notice
  // that from the count.
  env.ShortWrites(1);
  const PatchStatus short_write = file.WriteAt(0, "xyz", 3);
  EXPECT_EQ(short_write, PatchStatus::Transfer(kDosDiskWriteError));
  EXPECT_EQ(short_write.Number(), 10101);

  // Close reports the close's own code, without 10000.
  env.FailNth(Op::kClose, 1, kDosAccessDenied);
  const PatchStatus closed = file.Close();
  EXPECT_EQ(closed, PatchStatus::Closing(kDosAccessDenied));
  // The same code from a transfer would be 10005. Although the close failed, the object counts as
  // closed and no handle is left open.
  EXPECT_EQ(closed.Number(), 5);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(env.OpenHandles(), 0u);
}

TEST_F(ExePatchFileTest, StampPolicies) {
  struct tm before = {};
  // The same moment that SetLocalMtime sets below: tm_year counts from 1900 and tm_mon from 0, so
  // 1 is February. With tm_isdst at -1, mktime works out daylight saving itself.
  before.tm_year = 2001 - 1900;
  before.tm_mon = 1;
  before.tm_mday = 3;
  before.tm_hour = 4;
  before.tm_min = 5;
  before.tm_sec = 6;
  before.tm_isdst = -1;
  const time_t old_time = mktime(&before);

  struct Case {
    StampPolicy policy;
    int year, month, day;  // the expected date; 0: the time of the save
  };
  const Case cases[] = {
      {KeepStamp, 2001, 2, 3},
      {TodayStamp, 2020, 7, 4},
      {SystemStamp, 0, 0, 0},
  };
  for (const Case& c : cases) {
    WriteFile(path_, Generated(1000, {}));
    SetLocalMtime(path_, 2001, 2, 3, 4, 5, 6);
    FaultEnv env;
    // Neither the file's old date nor the real one, so a stamp from the wrong source shows up.
    env.SetDate(2020, 7, 4);
    ExePatchFile file(&env);
    ASSERT_EQ(file.Open(path_, c.policy, 4096), kDosOk);
    const time_t saved_at = time(nullptr);
    ASSERT_TRUE(file.WriteAt(10, "PATCH", 5).ok());
    ASSERT_TRUE(file.Close().ok());

    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    if (c.year == 0) {
      // One second of tolerance, as file times may come from a coarser clock that lags slightly
      // behind time().
      EXPECT_GE(st.st_mtime, saved_at - 1) << "the time of the save";
      continue;
    }
    struct tm now = {};
    localtime_r(&st.st_mtime, &now);
    EXPECT_EQ(now.tm_year + 1900, c.year) << int{c.policy};
    EXPECT_EQ(now.tm_mon + 1, c.month) << int{c.policy};
    EXPECT_EQ(now.tm_mday, c.day) << int{c.policy};
    // Both remaining policies keep the time of day, 04:05:06; TodayStamp changes only the date.
    EXPECT_EQ(now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec,
              4 * 3600 + 5 * 60 + 6)
        << int{c.policy};
    if (c.policy == KeepStamp) {
      EXPECT_EQ(st.st_mtime, old_time);
    }
  }
}

TEST_F(ExePatchFileTest, FileLeftOpenIsClosedUnwritten) {
  WriteFile(path_, Generated(1000, {}));
  SetLocalMtime(path_, 2001, 2, 3, 4, 5, 6);
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  {
    // The inner block ends the object's life without a Close, so the destructor has closed the
    // file before the second stat.
    ExePatchFile file(DosEnv::Default());
    // SystemStamp would show a write as the current time, far from the 2001 set above.
    ASSERT_EQ(file.Open(path_, SystemStamp, 4096), kDosOk);
    std::optional<std::int64_t> found;
    EXPECT_TRUE(file.SearchBackward(kPattern, 5, 0, &found).ok());
    EXPECT_FALSE(found.has_value());
  }
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace daytag
