// The built daytag on a network share: sshfs over an sshd on the loopback
// address that the test starts itself (a port and keys of its own). sshfs
// refuses the no-replace rename, and its link-and-unlink form gives the file
// a new inode number: moves, their undo and a watch follow what the file
// system says after each rename. Skipped with the reason where sshd, sshfs
// or the mount cannot be had.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"
#include "tests/watcher.h"

namespace daytag {
namespace {

using testing::HasProgram;
using testing::Lines;
using testing::ListDir;
using testing::PathExists;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::Shell;
using testing::TempDir;
using testing::WaitFor;
using testing::WaitForMount;
using testing::Watcher;
using testing::WriteFile;

constexpr const char* kSshd = "/usr/sbin/sshd";

// A port of the loopback address that no one listens on now.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(s);
  return port;
}

bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok =
      connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return ok;
}

// sshd on 127.0.0.1 with a host key, a user key and a port of its own, and
// the share of its folder remote/ mounted by sshfs on mnt/.
class LoopbackShare {
 public:
  // "" when the share is mounted, else why it cannot be.
  std::string Start() {
    if (geteuid() != 0) return "sshd and the mount need root";
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    if (access(kSshd, X_OK) != 0) return "no sshd (openssh-server)";
    if (!HasProgram("sshfs")) return "no sshfs";
    if (!HasProgram("ssh-keygen")) return "no ssh-keygen";
    for (const char* dir : {"remote", "mnt"}) {
      mkdir((work_ / dir).c_str(), 0755);
    }
    if (Shell("ssh-keygen -q -t ed25519 -N '' -f " + work_ / "host_key" +
              " && ssh-keygen -q -t ed25519 -N '' -f " + work_ / "user_key" +
              " && cp " + work_ / "user_key.pub " +
              work_ / "authorized_keys") != 0) {
      return "ssh-keygen failed";
    }
    // The folder sshd keeps its unprivileged child in.
    mkdir("/run/sshd", 0755);
    port_ = FreePort();
    WriteFile(work_ / "sshd_config",
              "ListenAddress 127.0.0.1:" + std::to_string(port_) +
                  "\nHostKey " + work_ / "host_key" + "\nAuthorizedKeysFile " +
                  work_ / "authorized_keys" +
                  "\nPermitRootLogin prohibit-password\n"
                  "PasswordAuthentication no\n"
                  "KbdInteractiveAuthentication no\nStrictModes no\n"
                  "UsePAM no\nPidFile none\n"
                  "Subsystem sftp internal-sftp\n");
    sshd_ = fork();
    if (sshd_ == 0) {
      execl(kSshd, kSshd, "-D", "-e", "-f", (work_ / "sshd_config").c_str(),
            "-E", (work_ / "sshd.log").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!WaitFor([&] { return Accepts(port_); })) {
      return "sshd did not start: " + ReadFile(work_ / "sshd.log");
    }
    const std::string command =
        "sshfs -o IdentityFile=" + work_ / "user_key" +
        ",port=" + std::to_string(port_) +
        ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
        "BatchMode=yes root@127.0.0.1:" +
        work_ / "remote" + " " + Mnt();
    if (Shell(command) != 0) return "the mount failed (" + command + ")";
    mounted_ = true;
    if (!WaitForMount(Mnt() + "/")) return "the mount did not appear";
    return "";
  }

  ~LoopbackShare() {
    // Unmounted even while a file on it is open somewhere: lazily.
    if (mounted_ && Shell("fusermount -u " + Mnt()) != 0) {
      Shell("umount -l " + Mnt());
    }
    if (sshd_ > 0) {
      kill(sshd_, SIGTERM);
      waitpid(sshd_, nullptr, 0);
    }
  }

  // The mount point (no '/' at its end).
  std::string Mnt() const { return work_ / "mnt"; }
  // A folder of the local file system beside the share.
  std::string Local(const std::string& name) const { return work_ / name; }

 private:
  TempDir work_;
  int port_ = -1;
  pid_t sshd_ = -1;
  bool mounted_ = false;
};

class SshfsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mounted_share = new LoopbackShare;
    skip_reason = new std::string(mounted_share->Start());
  }
  static void TearDownTestSuite() {
    delete mounted_share;
    delete skip_reason;
    mounted_share = nullptr;
    skip_reason = nullptr;
  }

  void SetUp() override {
    if (!skip_reason->empty()) GTEST_SKIP() << *skip_reason;
    // Every test in a folder of its own on the share and beside it.
    static int count = 0;
    const std::string tag = "t" + std::to_string(++count);
    dir_ = mounted_share->Mnt() + "/" + tag + "/";
    local_ = mounted_share->Local(tag) + "/";
    for (const std::string& d : {dir_, dir_ + "mail", dir_ + "packets", local_,
                                 local_ + "mail", local_ + "packets"}) {
      ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    }
  }

  // A packet stamped 4 July 1992 (date-coded name: first three, JUL04),
  // written aside and renamed in.
  static void Packet(const std::string& path, const std::string& text) {
    WriteFile(path + ".tmp", text);
    SetLocalMtime(path + ".tmp", 1992, 7, 4);
    ASSERT_EQ(rename((path + ".tmp").c_str(), path.c_str()), 0);
  }

  ProcessResult Daytag(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.cwd = dir_;
    return RunProgram(DAYTAG_BIN, args, options);
  }

  // name -> contents and exact modification time of the files of dir.
  static std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> files;
    for (const std::string& name : ListDir(dir)) {
      struct stat st;
      stat((dir + name).c_str(), &st);
      files.push_back(name + " " + ReadFile(dir + name) + " " +
                      std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec));
    }
    return files;
  }

  static LoopbackShare* mounted_share;
  static std::string* skip_reason;
  std::string dir_;    // on the share
  std::string local_;  // on the local file system
};

LoopbackShare* SshfsTest::mounted_share = nullptr;
std::string* SshfsTest::skip_reason = nullptr;

// Moves and copies from the share, within it and to the local file system,
// and to it from there, each run with a journal and undone: every packet
// arrives whole, and every one comes back under its name.
TEST_F(SshfsTest, MovesAndCopiesOnTheShareAreUndone) {
  struct Case {
    const char* what;
    bool from_share;
    std::string target;  // from the share's test folder
    bool move;
  };
  const std::vector<Case> cases = {
      {"a move within the share", true, "packets", true},
      {"a move from the share to another file system", true, local_ + "packets",
       true},
      {"a move to the share from another file system", false, dir_ + "packets",
       true},
      {"a copy to the share from another file system", false, dir_ + "packets",
       false},
  };
  const std::vector<std::string> names = {"KORVELIN.QWK", "AB.QWK", "ZED.QWK"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mail = (c.from_share ? dir_ : local_) + "mail/";
    const std::string target =
        (c.target.front() == '/' ? c.target : dir_ + c.target) + "/";
    for (const std::string& n : names) Packet(mail + n, n + " data");
    const std::vector<std::string> before = Files(mail);
    const std::string journal = local_ + "J";

    ProcessResult run =
        Daytag({mail + "*.QWK", (c.move ? "/M=" : "/C=") + target,
                "--journal=" + journal});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(ListDir(target),
              (std::vector<std::string>{"ABJUL04.QWK", "KORJUL04.QWK",
                                        "ZEDJUL04.QWK"}));
    EXPECT_EQ(ReadFile(target + "KORJUL04.QWK"), "KORVELIN.QWK data");
    EXPECT_EQ(ListDir(mail).size(), c.move ? 0u : 3u);

    ProcessResult back = Daytag({"--undo=" + journal});
    EXPECT_EQ(back.exit_status, 0) << back.err << ReadFile(journal);
    EXPECT_EQ(Files(mail), before);
    EXPECT_TRUE(ListDir(target).empty());
    EXPECT_EQ(ReadFile(journal), "");
    testing::EmptyDir(mail);
    unlink(journal.c_str());
  }
}

// A watch of a folder on the share: each packet goes into the log once,
// also after the rename gave it a new inode number. The last packet comes
// after every other's rename: a second look at one of those would come
// before it.
TEST_F(SshfsTest, AWatchHandlesEachPacketOnce) {
  constexpr int kPackets = 20;
  const std::string log = local_ + "P.LOG";
  Watcher w(dir_, {"mail/*.QWK", "/L=" + log, "/A=O", "--watch"});
  auto name_of = [](int i) {
    return std::string{'P', static_cast<char>('A' + i / 26),
                       static_cast<char>('A' + i % 26)};
  };
  // The watch is up once its first packet is renamed.
  ASSERT_TRUE(WaitFor([&] {
    if (!PathExists(dir_ + "mail/PAA.QWK") &&
        !PathExists(dir_ + "mail/PAAJUL04.QWK")) {
      Packet(dir_ + "mail/PAA.QWK", "0");
    }
    return PathExists(dir_ + "mail/PAAJUL04.QWK");
  })) << w.Err();
  for (int i = 1; i < kPackets; ++i) {
    Packet(dir_ + "mail/" + name_of(i) + ".QWK", std::to_string(i));
  }
  for (int i = 0; i < kPackets; ++i) {
    ASSERT_TRUE(WaitFor([&] {
      return PathExists(dir_ + "mail/" + name_of(i) + "JUL04.QWK");
    })) << name_of(i);
  }
  Packet(dir_ + "mail/LAST.QWK", "last");
  ASSERT_TRUE(WaitFor([&] { return PathExists(dir_ + "mail/LASJUL04.QWK"); }))
      << w.Err();
  kill(w.pid(), SIGTERM);
  EXPECT_EQ(w.Status(), 0) << w.Err();
  int entries = 0;
  for (const std::string& line : Lines(ReadFile(log))) {
    if (line.rfind("Original file", 0) == 0) ++entries;
  }
  EXPECT_EQ(entries, kPackets + 1) << ReadFile(log);
}

}  // namespace
}  // namespace daytag
