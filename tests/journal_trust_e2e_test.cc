// The journal's one trust rule, as the built daytag meets it in the places
// a journal is put: the run and its undo agree in every row, both taking
// the journal or both refusing it with one reason. Each folder is made by
// the test (the mounts too); a row that cannot be made here is skipped
// with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::HasProgram;
using testing::ListDir;
using testing::ProcessResult;
using testing::RunIn;
using testing::SetLocalMtime;
using testing::Shell;
using testing::TempDir;
using testing::WaitForMount;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;
const std::string kOthersMayWrite = "other users may write it or its folder";

class JournalTrustE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the folders and mounts need root";
    ASSERT_EQ(mkdir((work_ / "mail").c_str(), 0755), 0);
  }
  void TearDown() override {
    for (const std::string& m : mounts_) {
      if (Shell("fusermount -u " + m) != 0) Shell("umount -l " + m);
    }
  }

  // A folder of the work directory made with mode (and owner).
  // mode, then its owner, as chmod and chown take them
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  std::string Folder(const std::string& name, mode_t mode, uid_t owner = 0) {
    std::string dir = work_ / name + "/";
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    EXPECT_EQ(chmod(dir.c_str(), mode), 0) << dir;
    EXPECT_EQ(chown(dir.c_str(), owner, owner), 0) << dir;
    return dir;
  }

  // Mounts kind (tmpfs, fat, ntfs) on a fresh folder: "" and *dir, or
  // why it cannot be made.
  std::string Mount(const std::string& kind, std::string* dir) {
    *dir = work_ / kind + "/";
    mkdir(dir->c_str(), 0755);
    const std::string image = work_ / kind + ".img";
    std::string command;
    if (kind == "tmpfs") {
      command = "mount -t tmpfs tmpfs " + *dir;
    } else {
      if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
      const bool fat = kind == "fat";
      const std::string make = fat ? "mkfs.vfat" : "mkntfs";
      const std::string daemon = fat ? "fusefat" : "ntfs-3g";
      if (!HasProgram(make)) return "no " + make;
      if (!HasProgram(daemon)) return "no " + daemon;
      command = "truncate -s 16M " + image + " && " +
                (fat ? "mkfs.vfat " + image + " && fusefat -o rw+ "
                     : "mkntfs -F -Q -q " + image + " && ntfs-3g ") +
                image + " " + *dir;
    }
    if (Shell(command) != 0) return "the mount failed (" + command + ")";
    mounts_.push_back(*dir);
    if (!WaitForMount(*dir)) return "the mount did not appear";
    return "";
  }

  ProcessResult Daytag(const std::vector<std::string>& args) {
    return RunIn(work_.path(), DAYTAG_BIN, args);
  }

  void Packet() {
    WriteFile(work_ / "mail/KORVELIN.QWK", "packet");
    SetLocalMtime(work_ / "mail/KORVELIN.QWK", 1992, 7, 4);
  }

  TempDir work_;
  std::vector<std::string> mounts_;
};

TEST_F(JournalTrustE2eTest, TheRunAndItsUndoAgreeWherever) {
  struct Row {
    const char* where;
    // Makes the folder: "" and *dir, or the reason it cannot be made.
    std::function<std::string(std::string*)> make;
    std::string refusal;  // "" where the journal is trusted
  };
  const std::vector<Row> rows = {
      {"/tmp",
       [](std::string* dir) {
         *dir = "/tmp/";
         return std::string();
       },
       ""},
      {"a sticky folder",
       [&](std::string* dir) {
         *dir = Folder("sticky", 01777);
         return std::string();
       },
       ""},
      {"the user's own folder",
       [&](std::string* dir) {
         *dir = Folder("own", 0700);
         return std::string();
       },
       ""},
      {"a group-writable folder",
       [&](std::string* dir) {
         *dir = Folder("group", 0775);
         return std::string();
       },
       kOthersMayWrite},
      {"a folder of another user",
       [&](std::string* dir) {
         *dir = Folder("nobodys", 0755, kNobody);
         return std::string();
       },
       kOthersMayWrite},
      {"a sticky folder of another user",
       [&](std::string* dir) {
         *dir = Folder("nobodys-sticky", 01777, kNobody);
         return std::string();
       },
       kOthersMayWrite},
      {"a tmpfs root", [&](std::string* dir) { return Mount("tmpfs", dir); },
       ""},
      // fusefat keeps no modes; mounted by root for root alone.
      {"FAT through fusefat",
       [&](std::string* dir) { return Mount("fat", dir); }, ""},
      // ntfs-3g without a permission option mounted by root lets every
      // user reach every file, whatever the modes say.
      {"NTFS through ntfs-3g",
       [&](std::string* dir) { return Mount("ntfs", dir); }, kOthersMayWrite},
  };
  testing::SkippedRows skipped;
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.where);
    std::string dir;
    if (std::string why = row.make(&dir); !why.empty()) {
      skipped.Add(row.where, why);
      continue;
    }
    const std::string journal = dir + "J" + std::to_string(++number) + ".JNL";
    Packet();
    ProcessResult run = Daytag({"mail/*.QWK", "--journal=" + journal});
    if (row.refusal.empty()) {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(ListDir(work_ / "mail"),
                std::vector<std::string>{"KORJUL04.QWK"});
    } else {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_NE(run.err.find("Unable to write to the journal " + journal +
                             " (error 5): " + row.refusal +
                             ". Terminating program..."),
                std::string::npos)
          << run.err;
      EXPECT_EQ(ListDir(work_ / "mail"),
                std::vector<std::string>{"KORVELIN.QWK"});
      // A journal a run wrote elsewhere, put there by other means, is what
      // the undo meets.
      ProcessResult elsewhere = Daytag({"mail/*.QWK", "--journal=T.JNL"});
      ASSERT_EQ(elsewhere.exit_status, 0) << elsewhere.err;
      ASSERT_EQ(Shell("cp -p " + work_ / "T.JNL" + " " + journal), 0);
      unlink((work_ / "T.JNL").c_str());
    }
    ProcessResult undo = Daytag({"--undo=" + journal});
    if (row.refusal.empty()) {
      EXPECT_EQ(undo.exit_status, 0) << undo.err;
      EXPECT_EQ(ListDir(work_ / "mail"),
                std::vector<std::string>{"KORVELIN.QWK"});
    } else {
      EXPECT_EQ(undo.exit_status, 1);
      EXPECT_NE(undo.err.find("Unable to read the journal " + journal +
                              " (error 5): " + row.refusal +
                              ". Terminating program..."),
                std::string::npos)
          << undo.err;
      EXPECT_EQ(ListDir(work_ / "mail"),
                std::vector<std::string>{"KORJUL04.QWK"});
    }
    unlink(journal.c_str());
    for (const std::string& name : ListDir(work_ / "mail")) {
      unlink((work_ / "mail/" + name).c_str());
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.Text();
}

}  // namespace
}  // namespace daytag
