// daytag --watch, the built program on a real folder and real inotify: what
// is there at the start, files that arrive written, moved or linked in, in
// steps, by two writers and in a burst, the run's own files, the end by a
// signal and by the folder's loss, and no CPU while it waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/defaults_block.h"
#include "tests/test_support.h"
#include "tests/watcher.h"

namespace daytag {
namespace {

using testing::kBannerText;
using testing::kDeadlineMs;
using testing::LetterName;
using testing::ListDir;
using testing::PathExists;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WaitFor;
using testing::Watcher;
using testing::WriteFile;

// Today as the date-coded name of format 1 holds it ("DEC25").
std::string Today() {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char text[16];
  strftime(text, sizeof text, "%b%d", &tm);
  for (char* c = text; *c != '\0'; ++c) *c = static_cast<char>(toupper(*c));
  return text;
}

// How often a text occurs in another.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

class WatchE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir_ / "D").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ / "OTHER").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ / "OUT").c_str(), 0755), 0);
  }
  std::string D(const std::string& name) { return dir_ / ("D/" + name); }
  // A packet stamped 4 July 1992 (date-coded name: first three, JUL04).
  void Packet(const std::string& path, const std::string& text) {
    WriteFile(path + ".tmp", text);
    SetLocalMtime(path + ".tmp", 1992, 7, 4);
    ASSERT_EQ(rename((path + ".tmp").c_str(), path.c_str()), 0);
  }
  std::vector<std::string> InD() { return ListDir(dir_ / "D"); }
  bool InDHas(const std::string& name) { return PathExists(D(name)); }
  std::string Log() { return ReadFile(D("PACKETS.LOG")); }
  testing::ProcessOptions InDir() {
    testing::ProcessOptions options;
    options.cwd = dir_.path();
    return options;
  }

  TempDir dir_;
};

TEST_F(WatchE2eTest, BadWatchOptionsChangeNothing) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"D/*.QWK", "--watch=yes"},
       "option '--watch' doesn't allow an argument"},
      {{"D/*.QWK", "--watch", "--watch"},
       "option '--watch' may be given only once"},
      {{"D/*.QWK", "--watch", "--dry-run"},
       "option '--watch' does not go with --dry-run"},
      {{"--undo=J", "--watch"},
       "option '--undo' goes only with --dry-run, --quiet and --verbose, not "
       "with '--watch'"},
  };
  for (const auto& c : cases) {
    ProcessResult r = RunProgram(DAYTAG_BIN, c.args, InDir());
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "daytag: " + c.error + "\nTry 'daytag --help'.\n")
        << c.args.back();
  }
  ProcessResult r = RunProgram(DAYTAG_BIN, {"NONE/*.QWK", "--watch"}, InDir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, std::string(kBannerText) +
                       "Directory does not exist. Terminating program...\n"
                       "daytag: NONE/: No such file or directory\n");
  // The shipped defaults hold no FileSpec: there is nothing to watch.
  r = RunProgram(DAYTAG_BIN, {"/D", "--watch"}, InDir());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, std::string(kBannerText) +
                       "No filespec specified to watch. Terminating "
                       "program...\n");
}

// The log and the journal match the FileSpec too: they stay the run's.
// Every file comes once into the log: the one present at the start, one
// written in place, one moved in, one linked in, one that already bears
// its date-coded name, a directory moved in (a run renames those too).
TEST_F(WatchE2eTest, WhatIsThereAndWhatArrivesEachOnce) {
  WriteFile(D("PACKETS.QWK"), "an older log, overwritten once\r\n");
  Packet(D("KORVELIN.QWK"), "at the start");
  Watcher w(dir_.path(), {"D/*.QWK", "/L=D/PACKETS.QWK", "/A=O",
                          "--journal=D/JOURNAL.QWK", "--watch"});
  ASSERT_TRUE(WaitFor([&] { return InDHas("KORJUL04.QWK"); })) << w.Err();

  WriteFile(D("ABCDEF.QWK"), "written in place");
  Packet(dir_ / "OTHER/MOVEDIN.QWK", "moved in");
  ASSERT_EQ(
      rename((dir_ / "OTHER/MOVEDIN.QWK").c_str(), D("MOVEDIN.QWK").c_str()),
      0);
  Packet(dir_ / "OTHER/LINKED.QWK", "linked in");
  ASSERT_EQ(link((dir_ / "OTHER/LINKED.QWK").c_str(), D("LINKED.QWK").c_str()),
            0);
  Packet(D("XYZJUL04.QWK"), "named already");
  Packet(D("OTHER.TXT"), "matches nothing");
  ASSERT_EQ(mkdir((dir_ / "OTHER/SUBDIR.QWK").c_str(), 0755), 0);
  SetLocalMtime(dir_ / "OTHER/SUBDIR.QWK", 1992, 7, 4);
  ASSERT_EQ(
      rename((dir_ / "OTHER/SUBDIR.QWK").c_str(), D("SUBDIR.QWK").c_str()), 0);
  ASSERT_TRUE(WaitFor([&] {
    return InDHas("SUBJUL04.QWK") && InDHas("LINJUL04.QWK");
  })) << Log();
  // A reader following the journal of a running watch sees its lines and
  // nothing else: the watch writes each, and reserves no room ahead.
  EXPECT_EQ(ReadFile(D("JOURNAL.QWK")).find('\0'), std::string::npos);

  kill(w.pid(), SIGTERM);
  EXPECT_EQ(w.Status(), 0);
  EXPECT_EQ(w.Err(), kBannerText);
  const std::string log = ReadFile(D("PACKETS.QWK"));
  EXPECT_EQ(log.find("an older log"), std::string::npos);
  EXPECT_EQ(Count(log, "=====\r\n"), 6) << log;
  for (const std::string& entry : std::vector<std::string>{
           "D/KORVELIN.QWK\r\nNew file name     : KORJUL04.QWK",
           "D/ABCDEF.QWK\r\nNew file name     : ABC" + Today() + ".QWK",
           "D/MOVEDIN.QWK\r\nNew file name     : MOVJUL04.QWK",
           "D/LINKED.QWK\r\nNew file name     : LINJUL04.QWK",
           "D/XYZJUL04.QWK\r\nNew file name     : XYZJUL04.QWK",
           "D/SUBDIR.QWK\r\nNew file name     : SUBJUL04.QWK"}) {
    EXPECT_EQ(Count(log, "Original file     : " + entry), 1) << entry;
  }
  EXPECT_EQ(Count(log, "Error"), 0) << log;
  EXPECT_EQ(InD(), (std::vector<std::string>{
                       "ABC" + Today() + ".QWK", "JOURNAL.QWK", "KORJUL04.QWK",
                       "LINJUL04.QWK", "MOVJUL04.QWK", "OTHER.TXT",
                       "PACKETS.QWK", "SUBJUL04.QWK", "XYZJUL04.QWK"}))
      << log;
  EXPECT_EQ(ReadFile(D("MOVJUL04.QWK")), "moved in");
  // The journal holds one block: the watch is one run.
  const std::string journal = ReadFile(D("JOURNAL.QWK"));
  EXPECT_EQ(Count(journal, "\nrename "), 5) << journal;
  EXPECT_EQ(Count(journal, "run "), 1) << journal;
}

// A file is handled once its last writer closed it: while it is written in
// steps, and after one of two writers closed it, it stays untouched. Each
// later arrival, handled in order, shows that the watch has looked at it.
TEST_F(WatchE2eTest, AFileWrittenInStepsAndByTwoWritersMovesWhole) {
  Watcher w(dir_.path(), {"D/*.QWK", "/M=OUT/", "/L=D/PACKETS.LOG", "--watch"});
  // Marker n is M<n>ARK.QWK, moved out as M<n>AJUL04.QWK.
  int marker = 0;
  auto barrier = [&] {
    const std::string n = std::to_string(++marker);
    Packet(D("M" + n + "ARK.QWK"), "marker");
    return WaitFor(
        [&] { return PathExists(dir_ / ("OUT/M" + n + "AJUL04.QWK")); });
  };
  ASSERT_TRUE(barrier()) << w.Err();

  const std::string path = D("STEPS.QWK");
  int first = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(first, 0);
  ASSERT_EQ(write(first, "part one, ", 10), 10);
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(PathExists(path));
  EXPECT_EQ(Count(Log(), "STEPS"), 0);

  int second = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(second, 0);
  ASSERT_EQ(write(first, "part two, ", 10), 10);
  ASSERT_EQ(close(first), 0);
  ASSERT_TRUE(barrier());
  EXPECT_TRUE(PathExists(path));
  EXPECT_EQ(Count(Log(), "STEPS"), 0);

  ASSERT_EQ(write(second, "part three", 10), 10);
  ASSERT_EQ(close(second), 0);
  ASSERT_TRUE(WaitFor([&] { return !PathExists(path); })) << w.Err();
  // Stamped today: the date-coded name is STE and today's month and day.
  EXPECT_EQ(ReadFile(dir_ / ("OUT/STE" + Today() + ".QWK")),
            "part one, part two, part three");
  kill(w.pid(), SIGINT);
  EXPECT_EQ(w.Status(), 0);
  EXPECT_EQ(Count(Log(), "STEPS.QWK"), 1) << Log();
  EXPECT_EQ(Count(Log(), "Error"), 0) << Log();
}

TEST_F(WatchE2eTest, ABurstOfAThousandEachOnceAndWhole) {
  constexpr int kFiles = 1000;
  Watcher w(dir_.path(),
            {"D/*.QWK", "/L=D/PACKETS.LOG", "--journal=J.TXT", "--watch"});
  Packet(D("FIRST.QWK"), "first");
  ASSERT_TRUE(WaitFor([&] { return InDHas("FIRJUL04.QWK"); })) << w.Err();
  // Three letters of its own per file: no two share a date-coded name.
  auto name_of = [](int i) { return LetterName(i, "BURST.QWK"); };
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(D(name_of(i)), std::ios::binary)
        << std::string(4096, static_cast<char>('a' + i % 26)) << name_of(i);
  }
  ASSERT_TRUE(WaitFor([&] { return Count(Log(), "=====\r\n") == kFiles + 1; }))
      << Count(Log(), "=====\r\n");
  kill(w.pid(), SIGHUP);
  ASSERT_EQ(w.Status(), 0);
  std::vector<std::string> names = InD();
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kFiles + 2));  // and the log
  const std::string journal = ReadFile(dir_ / "J.TXT");
  EXPECT_EQ(Count(journal, "\nrename "), kFiles + 1);
  const std::string log = Log();
  for (int i = 0; i < kFiles; ++i) {
    const std::string old_name = name_of(i);
    const std::string renamed = D(old_name.substr(0, 3) + Today() + ".QWK");
    SCOPED_TRACE(old_name);
    ASSERT_EQ(Count(log, "D/" + old_name + "\r\n"), 1);
    ASSERT_EQ(Count(journal, "D/" + old_name + " "), 1);
    ASSERT_EQ(ReadFile(renamed),
              std::string(4096, static_cast<char>('a' + i % 26)) + old_name);
  }
}

// The folder removed or moved away ends the watch with a line and 1.
TEST_F(WatchE2eTest, TheFolderGoneEndsTheWatch) {
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed);
    Packet(D("KORVELIN.QWK"), "x");
    Watcher w(dir_.path(), {"D/*.QWK", "--watch"});
    ASSERT_TRUE(WaitFor([&] { return InDHas("KORJUL04.QWK"); })) << w.Err();
    if (removed) {
      std::filesystem::remove_all(dir_ / "D");
    } else {
      ASSERT_EQ(rename((dir_ / "D").c_str(), (dir_ / "GONE").c_str()), 0);
    }
    EXPECT_EQ(w.Status(), 1);
    EXPECT_EQ(w.Err(), std::string(kBannerText) +
                           "Directory D/ was deleted or moved away. "
                           "Terminating program...\n");
    std::filesystem::remove_all(dir_ / "GONE");
    ASSERT_EQ(mkdir((dir_ / "D").c_str(), 0755), 0);
  }
}

// A signal while a file is in hand: it is finished (its log entry is
// written whole), then the watch ends with 0 and takes no other file. The
// log goes to standard output, a pipe the test reads only after the
// signal: the watch stops in the middle of an entry's write.
TEST_F(WatchE2eTest, ASignalFinishesTheFileInHand) {
  constexpr int kFiles = 600;  // more log than a pipe holds
  Watcher w(dir_.path(), {"D/*.QWK", "/L=", "--watch"}, true);
  auto name_of = [](int i) { return LetterName(i, "SIG.QWK"); };
  for (int i = 0; i < kFiles; ++i) Packet(D(name_of(i)), "x");
  // The pipe is full: the watch is held in a log entry's write.
  const std::string wchan = "/proc/" + std::to_string(w.pid()) + "/wchan";
  int buffered = 0;
  ASSERT_TRUE(WaitFor([&] {
    return ioctl(w.out(), FIONREAD, &buffered) == 0 && buffered > 60000 &&
           ReadFile(wchan).find("pipe_write") != std::string::npos;
  })) << buffered
      << " " << ReadFile(wchan);
  kill(w.pid(), SIGTERM);
  std::string out;
  char buf[65536];
  for (ssize_t got; (got = read(w.out(), buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(w.Status(), 0);
  const int entries = Count(out, "=====\r\n");
  EXPECT_GT(entries, 0);
  EXPECT_LT(entries, kFiles);
  // Every entry is whole, and the files renamed are those logged.
  EXPECT_EQ(Count(out, "No errors during transaction\r\n"), entries);
  int renamed = 0;
  for (const std::string& name : InD()) {
    if (name.find("SIG") == std::string::npos) ++renamed;
  }
  EXPECT_EQ(renamed, entries);
}

// Between events the watch uses no CPU: utime and stime over a few seconds
// of an idle watch stay the same (within a tick or two).
TEST_F(WatchE2eTest, AnIdleWatchUsesNoCpu) {
  Watcher w(dir_.path(), {"D/*.QWK", "--watch"});
  Packet(D("KORVELIN.QWK"), "x");
  ASSERT_TRUE(WaitFor([&] { return InDHas("KORJUL04.QWK"); })) << w.Err();
  auto cpu_ticks = [&] {
    std::string stat = ReadFile("/proc/" + std::to_string(w.pid()) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // Fields 14 and 15 (utime, stime); the rest starts at field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::atol(field.c_str());
    }
    return ticks;
  };
  // Past the last short looks of a file just handled.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long before = cpu_ticks();
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the window
  const long after = cpu_ticks();
  EXPECT_LE(after - before, 2);
  EXPECT_TRUE(w.Running());
  kill(w.pid(), SIGTERM);
  EXPECT_EQ(w.Status(), 0);
}

// The systemd user unit's command, run as the unit runs it (from the home
// folder, %h the home folder, %f the instance's folder): the user's own
// copy of daytag in ~/bin, with the pattern and log tagsetup stored in it,
// watches the folder.
TEST_F(WatchE2eTest, TheUserUnitWatchesTheStoredFileSpec) {
  std::string unit = ReadFile(WATCH_UNIT);
  ASSERT_NE(unit.find("\nWorkingDirectory=%h\n"), std::string::npos) << unit;
  const std::string start = "\nExecStart=/bin/sh -c '";
  std::size_t at = unit.find(start);
  ASSERT_NE(at, std::string::npos) << unit;
  at += start.size();
  const std::size_t end = unit.find("' daytag-watch %f\n", at);
  ASSERT_NE(end, std::string::npos) << unit;
  std::string command = unit.substr(at, end - at);
  ASSERT_NE(command.find(" --watch"), std::string::npos);
  const std::string home = dir_ / "HOME";
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"%h", home},
        {"%%", "%"},
        {"$$", "$"}}) {
    for (std::size_t i = 0; (i = command.find(from, i)) != std::string::npos;
         i += to.size()) {
      command.replace(i, from.size(), to);
    }
  }
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((home + "/bin").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((home + "/MAIL").c_str(), 0755), 0);
  ASSERT_TRUE(testing::CopyWithRecord(DAYTAG_BIN, home + "/bin/daytag",
                                      [](DefaultsBlock& b) {
                                        b.FileSpec = "OTHER/*.QWK";
                                        b.LogFileName = "PACKETS.LOG";
                                        b.LogMode = 'A';
                                      }));
  Watcher w(home + "/", {"-c", command, "daytag-watch", home + "/MAIL"}, false,
            "/bin/sh");
  Packet(home + "/MAIL/KORVELIN.QWK", "x");
  ASSERT_TRUE(WaitFor([&] { return PathExists(home + "/MAIL/KORJUL04.QWK"); }))
      << w.Err();
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(home + "/PACKETS.LOG").find("No errors") !=
           std::string::npos;
  }));
  kill(w.pid(), SIGTERM);
  EXPECT_EQ(w.Status(), 0);
  EXPECT_EQ(w.Err(), kBannerText);
}

// A watch confined by the kernel for its whole life: the restriction in
// force (strace shows it), the first packet and a later arrival moved,
// and --verbose telling it once.
TEST_F(WatchE2eTest, AWatchRunsConfinedForItsWholeLife) {
  if (std::string why = testing::WhyNoConfinementTrace(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  Packet(D("FIRST.QWK"), "first");
  std::vector<std::string> args = testing::ConfinementTrace(dir_ / "trace");
  const std::string strace = args.front();
  args.erase(args.begin());
  for (const char* word :
       {DAYTAG_BIN, "D/*.QWK", "/M=OUT/", "--watch", "--verbose"}) {
    args.emplace_back(word);
  }
  Watcher w(dir_.path(), args, false, strace.c_str());
  ASSERT_TRUE(WaitFor([&] { return PathExists(dir_ / "OUT/FIRJUL04.QWK"); }))
      << w.Err();
  Packet(D("LATER.QWK"), "later");
  ASSERT_TRUE(WaitFor([&] { return PathExists(dir_ / "OUT/LATJUL04.QWK"); }))
      << w.Err();
  // The signal goes to daytag, strace's child; strace ends with it.
  pid_t watch = -1;
  std::ifstream children("/proc/" + std::to_string(w.pid()) + "/task/" +
                         std::to_string(w.pid()) + "/children");
  ASSERT_TRUE(children >> watch);
  kill(watch, SIGTERM);
  EXPECT_EQ(w.Status(), 0);
  EXPECT_TRUE(testing::ConfinedInTrace(ReadFile(dir_ / "trace")));
  EXPECT_EQ(Count(w.Err(), "Confined by Landlock ABI"), 1) << w.Err();
}

}  // namespace
}  // namespace daytag
