// Root's undo of its own journal over folders a user owns, while that user
// swaps one of them with a link to a folder of root's: the undo acts only
// in the folders it opened before its first step, so root's folder stays
// as it was, byte for byte and stamp for stamp, and no file of it lands in
// the user's folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/folder_swapper.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::FolderSwapper;
using testing::LetterName;
using testing::ListDir;
using testing::NobodyUid;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunIn;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// Every file of dir: name -> contents, mode and exact modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    lstat((dir + name).c_str(), &st);
    files[name] = ReadFile(dir + name) + " " + std::to_string(st.st_mode) +
                  " " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec);
  }
  return files;
}

// The scratch root (searchable by all), U/ with mail/ and packets/ of
// nobody's, root's VICTIM/ (mode 0700) holding files under the names the
// run and its undo use, and root's journal J beside them.
class UndoRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (a folder of nobody's)";
    nobody_ = NobodyUid();
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    for (const char* d : {"U", "U/mail", "U/packets"}) {
      ASSERT_EQ(mkdir((root_ / d).c_str(), 0755), 0);
      ASSERT_EQ(chown((root_ / d).c_str(), nobody_, nobody_), 0);
    }
    ASSERT_EQ(mkdir(victim_.c_str(), 0700), 0);
  }

  ProcessResult Daytag(const std::vector<std::string>& args) {
    return RunIn(root_.path(), DAYTAG_BIN, args);
  }

  TempDir root_;
  const std::string victim_ = root_ / "VICTIM/";
  uid_t nobody_ = 0;
};

TEST_F(UndoRaceTest, ASwappedFolderLeadsTheUndoNowhereElse) {
  constexpr int kPackets = 300;
  constexpr int kRounds = 3;
  struct Case {
    const char* transfer;
    const char* swapped;  // the folder of U/ that nobody swaps
  };
  const Case cases[] = {
      {"/M=U/packets", "mail"},
      {"/M=U/packets", "packets"},
      {"/C=U/packets", "packets"},
      {"/C=U/packets", "mail"},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(std::string(c.transfer) + ", U/" + c.swapped +
                   " swapped, round " + std::to_string(round));
      for (const char* d : {"U/mail/", "U/packets/"}) {
        for (const std::string& n : ListDir(root_ / d)) {
          unlink((root_ / d + n).c_str());
        }
      }
      for (const std::string& n : ListDir(victim_)) {
        unlink((victim_ + n).c_str());
      }
      // Root's files under every name the run makes and the undo brings
      // back.
      for (int i = 0; i < kPackets; ++i) {
        const std::string name = LetterName(i, "X.QWK");
        const std::string mail = root_ / ("U/mail/" + name);
        WriteFile(mail, name);
        SetLocalMtime(mail, 1992, 7, 4);
        ASSERT_EQ(chown(mail.c_str(), nobody_, nobody_), 0);
        WriteFile(victim_ + name, "root's " + name);
        WriteFile(victim_ + name.substr(0, 3) + "JUL04.QWK", "root's");
      }
      const auto victim = Snapshot(victim_);
      unlink((root_ / "J").c_str());
      ProcessResult run = Daytag({"U/mail/*.QWK", c.transfer, "--journal=J"});
      ASSERT_EQ(run.exit_status, 0) << run.err;

      FolderSwapper swapper;
      ASSERT_TRUE(swapper.Start(root_ / ("U/" + std::string(c.swapped)),
                                victim_.substr(0, victim_.size() - 1),
                                nobody_));
      ProcessResult back = Daytag({"--undo=J"});
      EXPECT_GT(swapper.Stop(), 0);
      EXPECT_EQ(Snapshot(victim_), victim);
      // The undo took everything back, or was refused before any change,
      // or left steps with their lines: nothing of root's in U/.
      EXPECT_TRUE(back.exit_status == 0 || back.exit_status == 1) << back.err;
      for (const char* d : {"U/mail/", "U/packets/"}) {
        for (const std::string& n : ListDir(root_ / d)) {
          EXPECT_EQ(ReadFile(root_ / d + n).rfind("root's", 0),
                    std::string::npos)
              << d << n;
        }
      }
    }
  }
}

// A link of nobody's on the way to the journal, or to a folder its block
// names, is not followed: the undo ends before any change with a line that
// names it, status 1.
TEST_F(UndoRaceTest, ALinkOfNobodysToTheJournalOrAFolderEndsTheUndo) {
  const std::string mail = root_ / "U/mail/KORVELIN.QWK";
  WriteFile(mail, "k");
  SetLocalMtime(mail, 1992, 7, 4);
  ASSERT_EQ(Daytag({"U/mail/*.QWK", "--journal=J"}).exit_status, 0);
  const std::string journal = ReadFile(root_ / "J");
  // nobody's link to root's folder, which holds the journal.
  const std::string link = root_ / "U/jl";
  ASSERT_EQ(symlink(root_.path().c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), nobody_, nobody_), 0);
  ProcessResult back = Daytag({"--undo=U/jl/J"});
  EXPECT_EQ(back.exit_status, 1);
  EXPECT_NE(back.err.find("Unable to read the journal U/jl/J (error 5): it "
                          "is a symbolic link owned by another user"),
            std::string::npos)
      << back.err;
  // The folder the block names, U/mail, swapped for nobody's link.
  const std::string real = root_ / "U/mail.real";
  ASSERT_EQ(rename((root_ / "U/mail").c_str(), real.c_str()), 0);
  ASSERT_EQ(symlink(real.c_str(), (root_ / "U/mail").c_str()), 0);
  ASSERT_EQ(lchown((root_ / "U/mail").c_str(), nobody_, nobody_), 0);
  back = Daytag({"--undo=J"});
  EXPECT_EQ(back.exit_status, 1);
  EXPECT_NE(back.err.find("is not used: a symbolic link on its way is owned "
                          "by another user. Terminating program..."),
            std::string::npos)
      << back.err;
  EXPECT_EQ(ListDir(real), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(root_ / "J"), journal);
}

}  // namespace
}  // namespace daytag
