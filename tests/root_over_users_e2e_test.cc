// Root's run over a folder that another user (nobody) owns and may change:
// no link of that user, put there beforehand or swapped in while the run
// goes on, takes the run outside the folders it was given. A folder of
// root's (mode 0700) is the victim that must never change, and nothing of
// root's may land in the user's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/defaults_block.h"
#include "tests/folder_swapper.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::CopyWithRecord;
using testing::ListDir;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunIn;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;
const std::string kBanner = testing::kBannerText;

// Every file of a folder tree: its contents and exact modification time.
std::map<std::string, std::pair<std::string, std::int64_t>> Snapshot(
    const std::string& dir) {
  std::map<std::string, std::pair<std::string, std::int64_t>> files;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    if (lstat((dir + name).c_str(), &st) != 0) continue;
    const std::int64_t ns =
        st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    files[name] = {S_ISREG(st.st_mode) ? ReadFile(dir + name) : "", ns};
  }
  return files;
}

class RootOverUsersE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (another user's folder)";
    // nobody reaches U/ through the work folder.
    ASSERT_EQ(chmod(work_.path().c_str(), 0755), 0);
    ASSERT_TRUE(CopyWithRecord(DAYTAG_BIN, deletion_, [](DefaultsBlock& b) {
      b.CollisionMode = 'D';
    }));
  }

  // The user's folder U (with mail/ of packets), the victim folder of
  // root's with a file under each packet's date-coded name, a secret and a
  // log.
  void Lay(int packets) {
    Shell("rm -rf " + user_ + " " + victim_);
    MakeDir(user_, 0755, kNobody);
    MakeDir(user_ + "mail/", 0755, kNobody);
    MakeDir(user_ + "packets/", 0755, kNobody);
    MakeDir(user_ + "logs/", 0755, kNobody);
    MakeDir(victim_, 0700, 0);
    for (int i = 0; i < packets; ++i) {
      const std::string name = Name(i);
      WriteFile(user_ + "mail/" + name + ".QWK", "user's " + name);
      SetLocalMtime(user_ + "mail/" + name + ".QWK", 2004, 7, 4);
      ASSERT_EQ(
          chown((user_ + "mail/" + name + ".QWK").c_str(), kNobody, kNobody),
          0);
    }
    WriteFile(victim_ + "KORJUL04.QWK", "root's own packet");
    WriteFile(victim_ + "SECRET.QWK", "root's secret");
    SetLocalMtime(victim_ + "SECRET.QWK", 2004, 7, 4);
    WriteFile(victim_ + "P.LOG", "root's log\r\n");
    before_ = Snapshot(victim_);
  }

  // The packet names: KORVELIN first (whose date-coded name the victim
  // holds), then numbered ones.
  static std::string Name(int i) {
    return i == 0 ? "KORVELIN" : "P" + std::to_string(i);
  }

  // mode, then the owner, as chmod and chown take them
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  static void MakeDir(const std::string& dir, mode_t mode, uid_t owner) {
    ASSERT_EQ(mkdir(dir.c_str(), mode), 0) << dir;
    ASSERT_EQ(chmod(dir.c_str(), mode), 0) << dir;
    ASSERT_EQ(chown(dir.c_str(), owner, owner), 0) << dir;
  }

  // nobody's link at path to target.
  static void ForeignLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
  }

  ProcessResult Daytag(const std::vector<std::string>& args, bool deletion) {
    return RunIn(work_.path(), deletion ? deletion_ : DAYTAG_BIN, args);
  }

  // The victim as it was, and no file of its in the user's folder tree.
  void CheckNothingOfRootsMoved() {
    EXPECT_EQ(Snapshot(victim_), before_) << "the victim folder changed";
    for (const char* sub : {"", "mail/", "packets/", "logs/"}) {
      const std::string dir = user_ + sub;
      // The folder itself, not what a link of that name leads to.
      const std::string entry = dir.substr(0, dir.size() - 1);
      struct stat st;
      if (lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      for (const auto& [name, file] : Snapshot(dir)) {
        EXPECT_EQ(file.first.rfind("root's", 0), std::string::npos)
            << "root's file in the user's folder: " << dir + name;
      }
    }
  }

  static int Shell(const std::string& command) {
    return testing::Shell(command);
  }

  TempDir work_;
  TempDir bin_;
  const std::string user_ = work_ / "U/";
  const std::string victim_ = work_ / "victim/";
  const std::string deletion_ = bin_ / "daytag";
  std::map<std::string, std::pair<std::string, std::int64_t>> before_;
};

// A folder of the run that nobody's link steers; the run name and args.
struct LinkCase {
  const char* what;
  const char* link;  // in U/, to the victim
  std::vector<std::string> args;
  bool deletion = false;
  const char* refused = "";  // the folder the refusal names ("": none)
};

const LinkCase kLinkCases[] = {
    {"target, numbering",
     "packets",
     {"U/mail/*.QWK", "/M=U/packets"},
     false,
     "U/packets/"},
    {"target, deletion",
     "packets",
     {"U/mail/*.QWK", "/M=U/packets"},
     true,
     "U/packets/"},
    {"target, copy",
     "packets",
     {"U/mail/*.QWK", "/C=U/packets"},
     false,
     "U/packets/"},
    {"log folder",
     "logs",
     {"U/mail/*.QWK", "/L=U/logs/P.LOG"},
     false,
     "U/logs/"},
    {"journal folder",
     "logs",
     {"U/mail/*.QWK", "--journal=U/logs/NEW.JNL"},
     false,
     "U/logs/"},
    {"FileSpec folder",
     "mail",
     {"U/mail/*.QWK", "/M=U/packets"},
     false,
     "U/mail/"},
};

std::string RefusalLine(const std::string& dir) {
  return "Directory " + dir +
         " is not used: a symbolic link on its way is owned by another user. "
         "Terminating program...\n";
}

// The link put there before the run: the run ends before its first change,
// naming the folder.
TEST_F(RootOverUsersE2eTest, ALinkOfTheUserEndsTheRunBeforeAnyChange) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.what);
    Lay(3);
    const std::string folder = user_ + c.link;
    ASSERT_EQ(rename(folder.c_str(), (folder + ".real").c_str()), 0);
    ForeignLink(victim_, folder);
    const auto user_before = Snapshot(folder + ".real/");
    ProcessResult r = Daytag(c.args, c.deletion);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, kBanner + RefusalLine(c.refused));
    CheckNothingOfRootsMoved();
    EXPECT_EQ(Snapshot(folder + ".real/"), user_before);
  }
}

// A packet that is nobody's link to root's secret is neither copied nor
// moved: its step fails, the run goes on and ends with 1.
TEST_F(RootOverUsersE2eTest, APacketThatIsTheUsersLinkIsNotFollowed) {
  for (const char* mode : {"/C=U/packets", "/M=U/packets"}) {
    SCOPED_TRACE(mode);
    Lay(2);
    ForeignLink(victim_ + "SECRET.QWK", user_ + "mail/LEAK.QWK");
    ProcessResult r = Daytag({"U/mail/*.QWK", mode}, false);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    CheckNothingOfRootsMoved();
    // The other packets went their way.
    EXPECT_EQ(ReadFile(user_ + "packets/P1JUL04.QWK"), "user's P1");
  }
}

// The user swaps a folder of the run with a link to the victim for the
// run's whole length: whatever the run meets, nothing of root's changes or
// leaves the victim.
TEST_F(RootOverUsersE2eTest, AFolderSwappedDuringTheRunChangesNothingOfRoots) {
  constexpr int kPackets = 2000;
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.what);
    Lay(kPackets);
    testing::FolderSwapper swapper;
    ASSERT_TRUE(swapper.Start(user_ + c.link, victim_, kNobody))
        << "the swapper did not start";
    ProcessResult r = Daytag(c.args, c.deletion);
    EXPECT_GT(swapper.Stop(), 0);
    EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 1)
        << r.exit_status << "\n"
        << r.err;
    if (r.exit_status == 1 && r.err.find("is not used") != std::string::npos) {
      EXPECT_EQ(r.err, kBanner + RefusalLine(c.refused));
    }
    CheckNothingOfRootsMoved();
  }
}

}  // namespace
}  // namespace daytag
