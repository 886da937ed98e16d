// The built daytag's moves in the order that leaves no packet torn,
// stranded or twice: a move across file systems killed while it copies a
// large packet and the run after it, ten concurrent moves over 10,000
// packets within one file system and across two, read-only packets across
// file systems, and a packet that is another user's symbolic link. The
// second file system is a tmpfs the test mounts (skipped where it cannot).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

extern char** environ;

namespace daytag {
namespace {

using testing::ListDir;
using testing::PathExists;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// Starts daytag with args, not waiting for it: its process id, or -1.
pid_t StartDaytag(const std::vector<std::string>& args) {
  std::vector<std::string> words = {DAYTAG_BIN};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, DAYTAG_BIN, &actions, nullptr, argv.data(), environ) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for pid: its exit status, or 128 plus the signal that ended it.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

bool IsPrivate(const std::string& name) {
  return !name.empty() && name.front() == '.' && name.ends_with(".daytag");
}

class MoveOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& d : {src_, dst_, other_, far_}) {
      ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    }
    // Two file systems of their own: "other" and "far".
    if (geteuid() == 0 &&
        mount("tmpfs", other_.c_str(), "tmpfs", 0, "size=512m") == 0) {
      mounted_.push_back(other_);
      if (mount("tmpfs", far_.c_str(), "tmpfs", 0, "size=64m") == 0) {
        mounted_.push_back(far_);
      }
    }
  }
  void TearDown() override {
    for (const std::string& d : mounted_) umount2(d.c_str(), MNT_DETACH);
  }
  bool OtherMounted() const { return !mounted_.empty(); }
  bool BothMounted() const { return mounted_.size() == 2; }

  void Packet(const std::string& path, const std::string& contents) {
    WriteFile(path, contents);
    SetLocalMtime(path, 1992, 7, 4);
  }
  static void Empty(const std::string& dir) {
    for (const std::string& n : ListDir(dir)) {
      chmod((dir + n).c_str(), 0644);
      unlink((dir + n).c_str());
    }
  }

  TempDir root_;
  std::string src_ = root_ / "SRC/";
  std::string dst_ = root_ / "DST/";
  std::string other_ = root_ / "OTHER/";  // a tmpfs
  std::string far_ = root_ / "FAR/";      // a second tmpfs
  std::vector<std::string> mounted_;
};

// A move to another file system killed while it writes the copy of a
// large packet: the packet's name never shows a torn copy, the packet is
// whole under a name in one of the folders, and the next run finishes
// the move: the packet once in the target, nothing left hidden.
TEST_F(MoveOrderTest, AKilledMoveOfALargePacketIsFinishedByTheNextRun) {
  if (!OtherMounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string packet(std::size_t{192} << 20, '\0');
  for (std::size_t i = 0; i < packet.size(); i += 4096) {
    packet[i] = static_cast<char>('a' + (i / 4096) % 26);
  }
  Packet(src_ + "KORVELIN.QWK", packet);
  const std::vector<std::string> run = {src_ + "*.QWK", "/M=" + other_};
  pid_t pid = StartDaytag(run);
  ASSERT_GT(pid, 0);
  // Killed once the copy is under way under its private name.
  bool seen = false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const std::string& n : ListDir(other_)) {
      struct stat st;
      if (IsPrivate(n) && stat((other_ + n).c_str(), &st) == 0 &&
          st.st_size > 0) {
        seen = true;
      }
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      break;
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    WaitFor(pid);
  }
  // No visible torn copy; the packet whole somewhere.
  int whole = 0;
  for (const std::string& d : {src_, other_}) {
    for (const std::string& n : ListDir(d)) {
      const std::string content = ReadFile(d + n);
      if (!IsPrivate(n) || d == src_) {
        EXPECT_EQ(content.size(), packet.size()) << "torn: " << d + n;
      }
      whole += content == packet;
    }
  }
  EXPECT_GE(whole, 1) << "the packet is lost";
  ProcessResult rerun = RunProgram(DAYTAG_BIN, run);
  EXPECT_EQ(rerun.exit_status, 0) << rerun.err;
  EXPECT_TRUE(ListDir(src_).empty());
  EXPECT_EQ(ListDir(other_), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_TRUE(ReadFile(other_ + "KORJUL04.QWK") == packet);
  if (!seen) {
    GTEST_SKIP() << "the copy ended before it was seen: no move was killed "
                    "while it wrote, only a whole move checked";
  }
}

// Ten runs at once move 10,000 packets (a hundred to each date-coded
// name, so that numbering settles their clashes): within one file system
// and across two, none is left in the source, none is there twice, none
// is lost, and no run stops.
TEST_F(MoveOrderTest, TenConcurrentMovesLeaveNoPacketBehindNorTwice) {
  struct Case {
    const char* label;
    std::string source;
    std::string target;
    bool needs_mounts;
  } cases[] = {
      {"one file system", src_, dst_, false},
      {"across two file systems", other_, far_, true},
  };
  constexpr int kGroups = 100;
  constexpr int kPerGroup = 100;
  testing::SkippedRows skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_mounts && !BothMounted()) {
      skipped.Add(c.label, "mounting a tmpfs needs root");
      continue;
    }
    std::set<std::string> packets;
    for (int g = 0; g < kGroups; ++g) {
      for (int i = 0; i < kPerGroup; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%c%c%05d.QWK", 'A' + g / 26 % 26,
                      'A' + g % 26, 'Q', i);
        packets.insert(name);
        Packet(c.source + name, name);
      }
    }
    std::vector<pid_t> runs;
    for (int r = 0; r < 10; ++r) {
      runs.push_back(StartDaytag({c.source + "*.QWK", "/M=" + c.target}));
      ASSERT_GT(runs.back(), 0);
    }
    // A run whose search found a packet that another run took meanwhile
    // reports it ("Error # 2 while trying to rename file") and ends 1.
    for (pid_t pid : runs) EXPECT_LE(WaitFor(pid), 1);
    EXPECT_TRUE(ListDir(c.source).empty())
        << ListDir(c.source).size() << " left, the first "
        << ListDir(c.source).front();
    std::multiset<std::string> moved;
    for (const std::string& n : ListDir(c.target)) {
      EXPECT_FALSE(IsPrivate(n)) << "left hidden: " << n;
      moved.insert(ReadFile(c.target + n));
    }
    EXPECT_EQ(moved.size(), packets.size());
    EXPECT_EQ(std::set<std::string>(moved.begin(), moved.end()), packets);
    Empty(c.source);
    Empty(c.target);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.Text();
}

// A read-only packet (and one of mode 000) moved to another file system:
// the deletion that DOS refuses still stops the run, but its copy goes
// first, so the packet is whole in the source only, and nothing after it
// is handled.
TEST_F(MoveOrderTest, AReadOnlyPacketAcrossFileSystemsStaysWholeInTheSource) {
  if (!OtherMounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  for (mode_t mode : {0444, 0}) {
    SCOPED_TRACE(mode);
    Empty(src_);
    Empty(other_);
    Packet(src_ + "KORVELIN.QWK", "read-only packet");
    ASSERT_EQ(chmod((src_ + "KORVELIN.QWK").c_str(), mode), 0);
    Packet(src_ + "ZELTDATA.QWK", "after it");
    ProcessResult r = RunProgram(DAYTAG_BIN, {src_ + "*.QWK", "/M=" + other_});
    EXPECT_EQ(r.exit_status, 5) << r.err;
    EXPECT_NE(r.err.find("Runtime error 005 at TransferFile deleting " + src_ +
                         "KORJUL04.QWK."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ListDir(src_),
              (std::vector<std::string>{"KORJUL04.QWK", "ZELTDATA.QWK"}));
    chmod((src_ + "KORJUL04.QWK").c_str(), 0644);
    EXPECT_EQ(ReadFile(src_ + "KORJUL04.QWK"), "read-only packet");
    EXPECT_TRUE(ListDir(other_).empty());
  }
}

// A packet that is a symbolic link of another user is neither copied nor
// moved (a copy would read what the link names, with the run's rights):
// its line, status 1, and the packet beside it goes through.
TEST_F(MoveOrderTest, AnotherUsersLinkIsNeitherCopiedNorMoved) {
  if (geteuid() != 0)
    GTEST_SKIP() << "making a link of another user needs root";
  struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  const std::string secret = root_ / "SECRET";
  WriteFile(secret, "root's secret");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"/C=" + dst_, dst_}, {"/M=" + dst_, dst_}};
  if (OtherMounted()) cases.push_back({"/M=" + other_, other_});
  for (const auto& [arg, target] : cases) {
    SCOPED_TRACE(arg);
    Empty(src_);
    Empty(target);
    const std::string link = src_ + "LEAK.QWK";
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    Packet(src_ + "KORVELIN.QWK", "packet");
    ProcessResult r = RunProgram(DAYTAG_BIN, {src_ + "*.QWK", arg});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find(src_ + "LEAK.QWK: it is a symbolic link owned by "
                                "another user"),
              std::string::npos)
        << r.err;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0) << "the link was changed";
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ListDir(target), std::vector<std::string>{"KORJUL04.QWK"});
    EXPECT_EQ(ReadFile(target + "KORJUL04.QWK"), "packet");
  }
}

}  // namespace
}  // namespace daytag
