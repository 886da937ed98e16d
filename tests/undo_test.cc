// Taking back a run from its journal, over real scratch directories; a host
// double stands in for a move back across file systems and watches the
// journal shrink step by step.
#include "daytag/undo/undo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/console.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"
#include "tests/undo_fixture.h"

namespace daytag {
namespace {

using testing::Facts;
using testing::Id;
using testing::Lines;
using testing::ListDir;
using testing::Mode;
using testing::PathExists;
using testing::ReadFile;
using testing::RenameFacts;
using testing::UndoTest;
using testing::WriteFile;

TEST_F(UndoTest, TakesBackRenamesCopiesAndMovesNewestFirst) {
  Put(Src("KORJUL04.QWK"), "kor");
  Put(Dst("ABJUL04.QWK"), "ab");  // the copy
  Put(Src("ABJUL04.QWK"), "ab");
  Put(Dst("ZJUL04.QWK"), "z");  // moved
  chmod(Dst("ZJUL04.QWK").c_str(), 0444);
  Journal({
      "rename " + Src("KORVELIN.QWK") + " " + Src("KORJUL04.QWK") + " " +
          Id(Src("KORJUL04.QWK")),
      "rename " + Src("AB.QWK") + " " + Src("ABJUL04.QWK") + " " +
          Id(Src("ABJUL04.QWK")),
      "copy " + Src("ABJUL04.QWK") + " " + Dst("ABJUL04.QWK") + " " +
          Facts(Dst("ABJUL04.QWK")),
      "rename " + Src("Z.QWK") + " " + Src("ZJUL04.QWK") + " " +
          Id(Dst("ZJUL04.QWK")),
      "move " + Src("ZJUL04.QWK") + " " + Dst("ZJUL04.QWK") + " " +
          Facts(Dst("ZJUL04.QWK")),
  });
  std::string stamp_before = Facts(Dst("ZJUL04.QWK"));

  EXPECT_EQ(Undo(), UndoEnd::kTakenBack);
  EXPECT_TRUE(console_.lines.empty());
  EXPECT_TRUE(preview_.empty());
  EXPECT_EQ(ListDir(src_),
            (std::vector<std::string>{"AB.QWK", "KORVELIN.QWK", "Z.QWK"}));
  EXPECT_TRUE(ListDir(dst_).empty());
  EXPECT_EQ(ReadFile(Src("Z.QWK")), "z");
  EXPECT_EQ(Facts(Src("Z.QWK")), stamp_before);
  EXPECT_EQ(Mode(Src("Z.QWK")), std::to_string(0444));
  EXPECT_EQ(ReadFile(journal_), kOlder);  // the run before is next

  EXPECT_EQ(Undo(), UndoEnd::kNotAll);  // its OLD/ folder does not exist
  EXPECT_EQ(ReadFile(journal_), "");
  EXPECT_EQ(Undo(), UndoEnd::kNotAll);
  EXPECT_EQ(console_.lines.back(),
            "The journal " + journal_ + " holds no run to take back");
}

TEST_F(UndoTest, ATakenOldNameIsLeftWithItsEarlierStepsAndStaysInTheJournal) {
  Put(Src("KORVELIN.QWK"), "someone else's");  // took the old name meanwhile
  Put(Src("KORJUL04.QWK"), "kor");
  Put(Src("ZJUL04.QWK"), "new file");  // took the name the move left
  Put(Dst("ZJUL04.QWK"), "z");
  Put(Src("ABJUL04.QWK"), "ab");
  const std::vector<std::string> lines = {
      "rename " + Src("AB.QWK") + " " + Src("ABJUL04.QWK") + " " +
          Id(Src("ABJUL04.QWK")),
      "rename " + Src("KORVELIN.QWK") + " " + Src("KORJUL04.QWK") + " " +
          Id(Src("KORJUL04.QWK")),
      "rename " + Src("Z.QWK") + " " + Src("ZJUL04.QWK") + " " +
          Id(Dst("ZJUL04.QWK")),
      "move " + Src("ZJUL04.QWK") + " " + Dst("ZJUL04.QWK") + " " +
          Facts(Dst("ZJUL04.QWK")),
  };
  Journal(lines);

  EXPECT_EQ(Undo(), UndoEnd::kNotAll);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{
                Dst("ZJUL04.QWK") + " -> " + Src("ZJUL04.QWK") + ": " +
                    Src("ZJUL04.QWK") + " is taken, left as it is",
                Src("ZJUL04.QWK") + " -> " + Src("Z.QWK") +
                    ": left, as a later step of this file was not taken back",
                Src("KORJUL04.QWK") + " -> " + Src("KORVELIN.QWK") + ": " +
                    Src("KORVELIN.QWK") + " is taken, left as it is",
            }));
  EXPECT_EQ(ReadFile(Src("KORVELIN.QWK")), "someone else's");
  EXPECT_EQ(ReadFile(Src("KORJUL04.QWK")), "kor");
  EXPECT_EQ(ReadFile(Src("ZJUL04.QWK")), "new file");
  EXPECT_EQ(ReadFile(Dst("ZJUL04.QWK")), "z");
  EXPECT_EQ(ReadFile(Src("AB.QWK")), "ab");  // the free one went back
  EXPECT_EQ(ReadFile(journal_), std::string(kOlder) + Header() + lines[1] +
                                    "\n" + lines[2] + "\n" + lines[3] + "\n");

  // Once the names are free, a second undo finishes the run.
  ASSERT_EQ(unlink(Src("KORVELIN.QWK").c_str()), 0);
  ASSERT_EQ(unlink(Src("ZJUL04.QWK").c_str()), 0);
  console_.lines.clear();
  EXPECT_EQ(Undo(), UndoEnd::kTakenBack) << console_.lines.front();
  EXPECT_EQ(ListDir(src_),
            (std::vector<std::string>{"AB.QWK", "KORVELIN.QWK", "Z.QWK"}));
  EXPECT_EQ(ReadFile(journal_), kOlder);
}

TEST_F(UndoTest, ChangedCopiesStayAndDeletedFilesAreReported) {
  Put(Dst("AJUL04.QWK"), "a");
  std::string facts = Facts(Dst("AJUL04.QWK"));
  Put(Dst("AJUL04.QWK"), "changed");
  Put(Dst("GONE.QWK"), "x");
  std::string gone_facts = Facts(Dst("GONE.QWK"));
  ASSERT_EQ(unlink(Dst("GONE.QWK").c_str()), 0);
  const std::string changed_copy =
      "copy " + Src("AJUL04.QWK") + " " + Dst("AJUL04.QWK") + " " + facts;
  Journal({
      "delete " + Src("AJUL04.QWK") + " 3 709563600.000000000",
      changed_copy,
      "copy " + Src("B.QWK") + " " + Dst("GONE.QWK") + " " + gone_facts,
  });
  EXPECT_EQ(Undo(), UndoEnd::kNotAll);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{
                Dst("AJUL04.QWK") + ": not the copy the run made of " +
                    Src("AJUL04.QWK") + ", left as it is",
                Src("AJUL04.QWK") + ": deleted by the run as a file in the "
                                    "way, cannot come back",
            }));
  EXPECT_EQ(ReadFile(Dst("AJUL04.QWK")), "changed");
  // The changed copy stays to be looked at; the rest is done with.
  EXPECT_EQ(ReadFile(journal_), kOlder + Header() + changed_copy + "\n");
}

// A rename line records what a reuse of the inode number cannot fake: the
// file under the new name with the recorded inode but other facts (written
// anew in place, as a new file on a freed inode) is a stranger, and stays.
TEST_F(UndoTest, AFileOfOtherFactsUnderTheRecordedInodeIsAStranger) {
  Put(Src("KORJUL04.QWK"), "kor");
  const std::string line = "rename " + Src("KORVELIN.QWK") + " " +
                           Src("KORJUL04.QWK") + " " +
                           RenameFacts(Src("KORJUL04.QWK"));
  Journal({line});
  WriteFile(Src("KORJUL04.QWK"), "stranger");  // the same inode
  EXPECT_EQ(Undo(), UndoEnd::kNotAll);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{
                Src("KORJUL04.QWK") + " -> " + Src("KORVELIN.QWK") + ": " +
                Src("KORJUL04.QWK") + " is not the file the run put there, " +
                Src("KORVELIN.QWK") + " is left as it is"}));
  EXPECT_EQ(ListDir(src_), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(Src("KORJUL04.QWK")), "stranger");
  EXPECT_EQ(ReadFile(journal_), kOlder + Header() + line + "\n");
}

// A killed run leaves the line of a change it never made: the old name
// still holds the file the line names (and the new name maybe another
// run's file). Nothing to take back, and nothing is touched.
TEST_F(UndoTest, ALineOfAChangeNeverMadeIsNothingToUndo) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // name in SRC/ or DST/ and contents
    // The lines: {kind, from, to ("" for a delete), the file whose facts
    // the line records}.
    std::vector<std::vector<std::string>> lines;
  };
  const std::vector<Case> cases = {
      {"a rename whose new name another run took",
       {"SRC/KORVELIN.QWK", "SRC/KORJUL04.QWK"},
       {{"rename", "SRC/KORVELIN.QWK", "SRC/KORJUL04.QWK",
         "SRC/KORVELIN.QWK"}}},
      {"a rename and a move, neither made",
       {"SRC/KORVELIN.QWK"},
       {{"rename", "SRC/KORVELIN.QWK", "SRC/KORJUL04.QWK", "SRC/KORVELIN.QWK"},
        {"move", "SRC/KORJUL04.QWK", "DST/KORJUL04.QWK", "SRC/KORVELIN.QWK"}}},
      {"a move not made whose target another run took",
       {"SRC/KORJUL04.QWK", "DST/KORJUL04.QWK"},
       {{"move", "SRC/KORJUL04.QWK", "DST/KORJUL04.QWK", "SRC/KORJUL04.QWK"}}},
      {"a deletion not made",
       {"SRC/KORJUL04.QWK"},
       {{"delete", "SRC/KORJUL04.QWK", "", "SRC/KORJUL04.QWK"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& dir : {src_, dst_}) testing::EmptyDir(dir);
    for (const std::string& f : c.files) Put(root_ / f, f);
    std::vector<std::string> lines;
    for (const auto& l : c.lines) {
      const std::string facts = Facts(root_ / l[3]);  // size time dev ino
      std::string line = l[0] + " " + (root_ / l[1]);
      if (l[0] == "delete") {
        line += " " + facts.substr(0, facts.rfind(' ', facts.rfind(' ') - 1));
      } else {
        line += " " + (root_ / l[2]) + " " +
                (l[0] == "rename" ? RenameFacts(root_ / l[3]) : facts);
      }
      lines.push_back(line);
    }
    Journal(lines);
    const std::vector<std::string> src = ListDir(src_);
    const std::vector<std::string> dst = ListDir(dst_);
    console_.lines.clear();
    EXPECT_EQ(Undo(), UndoEnd::kTakenBack)
        << (console_.lines.empty() ? "" : console_.lines[0]);
    EXPECT_TRUE(console_.lines.empty());
    EXPECT_EQ(ListDir(src_), src);
    EXPECT_EQ(ListDir(dst_), dst);
    for (const std::string& f : c.files) EXPECT_EQ(ReadFile(root_ / f), f);
    EXPECT_EQ(ReadFile(journal_), kOlder);
  }
}

// A move across file systems killed part-way leaves the packet under its
// private name ".NAME.<inode>.daytag" in the source (its first change), and
// maybe a whole copy under that name in the target, or under its name: the
// undo takes it back from there, and the copy goes.
TEST_F(UndoTest, AKilledMoveIsTakenBackFromItsPrivateNames) {
  struct Case {
    const char* what;
    bool move_line;    // the move line was written (the copy stood)
    const char* copy;  // where the copy is in DST/ ("": none)
  };
  const Case cases[] = {
      {"killed after the first change", false, ""},
      {"killed before the copy took its name", true, "private"},
      {"killed before the source went", true, "KORJUL04.QWK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& d : {src_, dst_}) testing::EmptyDir(d);
    Put(Src("KORVELIN.QWK"), "kor");
    struct stat st;
    ASSERT_EQ(stat(Src("KORVELIN.QWK").c_str(), &st), 0);
    const std::string priv =
        ".KORJUL04.QWK." + std::to_string(st.st_ino) + ".daytag";
    ASSERT_EQ(rename(Src("KORVELIN.QWK").c_str(), Src(priv).c_str()), 0);
    std::vector<std::string> lines = {"rename " + Src("KORVELIN.QWK") + " " +
                                      Src("KORJUL04.QWK") + " " +
                                      RenameFacts(Src(priv))};
    if (c.move_line) {
      const std::string copy =
          Dst(std::string(c.copy) == "private" ? priv : c.copy);
      Put(copy, "kor");
      lines.push_back("move " + Src("KORJUL04.QWK") + " " +
                      Dst("KORJUL04.QWK") + " " + Facts(copy));
    }
    Journal(lines);
    console_.lines.clear();
    EXPECT_EQ(Undo(), UndoEnd::kTakenBack)
        << (console_.lines.empty() ? "" : console_.lines[0]);
    EXPECT_EQ(ListDir(src_), std::vector<std::string>{"KORVELIN.QWK"});
    EXPECT_EQ(ReadFile(Src("KORVELIN.QWK")), "kor");
    EXPECT_TRUE(ListDir(dst_).empty());
    EXPECT_EQ(ReadFile(journal_), kOlder);
  }
}

// The folders are opened before the first step and every step acts in
// them: SRC/ swapped for a link to another folder once the undo has begun
// leads no step there. The files come back into the folder that was
// opened, and the other one stays as it was.
TEST_F(UndoTest, AFolderSwappedForALinkDuringTheUndoLeadsNoStepElsewhere) {
  Put(Src("KORJUL04.QWK"), "kor");
  Put(Dst("ZJUL04.QWK"), "z");
  Journal({
      "rename " + Src("KORVELIN.QWK") + " " + Src("KORJUL04.QWK") + " " +
          RenameFacts(Src("KORJUL04.QWK")),
      "rename " + Src("Z.QWK") + " " + Src("ZJUL04.QWK") + " " +
          RenameFacts(Dst("ZJUL04.QWK")),
      "move " + Src("ZJUL04.QWK") + " " + Dst("ZJUL04.QWK") + " " +
          Facts(Dst("ZJUL04.QWK")),
  });
  const std::string other = root_ / "OTHER/";
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  for (const char* n : {"KORJUL04.QWK", "ZJUL04.QWK"}) Put(other + n, "other");
  const std::vector<std::string> others = ListDir(other);
  const std::string opened = root_ / "SRC.OPENED";
  testing::FaultEnv env;
  bool swapped = false;
  env.before_call = [&](const testing::Call& call) {
    if (swapped || call.op != testing::Op::kRename) return;
    swapped = true;
    const std::string src = src_.substr(0, src_.size() - 1);
    ASSERT_EQ(rename(src.c_str(), opened.c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), src.c_str()), 0);
  };
  EXPECT_EQ(Undo(env), UndoEnd::kTakenBack)
      << (console_.lines.empty() ? "" : console_.lines[0]);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(ListDir(other), others);
  for (const std::string& n : others) EXPECT_EQ(ReadFile(other + n), "other");
  EXPECT_EQ(ListDir(opened),
            (std::vector<std::string>{"KORVELIN.QWK", "Z.QWK"}));
  EXPECT_TRUE(ListDir(dst_).empty());
  unlink(src_.substr(0, src_.size() - 1).c_str());
}

TEST_F(UndoTest, AFileNoLongerThereGivesUpItsStepsAndAnUnchangedCopyGoes) {
  Put(Dst("AJUL04.QWK"), "a");
  chmod(Dst("AJUL04.QWK").c_str(), 0444);  // a copy of a read-only file
  Journal({
      "rename " + Src("A.QWK") + " " + Src("AJUL04.QWK") + " 1 2",
      "copy " + Src("AJUL04.QWK") + " " + Dst("AJUL04.QWK") + " " +
          Facts(Dst("AJUL04.QWK")),
  });
  EXPECT_EQ(Undo(), UndoEnd::kNotAll);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{Src("AJUL04.QWK") + " -> " +
                                      Src("A.QWK") + ": " + Src("AJUL04.QWK") +
                                      " is no longer there"}));
  EXPECT_FALSE(PathExists(Dst("AJUL04.QWK")));
  EXPECT_EQ(ReadFile(journal_), kOlder);
}

TEST_F(UndoTest, AMoveBackAcrossFileSystemsCopiesThenDeletesAndTrimsAsItGoes) {
  Put(Dst("ZJUL04.QWK"), "zzz");
  chmod(Dst("ZJUL04.QWK").c_str(), 0440);
  Put(Src("YJUL04.QWK"), "y");
  std::string facts = Facts(Dst("ZJUL04.QWK"));
  Journal({
      "rename " + Src("Y.QWK") + " " + Src("YJUL04.QWK") + " " +
          Id(Src("YJUL04.QWK")),
      "rename " + Src("Z.QWK") + " " + Src("ZJUL04.QWK") + " 1 2",
      "move " + Src("ZJUL04.QWK") + " " + Dst("ZJUL04.QWK") + " " + facts,
  });
  // The move back's rename crosses a file system; the journal is read at
  // every rename, to see it shrink as the steps are taken back.
  testing::FaultEnv env;
  std::vector<std::size_t> journal_lines;
  bool crossed = false;
  env.before_call = [&](const testing::Call& call) {
    if (call.op != testing::Op::kRename) return;
    journal_lines.push_back(Lines(ReadFile(journal_)).size());
    if (call.path == Src("ZJUL04.QWK") && !crossed) {
      crossed = true;
      env.FailNth(testing::Op::kRename, 1, kDosNotSameDevice);
    }
  };
  EXPECT_EQ(Undo(env), UndoEnd::kTakenBack);
  EXPECT_EQ(ListDir(src_), (std::vector<std::string>{"Y.QWK", "Z.QWK"}));
  EXPECT_TRUE(ListDir(dst_).empty());
  EXPECT_EQ(ReadFile(Src("Z.QWK")), "zzz");
  // The copy back is another inode with the moved file's size and time.
  EXPECT_EQ(
      Facts(Src("Z.QWK")).substr(0, facts.rfind(' ', facts.rfind(' ') - 1)),
      facts.substr(0, facts.rfind(' ', facts.rfind(' ') - 1)));
  EXPECT_EQ(Mode(Src("Z.QWK")), std::to_string(0440));
  // 2 + 3 lines at the move back's rename, its copy's rename from the
  // private name and the rename of Z back; the move goes with the rename
  // before it, then the rename of Y.
  EXPECT_EQ(journal_lines, (std::vector<std::size_t>{6, 6, 6, 4}));
  EXPECT_EQ(ReadFile(journal_), kOlder);
}

TEST_F(UndoTest, AMovedFileReplacedDuringTheCopyBackStaysAndSoDoesTheNewOne) {
  Put(Dst("ZJUL04.QWK"), "zzz");
  std::string facts = Facts(Dst("ZJUL04.QWK"));
  Journal(
      {"move " + Src("ZJUL04.QWK") + " " + Dst("ZJUL04.QWK") + " " + facts});
  testing::FaultEnv env;
  bool replaced = false;
  env.before_call = [&](const testing::Call& call) {
    if (call.op == testing::Op::kRename) {
      env.FailNth(testing::Op::kRename, 1, kDosNotSameDevice);
    }
    // Once the copy is on disk, another file takes the moved file's name.
    if (call.op == testing::Op::kSyncFolder && !replaced) {
      replaced = true;
      ASSERT_EQ(rename(Dst("ZJUL04.QWK").c_str(), Dst("MOVED").c_str()), 0);
      WriteFile(Dst("ZJUL04.QWK"), "new");
    }
  };
  EXPECT_EQ(Undo(env), UndoEnd::kNotAll);
  EXPECT_EQ(console_.lines,
            std::vector<std::string>{
                Dst("ZJUL04.QWK") + " -> " + Src("ZJUL04.QWK") + ": " +
                Dst("ZJUL04.QWK") + " changed during the undo, left as it is"});
  EXPECT_TRUE(ListDir(src_).empty());
  EXPECT_EQ(ReadFile(Dst("ZJUL04.QWK")), "new");
  EXPECT_EQ(ReadFile(Dst("MOVED")), "zzz");
}

// An undo killed before any one of its calls, then run again: the rerun
// ends with everything back, whatever the kill cut off (a copy back under
// its private name, a step done but still in the journal).
TEST_F(UndoTest, AnUndoKilledAtAnyStepIsFinishedByTheNextOne) {
  // A move across file systems (the host says so), a copy, a rename.
  auto prepare = [this] {
    for (const std::string& d : {src_, dst_}) testing::EmptyDir(d);
    Put(Dst("AJUL04.QWK"), "moved");
    Put(Src("BJUL04.QWK"), "copied");
    Put(Dst("BJUL04.QWK"), "copied");
    Put(Src("CJUL04.QWK"), "renamed");
    Journal({
        "rename " + Src("A.QWK") + " " + Src("AJUL04.QWK") + " 1 2",
        "move " + Src("AJUL04.QWK") + " " + Dst("AJUL04.QWK") + " " +
            Facts(Dst("AJUL04.QWK")),
        "rename " + Src("B.QWK") + " " + Src("BJUL04.QWK") + " " +
            Id(Src("BJUL04.QWK")),
        "copy " + Src("BJUL04.QWK") + " " + Dst("BJUL04.QWK") + " " +
            Facts(Dst("BJUL04.QWK")),
        "rename " + Src("C.QWK") + " " + Src("CJUL04.QWK") + " " +
            Id(Src("CJUL04.QWK")),
    });
  };
  // The moved file's rename back crosses a file system.
  auto arm = [this](testing::FaultEnv& env, int kill_at) {
    env.before_call = [this, &env, kill_at](const testing::Call& call) {
      if (call.op == testing::Op::kRename && call.path == Src("AJUL04.QWK") &&
          !crossed_) {
        crossed_ = true;
        env.FailNth(testing::Op::kRename, 1, kDosNotSameDevice);
      }
      if (++calls_ == kill_at) _exit(9);
    };
  };
  auto undo = [&](int kill_at) {
    testing::FaultEnv env;
    calls_ = 0;
    crossed_ = false;
    arm(env, kill_at);
    return Undo(env);
  };
  prepare();
  ASSERT_EQ(undo(-1), UndoEnd::kTakenBack) << console_.lines.front();
  const int calls = calls_;
  const std::vector<std::string> back = {"A.QWK", "B.QWK", "C.QWK"};
  ASSERT_EQ(ListDir(src_), back);
  int hidden = 0;  // kills that left a copy back under its private name
  for (int kill_at = 1; kill_at <= calls; ++kill_at) {
    SCOPED_TRACE("killed before call " + std::to_string(kill_at));
    prepare();
    pid_t pid = fork();
    if (pid == 0) {
      undo(kill_at);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    for (const std::string& n : ListDir(src_)) {
      hidden += n.find(".daytag-undo") != std::string::npos;
    }
    console_.lines.clear();
    EXPECT_EQ(undo(-1), UndoEnd::kTakenBack)
        << (console_.lines.empty() ? "" : console_.lines.front());
    EXPECT_EQ(ListDir(src_), back);
    EXPECT_TRUE(ListDir(dst_).empty());
    EXPECT_EQ(ReadFile(Src("A.QWK")), "moved");
    EXPECT_EQ(ReadFile(journal_), kOlder);
  }
  EXPECT_GT(calls, 20);  // the walk went over the whole undo
  EXPECT_GT(hidden, 0);
}

}  // namespace
}  // namespace daytag
