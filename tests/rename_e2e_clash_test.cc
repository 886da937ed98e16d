// The built daytag clearing names in the way, moving, and meeting read-only
// files, FIFOs and full disks in real scratch directories; outcomes read
// from the directories, the console and the transaction log.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/rename_e2e.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::kNoErrors;
using testing::ListDir;
using testing::PathExists;
using testing::Populate;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RenameE2eTest;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

const std::string kBanner = testing::kBannerText;

TEST_F(RenameE2eTest, DeletionModeReplacesTheFilesInTheWay) {
  std::string daytag = DeletionModeDaytag();
  WriteFile(src_ + "KORVELIN.QWK", "new");
  SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
  WriteFile(src_ + "KORJUL04.QWK", "old in source");
  WriteFile(dst_ + "KORJUL04.QWK", "old in target");
  ProcessResult r = Daytag(src_ + "KORVELIN.QWK", {"/M=$DST"}, daytag);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ListDir(src_).empty());
  EXPECT_EQ(ReadFile(dst_ + "KORJUL04.QWK"), "new");
  EXPECT_EQ(LogLines().back(), kNoErrors);
}

// The run's own log in the way of a new name is never deleted, in the
// source or the target directory: that rename is refused, the log goes on.
TEST_F(RenameE2eTest, DeletionModeKeepsTheLogInTheWay) {
  std::string daytag = DeletionModeDaytag();
  for (const std::string& log :
       {src_ + "KORJUL04.QWK", dst_ + "KORJUL04.QWK"}) {
    SCOPED_TRACE(log);
    for (const std::string& dir : {src_, dst_}) testing::EmptyDir(dir);
    WriteFile(src_ + "KORVELIN.QWK", "new");
    SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
    WriteFile(log, "old entry\r\n");
    ProcessResult r = Daytag(src_ + "KORV*.QWK", {"/M=$DST", "/L=" + log},
                             daytag, /*with_log=*/false);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, kBanner + src_ +
                         "KORVELIN.QWK: Error # 5 while trying to rename "
                         "file\n");
    EXPECT_EQ(ReadFile(src_ + "KORVELIN.QWK"), "new");
    std::string text = ReadFile(log);
    EXPECT_EQ(text.rfind("old entry\r\n=====", 0), 0u) << text;
    EXPECT_NE(text.find("Error : Error # 5 while trying to rename file"),
              std::string::npos);
  }
}

// A read-only file in the way stops the run before the rename; the target
// directory's file went first. No log entry, later files untouched.
TEST_F(RenameE2eTest, ReadOnlyFileInTheWayStopsTheRun) {
  struct Case {
    bool read_only_in_target;
    std::vector<std::string> src_after;
    std::vector<std::string> dst_after;
    std::string stopped_at;
  } cases[] = {
      {false,
       {"KORJUL04.QWK", "KORVELIN.QWK", "ZED.QWK"},
       {},
       src_ + "KORJUL04.QWK"},
      {true,
       {"KORJUL04.QWK", "KORVELIN.QWK", "ZED.QWK"},
       {"KORJUL04.QWK"},
       dst_ + "KORJUL04.QWK"},
  };
  std::string daytag = DeletionModeDaytag();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopped_at);
    for (const std::string& dir : {src_, dst_}) {
      for (const std::string& n : ListDir(dir)) {
        chmod((dir + n).c_str(), 0644);
        unlink((dir + n).c_str());
      }
    }
    unlink(log_.c_str());
    for (const char* n : {"KORVELIN.QWK", "ZED.QWK"}) {
      WriteFile(src_ + n, "data");
      SetLocalMtime(src_ + n, 1992, 7, 4);
    }
    WriteFile(src_ + "KORJUL04.QWK", "in the way");
    SetLocalMtime(src_ + "KORJUL04.QWK", 1992, 7, 4);
    WriteFile(dst_ + "KORJUL04.QWK", "in the way");
    chmod(((c.read_only_in_target ? dst_ : src_) + "KORJUL04.QWK").c_str(),
          0444);
    // Hand the files over in order: KORJUL04 is already named, then
    // KORVELIN stops the run before ZED.
    ProcessResult r = Daytag(src_ + "*.QWK", {"/M=$DST"}, daytag);
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_NE(r.err.find("Runtime error 005 at RenameFile deleting " +
                         c.stopped_at + ".\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ListDir(src_), c.src_after);
    EXPECT_EQ(ListDir(dst_), c.dst_after);
    std::string log = ReadFile(log_);
    EXPECT_NE(log.find("KORJUL04.QWK"), std::string::npos);
    EXPECT_EQ(log.find("KORVELIN"), std::string::npos);
  }
}

// A move within one file system is a rename: the file keeps its inode and
// times, and the log says what it says for any move.
TEST_F(RenameE2eTest, MoveWithinOneFileSystemKeepsTheFile) {
  WriteFile(src_ + "KORVELIN.QWK", "data");
  SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
  struct stat before, after;
  ASSERT_EQ(stat((src_ + "KORVELIN.QWK").c_str(), &before), 0);
  ProcessResult r = Daytag(src_ + "KORVELIN.QWK", {"/M=$DST"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ListDir(src_).empty());
  ASSERT_EQ(stat((dst_ + "KORJUL04.QWK").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "The file was moved to " + dst_);
  EXPECT_EQ(log.back(), kNoErrors);
}

// A read-only packet (and one of mode 000) moves within one file system
// by its one rename, as DOS renames a read-only file: status 0, and the
// next packet is handled too.
TEST_F(RenameE2eTest, ReadOnlyPacketsMoveWithinOneFileSystem) {
  for (mode_t mode : {0444, 0}) {
    SCOPED_TRACE(mode);
    for (const std::string& dir : {src_, dst_}) testing::EmptyDir(dir);
    WriteFile(src_ + "KORVELIN.QWK", "data");
    SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
    ASSERT_EQ(chmod((src_ + "KORVELIN.QWK").c_str(), mode), 0);
    WriteFile(src_ + "MAIL.QWK", "mail");
    SetLocalMtime(src_ + "MAIL.QWK", 1992, 7, 4);
    ProcessResult r = Daytag(src_ + "*.QWK", {"/M=$DST"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(ListDir(src_).empty());
    EXPECT_EQ(ListDir(dst_),
              (std::vector<std::string>{"KORJUL04.QWK", "MAIJUL04.QWK"}));
    struct stat st;
    ASSERT_EQ(stat((dst_ + "KORJUL04.QWK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    chmod((dst_ + "KORJUL04.QWK").c_str(), 0644);
  }
}

// The failed file reaches the console and the status, with a log and
// without one; the good file beside it goes through.
TEST_F(RenameE2eTest, FailureOnOneFileThenAGoodOne) {
  for (bool with_log : {true, false}) {
    SCOPED_TRACE(with_log ? "with a log" : "without a log");
    for (const std::string& dir : {src_, dst_}) {
      for (const std::string& n : ListDir(dir)) {
        std::string path = dir + n;
        if (rmdir(path.c_str()) != 0) unlink(path.c_str());
      }
    }
    unlink(log_.c_str());
    Populate(src_, {"KORJUL04.QWK/"});  // already named: left alone
    for (const char* n : {"KORVELIN.QWK", "MAIL.QWK"}) {
      WriteFile(src_ + n, n);
      SetLocalMtime(src_ + n, 1992, 7, 4);
    }
    ProcessResult r = Daytag(src_ + "*.QWK", {"/C=$DST"}, DAYTAG_BIN, with_log);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, kBanner + src_ +
                         "KORVELIN.QWK: Error # 5 while trying to rename "
                         "file (File exists)\n");
    EXPECT_EQ(ListDir(src_),
              (std::vector<std::string>{"KORJUL04.QWK", "KORVELIN.QWK",
                                        "MAIJUL04.QWK"}));
    EXPECT_EQ(ListDir(dst_), std::vector<std::string>{"MAIJUL04.QWK"});
    EXPECT_EQ(ReadFile(dst_ + "MAIJUL04.QWK"), "MAIL.QWK");
    if (!with_log) {
      EXPECT_FALSE(PathExists(log_));
      continue;
    }
    std::vector<std::string> outcomes;
    for (const std::string& line : LogLines()) {
      if (line.rfind("Error : ", 0) == 0 || line == kNoErrors) {
        outcomes.push_back(line);
      }
    }
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{
                  kNoErrors, "Error : Error # 5 while trying to rename file",
                  kNoErrors}));
  }
}

// A FIFO that matches is renamed but never opened for the copy or move
// (the open would block the run for good); the run goes on and ends.
TEST_F(RenameE2eTest, FifoIsRenamedButNeverCopied) {
  struct Case {
    const char* transfer;
    std::vector<std::string> src_after;
  } cases[] = {
      {"/C=$DST", {"KORJUL04.QWK", "MAIJUL04.QWK"}},
      {"/M=$DST", {"KORJUL04.QWK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transfer);
    for (const std::string& dir : {src_, dst_}) testing::EmptyDir(dir);
    ASSERT_EQ(mkfifo((src_ + "KORVELIN.QWK").c_str(), 0644), 0);
    SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
    WriteFile(src_ + "MAIL.QWK", "mail");
    SetLocalMtime(src_ + "MAIL.QWK", 1992, 7, 4);
    ProcessResult r = Daytag(src_ + "*.QWK", {c.transfer});
    EXPECT_EQ(r.exit_status, 1);
    // Named where it is: renamed, only its transfer failed.
    EXPECT_EQ(r.err, kBanner + src_ +
                         "KORJUL04.QWK: Error # 5 while trying to copy "
                         "file\n");
    EXPECT_EQ(ListDir(src_), c.src_after);
    EXPECT_EQ(ListDir(dst_), std::vector<std::string>{"MAIJUL04.QWK"});
    struct stat st;
    ASSERT_EQ(lstat((src_ + "KORJUL04.QWK").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A target on a small file system that fills during the copy.
class FullDiskTest : public RenameE2eTest {
 protected:
  void SetUp() override {
    RenameE2eTest::SetUp();
    if (geteuid() != 0) {
      GTEST_SKIP() << "mounting a small tmpfs as a full disk needs root";
    }
    full_ = root_ / "FULL/";
    ASSERT_EQ(mkdir(full_.c_str(), 0755), 0);
    if (mount("tmpfs", full_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(errno) << ")";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount(full_.c_str());
  }
  std::string full_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, MoveKeepsTheRenamedSourceAndRemovesThePartialCopy) {
  std::string contents(std::size_t{512} * 1024, 'x');
  WriteFile(src_ + "KORVELIN.QWK", contents);
  SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
  ProcessResult r = Daytag(src_ + "KORVELIN.QWK", {"/M=" + full_});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(ListDir(src_), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(src_ + "KORJUL04.QWK"), contents);
  EXPECT_TRUE(ListDir(full_).empty());
  EXPECT_EQ(LogLines().back(),
            "Error : Error writing to destination file during copy");
}

// To another file system a move is still a copy, then the source goes.
TEST_F(FullDiskTest, MoveToAnotherFileSystemCopiesThenDeletes) {
  WriteFile(src_ + "KORVELIN.QWK", "data");
  SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
  struct stat before, after;
  ASSERT_EQ(stat((src_ + "KORVELIN.QWK").c_str(), &before), 0);
  ProcessResult r = Daytag(src_ + "KORVELIN.QWK", {"/M=" + full_});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ListDir(src_).empty());
  EXPECT_EQ(ListDir(full_), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(full_ + "KORJUL04.QWK"), "data");
  ASSERT_EQ(stat((full_ + "KORJUL04.QWK").c_str(), &after), 0);
  EXPECT_NE(after.st_dev, before.st_dev);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(LogLines().back(), kNoErrors);
}

}  // namespace
}  // namespace daytag
