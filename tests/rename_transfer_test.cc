// The rename, numbering and transfer steps against real scratch
// directories, with the host double failing single services.
#include "daytag/transfer/rename_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/dos_stamp.h"
#include "daytag/run/run_driver.h"
#include "host/console.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/rename_fixture.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::FaultEnv;
using testing::ListDir;
using testing::Op;
using testing::PathExists;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

using testing::kJuly4th1992;
using testing::RenameTest;

TEST_F(RenameTest, PrepareNamesSplitsAtTheFirstDot) {
  struct Case {
    const char* found;
    const char* new_extension;
    const char *base, *ext, *new_ext;
  } cases[] = {
      {"KORVELIN.QWK", "", "KORVELIN", ".QWK", ".QWK"},
      {"KORVELIN", "", "KORVELIN", "", ""},
      {"A.B", ".TXT", "A", ".B", ".TXT"},
      {"..", "", "", "..", ".."},
      {".", ".X", "", ".", ".X"},
  };
  for (const Case& c : cases) {
    state_.file.FoundEntry.Name = c.found;
    state_.run.settings.NewExtension = c.new_extension;
    PrepareNames(state_.run.settings, state_.file);
    EXPECT_EQ(state_.file.BaseName.view(), c.base) << c.found;
    EXPECT_EQ(state_.file.BaseExt.view(), c.ext) << c.found;
    EXPECT_EQ(state_.file.NewExt.view(), c.new_ext) << c.found;
  }
}

TEST_F(RenameTest, RenamesToTheDateCodedNameAndKeepsTheUnnumberedNames) {
  Source("KORVELIN.QWK");
  Source("KORJUL04.QWK", "in the way");
  Run("KORVELIN.QWK");
  EXPECT_EQ(outcome_.text(), "");
  EXPECT_EQ(state_.file.NewName.view(), "KORJUL04");
  EXPECT_EQ(state_.file.NewExt.view(), ".QWK");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW1"), "data");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "in the way");
}

TEST_F(RenameTest, RefusedRenameIsReportedAndNothingIsCopied) {
  Source("KORVELIN.QWK");
  Transfer('C');
  env_.FailNth(Op::kRename, 1, kDosNotSameDevice);
  Run("KORVELIN.QWK");
  EXPECT_EQ(outcome_.text(), "Error # 17 while trying to rename file");
  EXPECT_TRUE(ListDir(dst_.path()).empty());
}

TEST_F(RenameTest, InvalidStampKeepsTheName) {
  Source("KORVELIN.QWK");
  Transfer('M');
  for (std::uint32_t stamp :
       {0u, PackStamp({2080, 1, 1}), PackStamp({1992, 2, 30}),
        PackStamp({1992, 13, 1})}) {
    Run("KORVELIN.QWK", stamp);
    EXPECT_EQ(outcome_.text(), kInvalidStampText);
  }
  EXPECT_EQ(ListDir(src_.path()), std::vector<std::string>{"KORVELIN.QWK"});
  EXPECT_TRUE(ListDir(dst_.path()).empty());
}

// Another process takes the chosen name between the check on disk and the
// rename: its file stays as it is and the run's file gets the next number.
TEST_F(RenameTest, NameTakenBeforeTheRenameIsNeverReplaced) {
  int takes = 2;
  env_.before_call = [&](const testing::Call& call) {
    if (call.op != Op::kRename || takes == 0) return;
    --takes;
    WriteFile(call.path, "other process");
  };
  Source("KORVELIN.QWK", "ours");
  Source("KORJUL04.QWK", "in the way");
  Run("KORVELIN.QWK");
  EXPECT_EQ(outcome_.text(), "");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "in the way");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW1"), "other process");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW2"), "other process");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW3"), "ours");
  EXPECT_FALSE(PathExists(src_ / "KORVELIN.QWK"));
  // A file the run did not know of, made after its folder was read, is
  // found by the rename's refusal to replace it.
  Source("ABCDEFGH.QWK", "second");
  Source("ABCJUL04.QWK", "late");
  Run("ABCDEFGH.QWK");
  EXPECT_EQ(ReadFile(src_ / "ABCJUL04.QWK"), "late");
  EXPECT_EQ(ReadFile(src_ / "ABCJUL04.QW1"), "second");
}

TEST_F(RenameTest, DeletionModeClearsTargetThenSource) {
  Source("KORVELIN.QWK", "new");
  Source("KORJUL04.QWK", "old source");
  WriteFile(dst_ / "KORJUL04.QWK", "old target");
  Transfer('C');
  state_.run.settings.CollisionMode = CollisionMode::kDeletion;
  Run("KORVELIN.QWK");
  EXPECT_EQ(outcome_.text(), "");
  EXPECT_EQ(ListDir(src_.path()), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ListDir(dst_.path()), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "new");
  EXPECT_EQ(ReadFile(dst_ / "KORJUL04.QWK"), "new");
}

// Makes a rename from another folder into dir fail as a rename to another
// file system does,
// then runs then (when given) before each call.
void AcrossFileSystems(
    FaultEnv& env, const std::string& dir,
    const std::function<void(const testing::Call&)>& then = {}) {
  env.before_call = [&env, dir, then](const testing::Call& call) {
    // A rename within dir stays on its file system.
    if (call.op == Op::kRename && call.path.rfind(dir, 0) == 0 &&
        call.from.rfind(dir, 0) != 0) {
      env.FailNth(Op::kRename, 1, kDosNotSameDevice);
    }
    if (then) then(call);
  };
}

TEST_F(RenameTest, MoveWithinOneFileSystemIsOneRename) {
  Source("KORVELIN.QWK");
  struct stat before, after;
  ASSERT_EQ(stat((src_ / "KORVELIN.QWK").c_str(), &before), 0);
  Transfer('M');
  Run("KORVELIN.QWK");
  EXPECT_EQ(outcome_.text(), "");
  EXPECT_EQ(env_.CallCount(Op::kCreate), 0) << "the move copied";
  ASSERT_EQ(stat((dst_ / "KORJUL04.QWK").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(ListDir(src_.path()).empty());
  // A file of that name in TargetDir is never replaced: numbering passes
  // it by, and one that appears unseen makes the copy that takes over
  // report it.
  Source("KORVELIN.QWK", "second");
  Run("KORVELIN.QWK");
  EXPECT_EQ(outcome_.text(), "");
  EXPECT_EQ(ReadFile(dst_ / "KORJUL04.QW1"), "second");
  Source("KORVELIN.QWK", "third");
  state_.run.settings.CollisionMode = CollisionMode::kDeletion;
  WriteFile(dst_ / "KORJUL04.QWK", "late");
  env_.FailNth(Op::kGetAttr, 1);  // the file in the way is not seen
  Run("KORVELIN.QWK");
  EXPECT_EQ(outcome_.text(), "Unable to open destination file during copy");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "third");
  EXPECT_EQ(ReadFile(dst_ / "KORJUL04.QWK"), "late");
}

TEST_F(RenameTest, MoveAcrossFileSystemsDeletesTheSourceAfterTheCopyIsOnDisk) {
  Source("KORVELIN.QWK");
  Transfer('M');
  const std::string copy = dst_ / "KORJUL04.QWK";
  // The old name goes straight to the private name, on disk; the copy is
  // written and synced under a private name in the target, takes its name,
  // the target's names reach the disk, and only then does the source go.
  AcrossFileSystems(env_, dst_.path());
  env_.JournalOnly(
      {Op::kRename, Op::kCreate, Op::kSync, Op::kSyncFolder, Op::kDelete});
  Run("KORVELIN.QWK");
  EXPECT_EQ(outcome_.text(), "");
  EXPECT_EQ(ListDir(dst_.path()), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(copy), "data");
  EXPECT_TRUE(ListDir(src_.path()).empty());
  std::vector<std::string> steps;
  for (const std::string& step :
       env_.Journal({Op::kRename, Op::kCreate, Op::kSync, Op::kSyncFolder,
                     Op::kDelete})) {
    // The private names carry an inode: only their form is compared.
    std::string shown = step;
    const std::size_t dot = shown.find(".KORJUL04.QWK.");
    if (dot != std::string::npos) {
      shown.replace(dot, shown.find(".daytag", dot) + 7 - dot, "PRIVATE");
    }
    steps.push_back(shown);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       // Refused as across file systems: nothing changed.
                       "Rename " + dst_ / "KORJUL04.QWK",
                       "Rename " + src_ / "PRIVATE",
                       "SyncFolder " + src_.path(),
                       "Create " + dst_ / "PRIVATE",
                       "Sync " + dst_ / "PRIVATE",
                       "Rename " + dst_ / "KORJUL04.QWK",
                       "SyncFolder " + dst_.path(),
                       "Delete " + src_ / "PRIVATE",
                   }));
}

// Another run takes the private copy for a killed run's and removes it
// just before it is renamed into place: the copy is written once more,
// and the packet arrives whole, for a copy and for a move across file
// systems alike.
TEST_F(RenameTest, APrivateCopyRemovedByAnotherRunIsWrittenAgain) {
  for (char mode : {'C', 'M'}) {
    SCOPED_TRACE(mode);
    TempDir s, t;
    state_.run.SourceDir = s.path();
    Transfer(mode);
    state_.run.settings.TargetDir = t.path();
    WriteFile(s / "KORVELIN.QWK", "whole packet");
    SetLocalMtime(s / "KORVELIN.QWK", 1992, 7, 4);
    FaultEnv env;
    bool removed = false;
    AcrossFileSystems(env, t.path(), [&](const testing::Call& call) {
      if (call.op == Op::kRename && !removed &&
          call.from.find(".daytag") != std::string::npos &&
          call.from.rfind(t.path(), 0) == 0) {
        removed = unlink(call.from.c_str()) == 0;
      }
    });
    state_.run.env = &env;
    Run("KORVELIN.QWK");
    state_.run.env = &env_;
    EXPECT_TRUE(removed);
    EXPECT_EQ(outcome_.text(), "");
    EXPECT_EQ(ListDir(t.path()), std::vector<std::string>{"KORJUL04.QWK"});
    EXPECT_EQ(ReadFile(t / "KORJUL04.QWK"), "whole packet");
    EXPECT_EQ(ListDir(s.path()), mode == 'C'
                                     ? std::vector<std::string>{"KORJUL04.QWK"}
                                     : std::vector<std::string>{});
  }
}

// The name of a private file found in dir (empty when there is none).
std::string PrivateIn(const TempDir& dir) {
  for (const std::string& name : ListDir(dir.path())) {
    if (name.ends_with(".daytag")) return dir / name;
  }
  return "";
}

// Another hand renames the source away from its private name during its
// copy, and a third file takes that name (or nothing does): the move
// removes neither of them, and counts as a failed copy whose copy is
// removed again.
TEST_F(RenameTest, MoveRemovesOnlyTheFileItCopied) {
  for (bool third : {true, false}) {
    SCOPED_TRACE(third ? "a third file took the name" : "the name is free");
    TempDir s, t;
    state_.run.SourceDir = s.path();
    state_.run.settings.TargetDir = t.path();
    state_.run.settings.TransferMode = TransferMode::kMove;
    WriteFile(s / "KORVELIN.QWK", "moved");
    SetLocalMtime(s / "KORVELIN.QWK", 1992, 7, 4);
    FaultEnv env;
    bool raced = false;
    std::string hidden;
    AcrossFileSystems(env, t.path(), [&](const testing::Call& call) {
      if (call.op != Op::kSync || raced) return;
      raced = true;  // the copy is on disk; the source is not yet removed
      hidden = PrivateIn(s);
      ASSERT_EQ(rename(hidden.c_str(), (s / "ELSEWHRE.QWK").c_str()), 0);
      if (third) WriteFile(hidden, "third");
    });
    state_.run.env = &env;
    Run("KORVELIN.QWK");
    state_.run.env = &env_;
    EXPECT_TRUE(raced);
    EXPECT_EQ(outcome_.text(), kSourceChangedText);
    EXPECT_EQ(ReadFile(s / "ELSEWHRE.QWK"), "moved");
    EXPECT_EQ(PathExists(hidden), third);
    if (third) {
      EXPECT_EQ(ReadFile(hidden), "third");
    }
    EXPECT_FALSE(PathExists(s / "KORJUL04.QWK"));
    EXPECT_TRUE(ListDir(t.path()).empty());
  }
}

// A writer the host cannot see (no lease, another owner) appends to the
// source while it is copied or moved: the copy goes again, the source stays
// whole under its name, and the file fails.
TEST_F(RenameTest, ASourceWrittenDuringItsCopyKeepsOnlyTheSource) {
  struct Case {
    const char* label;
    char mode;
    Op when;  // the source is appended to just before this call
    int nth;  // among the calls of that service on a path that holds
    const char* path_holds;
  } cases[] = {
      {"copy, after the data", 'C', Op::kSetFileTime, 1, ""},
      {"copy, after the stamp and permissions", 'C', Op::kGetHandleInfo, 2, ""},
      {"move, after the sync", 'M', Op::kGetHandleInfo, 2, ""},
      // The copy in place, before the source goes: the size tells.
      {"move, before the source goes", 'M', Op::kGetEntry, 1, ".daytag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir s, t;
    state_.run.SourceDir = s.path();
    state_.run.settings.TargetDir = t.path();
    state_.run.settings.TransferMode = TransferModeOf(c.mode);
    WriteFile(s / "KORVELIN.QWK", "first");
    SetLocalMtime(s / "KORVELIN.QWK", 1992, 7, 4);
    FaultEnv env;
    env.FailAll(Op::kOpenForWriting);  // the host cannot tell
    int seen = 0;
    bool wrote = false;
    AcrossFileSystems(env, t.path(), [&](const testing::Call& call) {
      if (call.op != c.when ||
          call.path.find(c.path_holds) == std::string::npos ||
          ++seen != c.nth) {
        return;
      }
      // A move's source bears its private name meanwhile.
      const std::string hidden = PrivateIn(s);
      std::FILE* f = std::fopen(
          (hidden.empty() ? s / "KORJUL04.QWK" : hidden).c_str(), "a");
      ASSERT_NE(f, nullptr);
      std::fputs(" second", f);
      std::fclose(f);
      wrote = true;
    });
    state_.run.env = &env;
    Run("KORVELIN.QWK");
    state_.run.env = &env_;
    EXPECT_TRUE(wrote);
    EXPECT_EQ(outcome_.text(), kSourceChangedText);
    EXPECT_EQ(ListDir(s.path()), std::vector<std::string>{"KORJUL04.QWK"});
    EXPECT_EQ(ReadFile(s / "KORJUL04.QWK"), "first second");
    EXPECT_TRUE(ListDir(t.path()).empty());
  }
}

}  // namespace
}  // namespace daytag
