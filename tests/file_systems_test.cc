// The built daytag on the file systems its users have, each mounted by the
// test itself: ext4 (a loop image), tmpfs, overlay, FAT (fusefat over an
// image from mkfs.vfat) and bindfs. One table of operations runs on each;
// a file system that cannot be mounted here is skipped with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/defaults_block.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::CopyWithRecord;
using testing::HasProgram;
using testing::ListDir;
using testing::PathExists;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::Shell;
using testing::TempDir;
using testing::WaitForMount;
using testing::WriteFile;

struct FileSystem {
  const char* name;
  bool folds_case;  // a name differing only in case is the same name
  int stamp_step;   // seconds the file system keeps a stamp in
};

const FileSystem kFileSystems[] = {
    {"ext4", false, 1}, {"tmpfs", false, 1},  {"overlay", false, 1},
    {"fat", true, 2},   {"bindfs", false, 1},
};

class FileSystemTest : public ::testing::TestWithParam<FileSystem> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    const std::string kind = GetParam().name;
    mnt = work / "mnt/";
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    std::string reason = Mount(kind);
    if (!reason.empty()) GTEST_SKIP() << kind << ": " << reason;
    mounted = true;
    ASSERT_TRUE(
        CopyWithRecord(DAYTAG_BIN, work / "daytag-d",
                       [](DefaultsBlock& b) { b.CollisionMode = 'D'; }));
  }

  void TearDown() override {
    // Unmounted even while a file on it is open somewhere: lazily.
    if (mounted && Shell("fusermount -u " + mnt) != 0) {
      Shell("umount " + mnt + " || umount -l " + mnt);
    }
    for (const std::string& extra : extra_mounts) Shell("umount -l " + extra);
  }

  // Mounts a file system of kind on mnt: "" or why it cannot be made.
  std::string Mount(const std::string& kind) {
    const bool fuse = kind == "fat" || kind == "bindfs";
    if (fuse && access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    std::string command;
    if (kind == "ext4") {
      if (!HasProgram("mkfs.ext4")) return "no mkfs.ext4";
      command = "truncate -s 16M " + work / "ext4.img" + " && mkfs.ext4 -q " +
                work / "ext4.img" + " && mount -o loop " + work / "ext4.img" +
                " " + mnt;
    } else if (kind == "tmpfs") {
      command = "mount -t tmpfs tmpfs " + mnt;
    } else if (kind == "overlay") {
      const std::string base = work / "ov/";
      extra_mounts.push_back(base);
      command = "mkdir -p " + base + " && mount -t tmpfs tmpfs " + base +
                " && mkdir " + base + "l " + base + "u " + base + "w && " +
                "mount -t overlay overlay -o lowerdir=" + base +
                "l,upperdir=" + base + "u,workdir=" + base + "w " + mnt;
    } else if (kind == "fat") {
      if (!HasProgram("fusefat")) return "no fusefat binary";
      if (!HasProgram("mkfs.vfat")) return "no mkfs.vfat";
      command = "truncate -s 16M " + work / "fat.img" + " && mkfs.vfat " +
                work / "fat.img" + " && fusefat -o rw+ " + work / "fat.img" +
                " " + mnt;
    } else if (kind == "bindfs") {
      if (!HasProgram("bindfs")) return "no bindfs binary";
      MakeDir(work / "bound");
      command = "bindfs " + work / "bound" + " " + mnt;
    }
    if (Shell(command) != 0) {
      for (const std::string& extra : extra_mounts) Shell("umount " + extra);
      extra_mounts.clear();
      return "the mount failed (" + command + ")";
    }
    if (!WaitForMount(mnt)) return "the mount did not appear";
    return "";
  }

  void MakeDir(const std::string& dir) { mkdir(dir.c_str(), 0755); }

  // A fresh directory on the mounted file system or in the home one.
  std::string Dir(const std::string& base, const std::string& name) {
    std::string d = base + name + "/";
    EXPECT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    return d;
  }

  testing::ProcessResult Daytag(const std::vector<std::string>& args,
                                bool deletion_mode = false) {
    return RunProgram(deletion_mode ? work / "daytag-d" : DAYTAG_BIN, args);
  }

  static std::time_t Mtime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
  }

  TempDir work;  // home of the images, the executables and the other side
  std::string mnt;
  bool mounted = false;
  std::vector<std::string> extra_mounts;
};

// A packet of 4 July 2004 12:00:01 (an odd second, which FAT cannot keep).
std::time_t Packet(const std::string& path, const std::string& contents) {
  WriteFile(path, contents);
  SetLocalMtime(path, 2004, 7, 4, 12, 0, 1);
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

TEST_P(FileSystemTest, RenamesClashesTransfersLogsAndUndoes) {
  const FileSystem& fs = GetParam();
  const std::string home = work.path();

  {
    SCOPED_TRACE("numbering: a taken name is never replaced");
    const std::string d = Dir(mnt, "num");
    const std::time_t stamp = Packet(d + "KORVELIN.QWK", "new");
    WriteFile(d + "KORJUL04.QWK", "taken");
    EXPECT_EQ(Daytag({d + "KORVELIN.QWK"}).exit_status, 0);
    EXPECT_EQ(ListDir(d),
              (std::vector<std::string>{"KORJUL04.QW1", "KORJUL04.QWK"}));
    EXPECT_EQ(ReadFile(d + "KORJUL04.QWK"), "taken");
    EXPECT_EQ(ReadFile(d + "KORJUL04.QW1"), "new");
    // The rename keeps the date stamp, as on DOS.
    EXPECT_EQ(Mtime(d + "KORJUL04.QW1"), stamp);
  }
  {
    SCOPED_TRACE("numbering against a name differing only in case");
    const std::string d = Dir(mnt, "case");
    Packet(d + "KORVELIN.QWK", "new");
    WriteFile(d + "korjul04.qwk", "taken");
    const std::string renamed = fs.folds_case ? "KORJUL04.QW1" : "KORJUL04.QWK";
    // The dry run foresees the same name.
    EXPECT_NE(
        Daytag({"--dry-run", d + "KORVELIN.QWK"}).out.find("-> " + d + renamed),
        std::string::npos);
    EXPECT_EQ(Daytag({d + "KORVELIN.QWK"}).exit_status, 0);
    EXPECT_EQ(ReadFile(d + "korjul04.qwk"), "taken");
    EXPECT_EQ(ReadFile(d + renamed), "new");
    EXPECT_EQ(ListDir(d).size(), 2u);
  }
  {
    SCOPED_TRACE("deletion mode");
    const std::string d = Dir(mnt, "del");
    Packet(d + "KORVELIN.QWK", "new");
    WriteFile(d + "korjul04.qwk", "old");
    EXPECT_EQ(Daytag({d + "KORVELIN.QWK"}, true).exit_status, 0);
    EXPECT_EQ(ReadFile(d + "KORJUL04.QWK"), "new");
    EXPECT_EQ(ListDir(d).size(), fs.folds_case ? 1u : 2u);
  }
  {
    SCOPED_TRACE("deletion mode: new names differing only in case");
    // KORJUL04.QWK, korJUL04.QWK, KorJUL04.QWK: one name where case folds,
    // each packet deleting the one renamed before it. The preview foresees
    // it, and the deleted file is named as stored.
    const std::string d = Dir(mnt, "fold");
    for (const char* name : {"KORVELIN.QWK", "korvet.QWK", "KorX.QWK"}) {
      Packet(d + name, name);
    }
    const std::vector<std::string> run = {d + "*.QWK", "--journal=" + d + "J"};
    std::vector<std::string> preview = run;
    preview.push_back("--dry-run");
    const std::string out_preview = Daytag(preview, true).out;
    const testing::ProcessResult r = Daytag(run, true);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string journal = ReadFile(d + "J");
    if (fs.folds_case) {
      // In name order: KORVELIN, KorX, korvet.
      EXPECT_EQ(ListDir(d), (std::vector<std::string>{"J", "korJUL04.QWK"}));
      EXPECT_EQ(ReadFile(d + "korJUL04.QWK"), "korvet.QWK");
      for (const char* stored : {"KORJUL04.QWK", "KorJUL04.QWK"}) {
        EXPECT_NE(out_preview.find(", replacing " + d + stored),
                  std::string::npos)
            << out_preview;
        EXPECT_NE(journal.find(d + stored), std::string::npos) << journal;
      }
    } else {
      EXPECT_EQ(ListDir(d).size(), 4u);
      EXPECT_EQ(out_preview.find("replacing"), std::string::npos);
    }
  }
  // Into this file system the stamps of both the copy and the moved file
  // are checked; out of it, the copy's.
  struct Transfer {
    const char* label;
    std::string src;
    std::string out;
    std::vector<const char*> stamped;
  };
  const Transfer transfers[] = {
      {"copy and move into this file system",
       Dir(home, "in-src"),
       Dir(mnt, "in-out"),
       {"KORJUL04.QWK", "BBSJUL04.QWK"}},
      {"copy and move out of this file system",
       Dir(mnt, "out-src"),
       Dir(home, "out-out"),
       {"KORJUL04.QWK"}},
  };
  for (const Transfer& t : transfers) {
    SCOPED_TRACE(t.label);
    const std::time_t stamp = Packet(t.src + "KORVELIN.QWK", "copied");
    Packet(t.src + "BBSVELIN.QWK", "moved");
    EXPECT_EQ(Daytag({t.src + "KORVELIN.QWK", "/C=" + t.out}).exit_status, 0);
    EXPECT_EQ(Daytag({t.src + "BBSVELIN.QWK", "/M=" + t.out}).exit_status, 0);
    EXPECT_EQ(ReadFile(t.out + "KORJUL04.QWK"), "copied");
    EXPECT_EQ(ReadFile(t.out + "BBSJUL04.QWK"), "moved");
    EXPECT_EQ(ListDir(t.src), std::vector<std::string>{"KORJUL04.QWK"});
    for (const char* name : t.stamped) {
      EXPECT_LT(std::abs(Mtime(t.out + name) - stamp), fs.stamp_step) << name;
    }
  }
  {
    SCOPED_TRACE("a log on this file system, across two runs and a 1Ah mark");
    const std::string d = Dir(mnt, "log");
    const std::string log = d + "DAYTAG.LOG";
    Packet(d + "KORVELIN.QWK", "k");
    Packet(d + "BBSVELIN.QWK", "b");
    EXPECT_EQ(Daytag({d + "KORVELIN.QWK", "/L=" + log}).exit_status, 0);
    const std::string first = ReadFile(log);
    EXPECT_NE(first.find("New file name     : KORJUL04.QWK"),
              std::string::npos);
    // As a DOS editor leaves it. (fusefat takes a write into a file only
    // on a handle that has read from it.)
    const int fd = open(log.c_str(), O_RDWR | O_APPEND);
    char byte = 0;
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, &byte, 1, 0), 1);
    EXPECT_EQ(write(fd, "\x1a", 1), 1);
    close(fd);
    EXPECT_EQ(Daytag({d + "BBSVELIN.QWK", "/L=" + log}).exit_status, 0);
    const std::string both = ReadFile(log);
    EXPECT_EQ(both.substr(0, first.size()), first);
    EXPECT_EQ(both.find('\x1a'), std::string::npos);
    EXPECT_NE(both.find("New file name     : BBSJUL04.QWK", first.size()),
              std::string::npos)
        << both;
  }
  {
    SCOPED_TRACE("a journal here and the undo of a move into here");
    const std::string src = Dir(home, "undo-src");
    const std::string out = Dir(mnt, "undo-out");
    // In a folder only its owner may write: an undo trusts no other.
    const std::string journal = Dir(mnt, "undo-j") + "JOURNAL.TXT";
    Packet(src + "KORVELIN.QWK", "packet");
    EXPECT_EQ(
        Daytag({"--journal=" + journal, src + "KORVELIN.QWK", "/M=" + out})
            .exit_status,
        0);
    ASSERT_EQ(ReadFile(out + "KORJUL04.QWK"), "packet");
    testing::ProcessResult undo = Daytag({"--undo=" + journal});
    EXPECT_EQ(undo.exit_status, 0) << undo.out << undo.err;
    EXPECT_EQ(ListDir(src), std::vector<std::string>{"KORVELIN.QWK"});
    EXPECT_EQ(ReadFile(src + "KORVELIN.QWK"), "packet");
    EXPECT_TRUE(ListDir(out).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Mounted, FileSystemTest,
                         ::testing::ValuesIn(kFileSystems),
                         [](const ::testing::TestParamInfo<FileSystem>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace daytag
