// The rename, numbering, same-file test and copy steps against real
// scratch directories, with the host double failing single services.
#include "daytag/rename_transfer.h"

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
#include "daytag/run_driver.h"
#include "host/console.h"
#include "tests/fault_env.h"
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

constexpr std::uint32_t kJuly4th1992 = PackStamp({1992, 7, 4, 12, 0, 0});

// One run's state over a scratch source directory and target directory.
class RenameTest : public ::testing::Test {
 protected:
  RenameTest() : state_(&env_, &console_, ShippedDefaults()) {
    state_.SourceDir = src_.path();
  }

  // A file in the source directory, stamped 4 July 1992.
  void Source(const std::string& name, const std::string& contents = "data") {
    WriteFile(src_ / name, contents);
    SetLocalMtime(src_ / name, 1992, 7, 4);
  }

  // PrepareNames and RenameFile for a found entry named name.
  void Run(const std::string& name, std::uint32_t stamp = kJuly4th1992) {
    state_.FoundEntry = SearchRec();
    state_.FoundEntry.Name = name;
    state_.FoundEntry.Time = stamp;
    PrepareNames(state_);
    RenameFile(state_, state_.FoundEntry);
  }

  void Transfer(char mode) {
    state_.settings.TransferMode = mode;
    state_.settings.TargetDir = dst_.path();
  }

  TempDir src_;
  TempDir dst_;
  FaultEnv env_;
  RecordingConsole console_;
  RunState state_;
};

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
    state_.FoundEntry.Name = c.found;
    state_.settings.NewExtension = c.new_extension;
    PrepareNames(state_);
    EXPECT_EQ(state_.BaseName.view(), c.base) << c.found;
    EXPECT_EQ(state_.BaseExt.view(), c.ext) << c.found;
    EXPECT_EQ(state_.NewExt.view(), c.new_ext) << c.found;
  }
}

TEST_F(RenameTest, RenamesToTheDateCodedNameAndKeepsTheUnnumberedNames) {
  Source("KORVELIN.QWK");
  Source("KORJUL04.QWK", "in the way");
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), "");
  EXPECT_EQ(state_.NewName.view(), "KORJUL04");
  EXPECT_EQ(state_.NewExt.view(), ".QWK");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW1"), "data");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "in the way");
}

TEST_F(RenameTest, RefusedRenameIsReportedAndNothingIsCopied) {
  Source("KORVELIN.QWK");
  Transfer('C');
  env_.FailNth(Op::kRename, 1, 17);
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), "Error # 17 while trying to rename file");
  EXPECT_TRUE(ListDir(dst_.path()).empty());
}

TEST_F(RenameTest, InvalidStampKeepsTheName) {
  Source("KORVELIN.QWK");
  Transfer('M');
  for (std::uint32_t stamp :
       {0u, PackStamp({2080, 1, 1}), PackStamp({1992, 2, 30}),
        PackStamp({1992, 13, 1})}) {
    state_.ErrorText.Clear();
    Run("KORVELIN.QWK", stamp);
    EXPECT_EQ(state_.ErrorText.view(), kInvalidStampText);
  }
  EXPECT_EQ(ListDir(src_.path()), std::vector<std::string>{"KORVELIN.QWK"});
  EXPECT_TRUE(ListDir(dst_.path()).empty());
}

// Which name FindFreeName settles on, given the names present.
TEST_F(RenameTest, FindFreeNameNumbersTheEndOfTheWholeName) {
  struct Case {
    const char* name;
    std::vector<std::string> in_source;
    std::vector<std::string> in_target;
    char transfer;
    const char* expected;
  } cases[] = {
      {"KORJUL04.QWK", {}, {}, 'N', "KORJUL04.QWK"},
      {"KORJUL04.QWK",
       {"KORJUL04.QWK", "KORJUL04.QW1"},
       {},
       'N',
       "KORJUL04.QW2"},
      {"KORJUL04.QWK", {}, {"KORJUL04.QWK"}, 'C', "KORJUL04.QW1"},
      {"KORJUL04.QWK", {}, {"KORJUL04.QWK"}, 'N', "KORJUL04.QWK"},
      {"KORJUL04.QWK", {"KORJUL04.QWK"}, {"KORJUL04.QW1"}, 'M', "KORJUL04.QW2"},
      {"KORJUL04", {"KORJUL04"}, {}, 'N', "KORJUL01"},
      // A directory of that name does not count as taken.
      {"KORJUL04.QWK", {"KORJUL04.QWK/"}, {}, 'N', "KORJUL04.QWK"},
  };
  for (const Case& c : cases) {
    TempDir s, t;
    for (const std::string& n : c.in_source) {
      if (n.back() == '/') {
        mkdir((s / n).c_str(), 0755);
      } else {
        WriteFile(s / n, "");
      }
    }
    for (const std::string& n : c.in_target) WriteFile(t / n, "");
    state_.SourceDir = s.path();
    state_.settings.TargetDir = t.path();
    state_.settings.TransferMode = c.transfer;
    LString<255> name(c.name);
    ASSERT_TRUE(FindFreeName(state_, &name)) << c.name;
    EXPECT_EQ(name.view(), c.expected) << c.name << " " << c.transfer;
  }
}

// Files that all get one date-coded name, renamed one after another: the
// names numbering gives them, in the order it gives them, and the first
// file that finds no free name any more.
TEST_F(RenameTest, NumberingCountsOneToNineHundredNinetyNine) {
  struct Case {
    const char* ext;
    int files;
    std::vector<std::string> named;  // a sample of the names, in order given
    int unnamed;                     // files left with no free name
  } cases[] = {
      {".QWK",
       101,
       {"KORJUL04.QWK", "KORJUL04.QW1", "KORJUL04.QW9", "KORJUL04.Q10",
        "KORJUL04.Q99", "KORJUL04.100"},
       0},
      {"",
       101,
       {"KORJUL04", "KORJUL01", "KORJUL09", "KORJUL10", "KORJUL99", "KORJU100"},
       0},
      // Digits past a one-letter extension would run into the base.
      {".Q", 12, {"KORJUL04.Q", "KORJUL04.1", "KORJUL04.9"}, 2},
      {".QWK", 1001, {"KORJUL04.QWK", "KORJUL04.999"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.files));
    TempDir s;
    state_.SourceDir = s.path();
    FaultEnv env;
    env.JournalOnly({Op::kRename});
    state_.env = &env;
    std::vector<std::string> given;
    int unnamed = 0;
    for (int i = 0; i < c.files; ++i) {
      char old_name[16];
      std::snprintf(old_name, sizeof old_name, "KOR%04d%s", i, c.ext);
      WriteFile(s / old_name, "");
      std::size_t renames = env.calls().size();
      state_.ErrorText.Clear();
      Run(old_name);
      if (env.calls().size() == renames) {
        EXPECT_EQ(state_.ErrorText.view(), kNoFreeNameText);
        EXPECT_TRUE(PathExists(s / old_name));
        ++unnamed;
        continue;
      }
      given.push_back(env.calls().back().path.substr(s.path().size()));
    }
    EXPECT_EQ(unnamed, c.unnamed);
    EXPECT_EQ(given.size(), static_cast<std::size_t>(c.files - c.unnamed));
    // The sample appears in the order given, each name exactly once.
    auto at = given.begin();
    for (const std::string& name : c.named) {
      at = std::find(at, given.end(), name);
      ASSERT_NE(at, given.end()) << name;
    }
    EXPECT_EQ(std::set<std::string>(given.begin(), given.end()).size(),
              given.size());
    state_.env = &env_;
  }
}

// The reference numbering: every form tried in turn on disk, a form is
// taken when a file (no directory) of that name is in the source folder or,
// with a copy, in the target folder.
void ReferenceRun(const std::string& src, const std::string& dst) {
  auto is_file = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  };
  for (const std::string& name : ListDir(src)) {
    // The pattern *.QW?: an extension of QW and at most one more letter.
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || name.substr(dot, 3) != ".QW" ||
        name.size() - dot > 4 || !is_file(src + name)) {
      continue;
    }
    struct stat st;
    stat((src + name).c_str(), &st);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char day[3];
    std::snprintf(day, sizeof day, "%02d", tm.tm_mday);
    const std::string unnumbered =
        name.substr(0, 3) + months[tm.tm_mon] + day + name.substr(dot);
    if (unnumbered == name) continue;
    for (int n = 0; n <= 999; ++n) {
      std::string form = unnumbered;
      if (n > 0) {
        std::string digits = std::to_string(n);
        form.replace(form.size() - digits.size(), digits.size(), digits);
      }
      if (is_file(src + form) || (!dst.empty() && is_file(dst + form))) {
        continue;
      }
      // A directory of that name makes the rename fail.
      if (rename((src + name).c_str(), (src + form).c_str()) == 0 &&
          !dst.empty()) {
        WriteFile(dst + form, ReadFile(src + form));
      }
      break;
    }
  }
}

// Random folders where many files share a date-coded name, with numbered
// names, directories and target files in the way: a run gives every file
// the name that trying every form in turn gives it.
TEST(NumberingTest, SameNamesAsTryingEveryFormInTurn) {
  std::mt19937 rng(5);
  const char* prefixes[] = {"KOR", "ABC"};
  for (int round = 0; round < 12; ++round) {
    const bool copy = round % 2 == 1;
    TempDir run_src, run_dst, ref_src, ref_dst;
    std::vector<std::pair<std::string, std::string>> files;  // name, where
    const int count = 20 + static_cast<int>(rng() % 120);
    for (int i = 0; i < count; ++i) {
      std::string prefix = prefixes[rng() % 2];
      char name[16];
      unsigned r = static_cast<unsigned>(rng() % 10);
      if (r < 7) {
        std::string tail;
        for (int k = 0; k < 5; ++k) tail += "0123456789JKLZ"[rng() % 14];
        std::snprintf(name, sizeof name, "%s%s.QWK", prefix.c_str(),
                      tail.c_str());
      } else {
        std::snprintf(name, sizeof name, "%sJUL04.Q%02u", prefix.c_str(),
                      static_cast<unsigned>(rng() % 30));
      }
      files.emplace_back(name, r == 9 ? (copy ? "target" : "dir") : "source");
      if (r == 8) files.emplace_back(name, "dir");
    }
    for (auto [src, dst] :
         {std::pair<const TempDir*, const TempDir*>{&run_src, &run_dst},
          {&ref_src, &ref_dst}}) {
      for (const auto& [name, where] : files) {
        const std::string path = (where == "target" ? *dst : *src) / name;
        if (where == "dir") {
          mkdir((*src / ("D" + name)).c_str(), 0755);
          mkdir((*src / name.substr(0, 3)).c_str(), 0755);
        } else {
          WriteFile(path, name);
          SetLocalMtime(path, 1992, 7, 4);
        }
      }
      if (round % 3 == 0) {  // a directory that bears its own name
        mkdir((*src / "KORJUL04.QWK").c_str(), 0755);
        SetLocalMtime(*src / "KORJUL04.QWK", 1992, 7, 4);
      } else if (round % 3 == 1) {  // renamed away, its name free again
        WriteFile(*src / "KORJUL04.QWK", "January");
        SetLocalMtime(*src / "KORJUL04.QWK", 1992, 1, 1);
      } else {  // a numbered form renamed away frees its number
        WriteFile(*src / "KORJUL04.QW3", "January");
        SetLocalMtime(*src / "KORJUL04.QW3", 1992, 1, 1);
      }
    }
    RecordingConsole console;
    RunState state(DosEnv::Default(), &console, ShippedDefaults());
    std::vector<std::string> words = {run_src.path() + "*.QW?", "/V=1"};
    if (copy) words.push_back("/C=" + run_dst.path());
    ASSERT_LE(RunDaytag(words, state), 1);  // 1: a file failed
    ReferenceRun(ref_src.path(), copy ? ref_dst.path() : "");
    ASSERT_EQ(ListDir(run_src.path()), ListDir(ref_src.path()))
        << "round " << round;
    ASSERT_EQ(ListDir(run_dst.path()), ListDir(ref_dst.path()))
        << "round " << round;
  }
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
  EXPECT_EQ(state_.ErrorText.view(), "");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "in the way");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW1"), "other process");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW2"), "other process");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QW3"), "ours");
  EXPECT_FALSE(PathExists(src_ / "KORVELIN.QWK"));
  // A file the run did not know of, made after its folder was read, is
  // found by the check on disk.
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
  state_.settings.CollisionMode = 'D';
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), "");
  EXPECT_EQ(env_.Journal({Op::kDelete, Op::kRename}),
            (std::vector<std::string>{"Delete " + dst_ / "KORJUL04.QWK",
                                      "Delete " + src_ / "KORJUL04.QWK",
                                      "Rename " + src_ / "KORJUL04.QWK"}));
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "new");
  EXPECT_EQ(ReadFile(dst_ / "KORJUL04.QWK"), "new");
}

// Makes a rename into dir fail as a rename to another file system does,
// then runs then (when given) before each call.
void AcrossFileSystems(
    FaultEnv& env, const std::string& dir,
    const std::function<void(const testing::Call&)>& then = {}) {
  env.before_call = [&env, dir, then](const testing::Call& call) {
    if (call.op == Op::kRename && call.path.rfind(dir, 0) == 0) {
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
  EXPECT_EQ(state_.ErrorText.view(), "");
  EXPECT_EQ(env_.Journal({Op::kRename, Op::kDelete, Op::kCreate, Op::kSync}),
            (std::vector<std::string>{"Rename " + src_ / "KORJUL04.QWK",
                                      "Rename " + dst_ / "KORJUL04.QWK"}));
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
  EXPECT_EQ(state_.ErrorText.view(), "");
  EXPECT_EQ(ReadFile(dst_ / "KORJUL04.QW1"), "second");
  Source("KORVELIN.QWK", "third");
  state_.settings.CollisionMode = 'D';
  WriteFile(dst_ / "KORJUL04.QWK", "late");
  env_.FailNth(Op::kGetAttr, 1);  // the file in the way is not seen
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(),
            "Unable to open destination file during copy");
  EXPECT_EQ(ReadFile(src_ / "KORJUL04.QWK"), "third");
  EXPECT_EQ(ReadFile(dst_ / "KORJUL04.QWK"), "late");
}

TEST_F(RenameTest, MoveAcrossFileSystemsDeletesTheSourceAfterTheCopyIsOnDisk) {
  Source("KORVELIN.QWK");
  struct stat st;
  ASSERT_EQ(stat((src_ / "KORVELIN.QWK").c_str(), &st), 0);
  const std::string hidden =
      src_ / (".KORJUL04.QWK." + std::to_string(st.st_ino) + ".daytag");
  Transfer('M');
  AcrossFileSystems(env_, dst_.path());
  Run("KORVELIN.QWK");
  EXPECT_EQ(state_.ErrorText.view(), "");
  EXPECT_EQ(
      env_.Journal({Op::kSync, Op::kSyncEntry, Op::kRename, Op::kDelete,
                    Op::kGetFileInfo}),
      (std::vector<std::string>{
          "Rename " + src_ / "KORJUL04.QWK",
          "Rename " + dst_ / "KORJUL04.QWK",  // another file system
          "Sync " + dst_ / "KORJUL04.QWK", "SyncEntry " + dst_ / "KORJUL04.QWK",
          "Rename " + hidden, "GetFileInfo " + hidden, "Delete " + hidden}));
  EXPECT_EQ(ReadFile(dst_ / "KORJUL04.QWK"), "data");
  EXPECT_TRUE(ListDir(src_.path()).empty());
}

// Another run renames the source away after the copy, and a third file
// takes its name (or nothing does): the move removes neither of them, and
// counts as a failed copy whose copy is removed again.
TEST_F(RenameTest, MoveRemovesOnlyTheFileItCopied) {
  for (bool third : {true, false}) {
    SCOPED_TRACE(third ? "a third file took the name" : "the name is free");
    TempDir s, t;
    state_.SourceDir = s.path();
    state_.settings.TargetDir = t.path();
    state_.settings.TransferMode = 'M';
    state_.ErrorText.Clear();
    WriteFile(s / "KORVELIN.QWK", "moved");
    SetLocalMtime(s / "KORVELIN.QWK", 1992, 7, 4);
    FaultEnv env;
    bool raced = false;
    AcrossFileSystems(env, t.path(), [&](const testing::Call& call) {
      if (call.op != Op::kSync || raced) return;
      raced = true;  // the copy is on disk; the source is not yet removed
      ASSERT_EQ(
          rename((s / "KORJUL04.QWK").c_str(), (s / "ELSEWHRE.QWK").c_str()),
          0);
      if (third) WriteFile(s / "KORJUL04.QWK", "third");
    });
    state_.env = &env;
    Run("KORVELIN.QWK");
    state_.env = &env_;
    EXPECT_TRUE(raced);
    EXPECT_EQ(state_.ErrorText.view(), kSourceChangedText);
    EXPECT_EQ(ReadFile(s / "ELSEWHRE.QWK"), "moved");
    EXPECT_EQ(ListDir(s.path()),
              third ? (std::vector<std::string>{"ELSEWHRE.QWK", "KORJUL04.QWK"})
                    : (std::vector<std::string>{"ELSEWHRE.QWK"}));
    if (third) {
      EXPECT_EQ(ReadFile(s / "KORJUL04.QWK"), "third");
    }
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
    int nth;
  } cases[] = {
      {"copy, after the data", 'C', Op::kGetFileTime, 1},
      {"copy, after the stamp and permissions", 'C', Op::kGetHandleInfo, 2},
      {"move, after the sync", 'M', Op::kGetHandleInfo, 2},
      // After the check and before the private name: the size tells.
      {"move, before the private name", 'M', Op::kRename, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir s, t;
    state_.SourceDir = s.path();
    state_.settings.TargetDir = t.path();
    state_.settings.TransferMode = c.mode;
    state_.ErrorText.Clear();
    WriteFile(s / "KORVELIN.QWK", "first");
    SetLocalMtime(s / "KORVELIN.QWK", 1992, 7, 4);
    FaultEnv env;
    env.FailAll(Op::kOpenForWriting);  // the host cannot tell
    int seen = 0;
    bool wrote = false;
    AcrossFileSystems(env, t.path(), [&](const testing::Call& call) {
      if (call.op != c.when || ++seen != c.nth) return;
      std::FILE* f = std::fopen((s / "KORJUL04.QWK").c_str(), "a");
      ASSERT_NE(f, nullptr);
      std::fputs(" second", f);
      std::fclose(f);
      wrote = true;
    });
    state_.env = &env;
    Run("KORVELIN.QWK");
    state_.env = &env_;
    EXPECT_TRUE(wrote);
    EXPECT_EQ(state_.ErrorText.view(), kSourceChangedText);
    EXPECT_EQ(ListDir(s.path()), std::vector<std::string>{"KORJUL04.QWK"});
    EXPECT_EQ(ReadFile(s / "KORJUL04.QWK"), "first second");
    EXPECT_TRUE(ListDir(t.path()).empty());
  }
}

TEST(SameFileTest, ResultAndErrorCodes) {
  TempDir d;
  WriteFile(d / "A", "a");
  WriteFile(d / "B", "b");
  ASSERT_EQ(link((d / "A").c_str(), (d / "L").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
    std::uint16_t error;
    std::uint16_t dos_code;  // of the call that failed
  } cases[] = {
      {d / "A", d / "A", true, 0, 0},
      {d / "A", d / "L", true, 0, 0},
      {d / "A", d.path() + "./A", true, 0, 0},
      {d / "A", d / "B", false, 0, 0},
      {d / "A", d / "MISSING", false, 0, 0},
      {d / "MISSING", d / "A", false, 1, kDosFileNotFound},
      {d / "A", d / "NODIR/A", false, 2, kDosPathNotFound},
      {d / "A", d / "B/A", false, 2, kDosPathNotFound},  // B is no directory
      {d / "A", d.path(), false, 0, 0},  // attribute words differ
  };
  for (const Case& c : cases) {
    std::uint16_t error = 99;
    std::uint16_t dos_code = 99;
    EXPECT_EQ(SameFile(*DosEnv::Default(), c.a, c.b, &error, &dos_code), c.same)
        << c.a << " " << c.b;
    EXPECT_EQ(error, c.error) << c.a << " " << c.b;
    EXPECT_EQ(dos_code, c.dos_code) << c.a << " " << c.b;
  }
  FaultEnv env;
  env.FailNth(Op::kGetFileId, 2);
  std::uint16_t error = 0;
  EXPECT_FALSE(SameFile(env, d / "A", d / "L", &error));
  EXPECT_EQ(error, 3);
}

// CopyFile with one host service failing: its code, what is left on disk,
// and that no handle stays open.
TEST(CopyFileTest, EachFailureHasItsCodeAndCleanUp) {
  struct Case {
    Op op;
    int nth;
    bool kernel_copy;
    bool sync;
    std::uint16_t code;
    bool destination_stays;
  } cases[] = {
      {Op::kGetAttr, 1, true, false, kCopyOpenSource, false},
      {Op::kGetPermissions, 1, true, false, kCopyOpenSource, false},
      {Op::kOpen, 1, true, false, kCopyOpenSource, false},
      {Op::kCreate, 1, true, false, kCopyOpenDest, false},
      {Op::kRead, 2, false, false, kCopyRead, false},
      {Op::kWrite, 1, false, false, kCopyWrite, false},
      {Op::kWrite, 3, false, false, kCopyWrite, false},
      {Op::kGetFileTime, 1, true, false, kCopyGetStamp, false},
      {Op::kSetFileTime, 1, true, false, kCopySetStamp, false},
      // Permissions a file system cannot hold are no failure.
      {Op::kSetPermissions, 1, true, false, kCopyOk, true},
      {Op::kSync, 1, true, true, kCopyWrite, false},
      {Op::kSyncEntry, 1, true, true, kCopyWrite, false},
      {Op::kClose, 1, true, false, kCopyClose, true},
      // A kernel copy that gives up midway hands over to the buffer.
      {Op::kCopyRange, 2, true, false, kCopyOk, true},
      {Op::kSync, 1, true, false, kCopyOk, true},  // only a move syncs
  };
  const std::string contents(300000, 'x');
  for (const Case& c : cases) {
    TempDir d;
    WriteFile(d / "SRC", contents);
    FaultEnv env;
    env.FailNth(c.op, c.nth);
    env.LimitKernelCopy(65536);
    if (!c.kernel_copy) env.FailAll(Op::kCopyRange, kDosGeneralFailure);
    char buffer[8192];
    std::uint16_t code =
        CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, c.sync);
    SCOPED_TRACE(std::string(testing::OpName(c.op)) + " #" +
                 std::to_string(c.nth));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(PathExists(d / "DST"), c.destination_stays);
    if (code == kCopyOk) {
      EXPECT_EQ(ReadFile(d / "DST"), contents);
    }
    EXPECT_EQ(env.OpenHandles(), 0u);
  }
}

// Time and permissions go onto the open destination before it is synced,
// and a read-only copy that fails after that is still removed.
TEST(CopyFileTest, ReadOnlyCopyIsCompleteBeforeSyncAndRemovedOnFailure) {
  TempDir d;
  WriteFile(d / "SRC", "data");
  ASSERT_EQ(chmod((d / "SRC").c_str(), 0444), 0);
  char buffer[8192];
  FaultEnv ok_env;
  ASSERT_EQ(CopyFile(ok_env, d / "SRC", d / "DST", buffer, sizeof buffer, true),
            kCopyOk);
  EXPECT_EQ(ok_env.Journal({Op::kSetFileTime, Op::kSetPermissions, Op::kSync,
                            Op::kSyncEntry, Op::kClose}),
            (std::vector<std::string>{
                "SetFileTime " + d / "DST", "SetPermissions " + d / "DST",
                "Sync " + d / "DST", "SyncEntry " + d / "DST",
                "Close " + d / "DST", "Close " + d / "SRC"}));
  ASSERT_EQ(chmod((d / "DST").c_str(), 0644), 0);
  ASSERT_EQ(unlink((d / "DST").c_str()), 0);
  for (Op op : {Op::kSync, Op::kSyncEntry}) {
    FaultEnv env;
    env.FailNth(op, 1);
    EXPECT_EQ(CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, true),
              kCopyWrite)
        << testing::OpName(op);
    EXPECT_FALSE(PathExists(d / "DST")) << testing::OpName(op);
  }
}

// A write that takes less than it was given, and a disk that fills up under
// the kernel's copy or the buffer, fail the copy and leave no part of it.
TEST(CopyFileTest, ShortWriteAndFullDiskAreWriteErrors) {
  struct Case {
    const char* what;
    bool kernel_copy;
    std::size_t short_by;
    std::size_t room;
  } cases[] = {
      {"short write", false, 1, SIZE_MAX},
      {"full disk under the buffer", false, 0, 12345},
      {"full disk under the kernel copy", true, 0, 12345},
      {"no room at all", true, 0, 0},
  };
  for (const Case& c : cases) {
    TempDir d;
    WriteFile(d / "SRC", std::string(20000, 'x'));
    FaultEnv env;
    if (!c.kernel_copy) env.FailAll(Op::kCopyRange, kDosGeneralFailure);
    env.ShortWrites(c.short_by);
    if (c.room != SIZE_MAX) env.DiskFull(c.room);
    char buffer[8192];
    EXPECT_EQ(CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, false),
              kCopyWrite)
        << c.what;
    EXPECT_FALSE(PathExists(d / "DST")) << c.what;
    EXPECT_EQ(ReadFile(d / "SRC"), std::string(20000, 'x')) << c.what;
  }
}

// A mostly empty file keeps its holes in the copy, by the kernel's copy and
// by the buffer alike, and the copy has the source's length and bytes.
TEST(CopyFileTest, SparseSourceGivesASparseCopy) {
  constexpr off_t kMiB = 1 << 20;
  TempDir d;
  {
    int fd = open((d / "SRC").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "middle", 6, 32 * kMiB), 6);
    ASSERT_EQ(ftruncate(fd, 64 * kMiB), 0);
    close(fd);
  }
  struct stat src;
  ASSERT_EQ(stat((d / "SRC").c_str(), &src), 0);
  if (src.st_blocks * 512 > 8 * kMiB) GTEST_SKIP() << "no holes here";
  for (bool kernel : {true, false}) {
    FaultEnv env;
    if (!kernel) env.FailAll(Op::kCopyRange, kDosGeneralFailure);
    char buffer[8192];
    ASSERT_EQ(CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, true),
              kCopyOk);
    struct stat dst;
    ASSERT_EQ(stat((d / "DST").c_str(), &dst), 0);
    EXPECT_EQ(dst.st_size, 64 * kMiB) << kernel;
    EXPECT_LE(dst.st_blocks, src.st_blocks + 64) << kernel;
    EXPECT_TRUE(ReadFile(d / "DST") == ReadFile(d / "SRC")) << kernel;
    unlink((d / "DST").c_str());
  }
}

TEST(CopyFileTest, NeverReplacesAnExistingDestination) {
  TempDir d;
  WriteFile(d / "SRC", "new");
  WriteFile(d / "DST", "old");
  char buffer[8192];
  EXPECT_EQ(CopyFile(*DosEnv::Default(), d / "SRC", d / "DST", buffer,
                     sizeof buffer, false),
            kCopyOpenDest);
  EXPECT_EQ(ReadFile(d / "DST"), "old");
}

// Contents, exact modification time and permission bits, by either path.
TEST(CopyFileTest, CopyKeepsTimePermissionsAndReadOnly) {
  for (bool kernel_copy : {true, false}) {
    for (mode_t mode : {0640, 0444, 0751}) {
      TempDir d;
      std::string contents(200000, 'q');
      contents += "end";
      WriteFile(d / "SRC", contents);
      struct timespec times[2] = {{712929601, 500000000},
                                  {712929601, 500000000}};
      ASSERT_EQ(utimensat(AT_FDCWD, (d / "SRC").c_str(), times, 0), 0);
      ASSERT_EQ(chmod((d / "SRC").c_str(), mode), 0);
      FaultEnv env;
      if (!kernel_copy) env.FailAll(Op::kCopyRange, kDosGeneralFailure);
      char buffer[8192];
      ASSERT_EQ(
          CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, false),
          kCopyOk);
      struct stat st;
      ASSERT_EQ(stat((d / "DST").c_str(), &st), 0);
      EXPECT_EQ(ReadFile(d / "DST"), contents);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(st.st_mtim.tv_sec, 712929601);
      EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
    }
  }
}

}  // namespace
}  // namespace daytag
