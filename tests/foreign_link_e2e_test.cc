// The log and the journal of a run as root over a folder that another user
// owns: a link or a file that user put there never steers root's writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ListDir;
using testing::NobodyUid;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunIn;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

const std::string kBanner = testing::kBannerText;
const std::string kForeignLink = "it is a symbolic link owned by another user";
const std::string kForeignOwner =
    "it is owned by neither root nor its folder's owner";
// A journal in a folder of another user: its owner could replace it.
const std::string kOthersMayWrite = "other users may write it or its folder";
const std::string kNotYours = "it is owned by another user";
// A file that is both a log and a journal to append to: a journal's header
// line, ended as a log's line is.
const std::string kRootText = "run 2026-12-01T00:00:00 / daytag x\r\n";
// A user that is neither root nor the owner of the upload folder.
constexpr uid_t kOtherUser = 4242;

// The log's console line, and the line that names it and the reason.
std::string LogFailure(const std::string& log, const std::string& reason) {
  return "Unknown error while trying to write to log file (5): " + reason +
         "\ndaytag: cannot write the log " + log + ": " + reason + "\n";
}

std::string JournalFailure(const std::string& journal,
                           const std::string& reason) {
  return "Unable to write to the journal " + journal + " (error 5): " + reason +
         ". Terminating program...\n";
}

// As root: KORVELIN.QWK of 4 July 1992 in a folder of root's (becomes
// KORJUL04.QWK), ROOT.TXT a file of root's there, and UP/ an upload folder
// that nobody owns (mode 0755).
class ForeignLinkE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (links of another user)";
    nobody_ = NobodyUid();
    WriteFile(dir_ / "KORVELIN.QWK", "k");
    SetLocalMtime(dir_ / "KORVELIN.QWK", 1992, 7, 4);
    WriteFile(root_file_, kRootText);
    ASSERT_EQ(mkdir(up_.c_str(), 0755), 0);
    ASSERT_EQ(chown(up_.c_str(), nobody_, nobody_), 0);
  }

  // A symbolic link at path to target, owned by owner.
  static void Link(const std::string& target, const std::string& path,
                   uid_t owner) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
  }

  ProcessResult Run(const std::vector<std::string>& args) {
    return RunIn(dir_.path(), DAYTAG_BIN, args);
  }

  TempDir dir_;
  const std::string up_ = dir_ / "UP/";
  const std::string root_file_ = dir_ / "ROOT.TXT";
  uid_t nobody_ = 0;
};

// nobody's link, alone or anywhere in a chain, is not followed: root's file
// stays as it was, the log's entry fails (the run goes on and ends with 1),
// the journal (which nobody's folder could replace: refused as its undo
// would refuse it) stops the run before the rename.
TEST_F(ForeignLinkE2eTest, NoLinkOfAnotherUserIsFollowed) {
  struct Case {
    const char* name;
    const char* option;
    const char* mode;
    bool root_link_first;  // root's link in UP/ leads to nobody's
  } cases[] = {
      {"log, append", "/L=", "/A=A", false},
      {"log, overwrite", "/L=", "/A=O", false},
      {"log, chain of root's and nobody's link", "/L=", "/A=A", true},
      {"journal", "--journal=", "", false},
      {"journal, chain of root's and nobody's link", "--journal=", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "KORVELIN.QWK", "k");
    SetLocalMtime(dir_ / "KORVELIN.QWK", 1992, 7, 4);
    const std::string named = up_ + "DAYTAG.LOG";
    const std::string foreign = c.root_link_first ? up_ + "NEXT" : named;
    Link(root_file_, foreign, nobody_);
    if (c.root_link_first) Link("NEXT", named, 0);
    const bool journal = std::string(c.option) == "--journal=";
    std::vector<std::string> args = {"*.QWK", c.option + named};
    if (*c.mode != 0) args.emplace_back(c.mode);
    ProcessResult r = Run(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, kBanner + (journal ? JournalFailure(named, kOthersMayWrite)
                                        : LogFailure(named, kForeignLink)));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(root_file_), kRootText);
    EXPECT_EQ(
        ListDir(dir_.path()),
        (std::vector<std::string>{journal ? "KORVELIN.QWK" : "KORJUL04.QWK",
                                  "ROOT.TXT", "UP"}));
    testing::EmptyDir(up_);
    unlink((dir_ / "KORJUL04.QWK").c_str());
  }
}

// Root's own link in nobody's folder leads the log as before, also through
// a chain of root's links; as the journal it is refused before the first
// change (nobody could replace the link), as its undo would refuse it.
TEST_F(ForeignLinkE2eTest, RootsOwnLinkStillLeads) {
  Link("../ROOT.TXT", up_ + "NEXT", 0);
  Link("NEXT", up_ + "DAYTAG.LOG", 0);
  ProcessResult refused = Run({"*.QWK", "--journal=UP/DAYTAG.LOG"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err,
            kBanner + JournalFailure("UP/DAYTAG.LOG", kOthersMayWrite));
  EXPECT_EQ(ReadFile(root_file_), kRootText);
  ProcessResult r = Run({"*.QWK", "/L=UP/DAYTAG.LOG"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, kBanner);
  EXPECT_EQ(ListDir(dir_.path()),
            (std::vector<std::string>{"KORJUL04.QWK", "ROOT.TXT", "UP"}));
  std::string text = ReadFile(root_file_);
  EXPECT_EQ(text.rfind(kRootText, 0), 0U);
  EXPECT_NE(text.find("New file name     : KORJUL04.QWK\r\n"),
            std::string::npos);
}

// A file of another user, put into nobody's folder by a hard link, is
// neither appended to nor emptied; nobody's own file there is the log as
// any other. Neither is root's journal: a journal of another user's.
TEST_F(ForeignLinkE2eTest, HardLinkOfAnotherUsersFileIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool journal;
  } cases[] = {
      {"log, append", {"/L=UP/DAYTAG.LOG"}, false},
      {"log, overwrite", {"/L=UP/DAYTAG.LOG", "/A=O"}, false},
      {"journal", {"--journal=UP/DAYTAG.LOG"}, true},
  };
  const std::string other = dir_ / "OTHER.TXT";
  const std::string named = up_ + "DAYTAG.LOG";
  for (const Case& c : cases) {
    for (bool owner_is_nobody : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (owner_is_nobody ? ", nobody's file" : ", another's file"));
      WriteFile(dir_ / "KORVELIN.QWK", "k");
      SetLocalMtime(dir_ / "KORVELIN.QWK", 1992, 7, 4);
      WriteFile(other, kRootText);
      uid_t owner = owner_is_nobody ? nobody_ : kOtherUser;
      ASSERT_EQ(chown(other.c_str(), owner, owner), 0);
      ASSERT_EQ(link(other.c_str(), named.c_str()), 0);
      std::vector<std::string> args = {"*.QWK"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      ProcessResult r = Run(args);
      if (c.journal) {
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, kBanner + JournalFailure("UP/DAYTAG.LOG", kNotYours));
        EXPECT_EQ(ReadFile(other), kRootText);
      } else if (owner_is_nobody) {
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, kBanner);
        EXPECT_NE(ReadFile(other), kRootText);
      } else {
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, kBanner + LogFailure("UP/DAYTAG.LOG", kForeignOwner));
        EXPECT_EQ(ReadFile(other), kRootText);
      }
      const bool renamed = !c.journal;
      EXPECT_EQ(
          ListDir(dir_.path()),
          (std::vector<std::string>{renamed ? "KORJUL04.QWK" : "KORVELIN.QWK",
                                    "OTHER.TXT", "ROOT.TXT", "UP"}));
      unlink(named.c_str());
      unlink((dir_ / "KORJUL04.QWK").c_str());
    }
  }
}

}  // namespace
}  // namespace daytag
