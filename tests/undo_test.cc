// Taking back a run from its journal, over real scratch directories; a host
// double stands in for a move back across file systems and watches the
// journal shrink step by step.
#include "daytag/undo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "daytag/journal.h"
#include "daytag/preview_env.h"
#include "host/console.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::Lines;
using testing::ListDir;
using testing::PathExists;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// The size and time fields a journal line gives path.
std::string Facts(const std::string& path) {
  Change c{ChangeKind::kDelete, "x", "", 0, {}};
  EXPECT_EQ(ReadChangeFacts(*DosEnv::Default(), path, &c), kDosOk) << path;
  return FormatChange(c).substr(std::string("delete x ").size());
}

std::string Mode(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  return std::to_string(st.st_mode & 0777);
}

// SRC/ and DST/ in a scratch root; the journal J beside them.
class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(src_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dst_.c_str(), 0755), 0);
  }

  std::string Src(const std::string& n) const { return src_ + n; }
  std::string Dst(const std::string& n) const { return dst_ + n; }

  // A file as a run left it, with a fixed stamp.
  void Put(const std::string& path, const std::string& contents) {
    WriteFile(path, contents);
    SetLocalMtime(path, 1992, 7, 4);
  }

  // The journal: an older block, then the run's block with these lines.
  void Journal(const std::vector<std::string>& lines) {
    std::string text = kOlder;
    text += "run 2026-12-22T10:00:00+0000 daytag SRC/*.QWK\n";
    for (const std::string& l : lines) text += l + "\n";
    WriteFile(journal_, text);
  }

  int Undo(DosEnv& env, bool dry_run = false) {
    UndoOutput out;
    out.console = &console_;
    out.preview = [this](std::string_view l) { preview_.emplace_back(l); };
    return UndoLastRun(env, journal_, dry_run, out);
  }
  int Undo(bool dry_run = false) { return Undo(*DosEnv::Default(), dry_run); }

  static constexpr const char* kOlder =
      "run 2026-12-21T10:00:00+0000 daytag OLD/*.QWK\n"
      "rename OLD/A.QWK OLD/ADEC21.QWK\n";

  TempDir root_;
  std::string src_ = root_ / "SRC/";
  std::string dst_ = root_ / "DST/";
  std::string journal_ = root_ / "J";
  RecordingConsole console_;
  std::vector<std::string> preview_;
};

TEST_F(UndoTest, TakesBackRenamesCopiesAndMovesNewestFirst) {
  Put(Src("KORJUL04.QWK"), "kor");
  Put(Dst("ABJUL04.QWK"), "ab");  // the copy
  Put(Src("ABJUL04.QWK"), "ab");
  Put(Dst("ZJUL04.QWK"), "z");  // moved
  chmod(Dst("ZJUL04.QWK").c_str(), 0444);
  Journal({
      "rename " + Src("KORVELIN.QWK") + " " + Src("KORJUL04.QWK"),
      "rename " + Src("AB.QWK") + " " + Src("ABJUL04.QWK"),
      "copy " + Src("ABJUL04.QWK") + " " + Dst("ABJUL04.QWK") + " " +
          Facts(Dst("ABJUL04.QWK")),
      "rename " + Src("Z.QWK") + " " + Src("ZJUL04.QWK"),
      "move " + Src("ZJUL04.QWK") + " " + Dst("ZJUL04.QWK") + " " +
          Facts(Dst("ZJUL04.QWK")),
  });
  std::string stamp_before = Facts(Dst("ZJUL04.QWK"));

  EXPECT_EQ(Undo(), 0);
  EXPECT_TRUE(console_.lines.empty());
  EXPECT_TRUE(preview_.empty());
  EXPECT_EQ(ListDir(src_),
            (std::vector<std::string>{"AB.QWK", "KORVELIN.QWK", "Z.QWK"}));
  EXPECT_TRUE(ListDir(dst_).empty());
  EXPECT_EQ(ReadFile(Src("Z.QWK")), "z");
  EXPECT_EQ(Facts(Src("Z.QWK")), stamp_before);
  EXPECT_EQ(Mode(Src("Z.QWK")), std::to_string(0444));
  EXPECT_EQ(ReadFile(journal_), kOlder);  // the run before is next

  EXPECT_EQ(Undo(), 1);  // its OLD/ folder does not exist
  EXPECT_EQ(ReadFile(journal_), "");
  EXPECT_EQ(Undo(), 1);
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
      "rename " + Src("AB.QWK") + " " + Src("ABJUL04.QWK"),
      "rename " + Src("KORVELIN.QWK") + " " + Src("KORJUL04.QWK"),
      "rename " + Src("Z.QWK") + " " + Src("ZJUL04.QWK"),
      "move " + Src("ZJUL04.QWK") + " " + Dst("ZJUL04.QWK") + " " +
          Facts(Dst("ZJUL04.QWK")),
  };
  Journal(lines);

  EXPECT_EQ(Undo(), 1);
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
  EXPECT_EQ(ReadFile(journal_),
            std::string(kOlder) +
                "run 2026-12-22T10:00:00+0000 daytag SRC/*.QWK\n" + lines[1] +
                "\n" + lines[2] + "\n" + lines[3] + "\n");

  // Once the names are free, a second undo finishes the run.
  ASSERT_EQ(unlink(Src("KORVELIN.QWK").c_str()), 0);
  ASSERT_EQ(unlink(Src("ZJUL04.QWK").c_str()), 0);
  console_.lines.clear();
  EXPECT_EQ(Undo(), 0) << console_.lines.front();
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
  Journal({
      "delete " + Src("AJUL04.QWK") + " 3 709563600.000000000",
      "copy " + Src("AJUL04.QWK") + " " + Dst("AJUL04.QWK") + " " + facts,
      "copy " + Src("B.QWK") + " " + Dst("GONE.QWK") + " " + gone_facts,
  });
  EXPECT_EQ(Undo(), 1);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{
                Dst("AJUL04.QWK") +
                    ": the copy was changed since the run, left as it is",
                Src("AJUL04.QWK") + ": deleted by the run as a file in the "
                                    "way, cannot come back",
            }));
  EXPECT_EQ(ReadFile(Dst("AJUL04.QWK")), "changed");
  EXPECT_EQ(ReadFile(journal_), kOlder);  // nothing left to try again
}

TEST_F(UndoTest, AFileNoLongerThereGivesUpItsStepsAndAnUnchangedCopyGoes) {
  Put(Dst("AJUL04.QWK"), "a");
  chmod(Dst("AJUL04.QWK").c_str(), 0444);  // a copy of a read-only file
  Journal({
      "rename " + Src("A.QWK") + " " + Src("AJUL04.QWK"),
      "copy " + Src("AJUL04.QWK") + " " + Dst("AJUL04.QWK") + " " +
          Facts(Dst("AJUL04.QWK")),
  });
  EXPECT_EQ(Undo(), 1);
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
      "rename " + Src("Y.QWK") + " " + Src("YJUL04.QWK"),
      "rename " + Src("Z.QWK") + " " + Src("ZJUL04.QWK"),
      "move " + Src("ZJUL04.QWK") + " " + Dst("ZJUL04.QWK") + " " + facts,
  });
  // The move back's rename crosses a file system; the journal is read at
  // every rename, to see it shrink as the steps are taken back.
  testing::FaultEnv env;
  std::vector<std::size_t> journal_lines;
  env.before_call = [&](const testing::Call& call) {
    if (call.op != testing::Op::kRename) return;
    journal_lines.push_back(Lines(ReadFile(journal_)).size());
    if (call.path == Src("ZJUL04.QWK")) {
      env.FailNth(testing::Op::kRename, 1, kDosNotSameDevice);
    }
  };
  EXPECT_EQ(Undo(env), 0);
  EXPECT_EQ(ListDir(src_), (std::vector<std::string>{"Y.QWK", "Z.QWK"}));
  EXPECT_TRUE(ListDir(dst_).empty());
  EXPECT_EQ(ReadFile(Src("Z.QWK")), "zzz");
  EXPECT_EQ(Facts(Src("Z.QWK")), facts);
  EXPECT_EQ(Mode(Src("Z.QWK")), std::to_string(0440));
  // 2 + 3 lines at the first rename (the move back), then one fewer each.
  EXPECT_EQ(journal_lines, (std::vector<std::size_t>{6, 5, 4}));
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
    if (call.op == testing::Op::kSyncEntry && !replaced) {
      replaced = true;
      ASSERT_EQ(rename(Dst("ZJUL04.QWK").c_str(), Dst("MOVED").c_str()), 0);
      WriteFile(Dst("ZJUL04.QWK"), "new");
    }
  };
  EXPECT_EQ(Undo(env), 1);
  EXPECT_EQ(console_.lines,
            std::vector<std::string>{
                Dst("ZJUL04.QWK") + " -> " + Src("ZJUL04.QWK") + ": " +
                Dst("ZJUL04.QWK") + " changed during the undo, left as it is"});
  EXPECT_TRUE(ListDir(src_).empty());
  EXPECT_EQ(ReadFile(Dst("ZJUL04.QWK")), "new");
  EXPECT_EQ(ReadFile(Dst("MOVED")), "zzz");
}

TEST_F(UndoTest, ADryRunShowsEveryStepAndChangesNothing) {
  Put(Src("KORVELIN.QWK"), "taken");
  Put(Src("KORJUL04.QWK"), "kor");
  Put(Src("ABJUL04.QWK"), "ab");
  Put(Dst("ABJUL04.QWK"), "ab");
  Journal({
      "rename " + Src("KORVELIN.QWK") + " " + Src("KORJUL04.QWK"),
      "rename " + Src("AB.QWK") + " " + Src("ABJUL04.QWK"),
      "move " + Src("ABJUL04.QWK") + " " + Dst("ABJUL04.QWK") + " " +
          Facts(Dst("ABJUL04.QWK")),
  });
  ASSERT_EQ(unlink(Src("ABJUL04.QWK").c_str()), 0);
  std::string journal_before = ReadFile(journal_);
  std::vector<std::string> src_before = ListDir(src_);

  PreviewEnv preview(DosEnv::Default());
  EXPECT_EQ(Undo(preview, /*dry_run=*/true), 0);
  EXPECT_EQ(ListDir(src_), src_before);
  EXPECT_EQ(ListDir(dst_), std::vector<std::string>{"ABJUL04.QWK"});
  EXPECT_TRUE(console_.lines.empty());
  EXPECT_EQ(preview_,
            (std::vector<std::string>{
                Dst("ABJUL04.QWK") + " -> " + Src("ABJUL04.QWK"),
                Src("ABJUL04.QWK") + " -> " + Src("AB.QWK"),
                Src("KORJUL04.QWK") + " -> " + Src("KORVELIN.QWK") + ": " +
                    Src("KORVELIN.QWK") + " is taken, left as it is",
            }));
  EXPECT_EQ(ReadFile(journal_), journal_before);
}

TEST_F(UndoTest, AJournalThatCannotBeUsedChangesNothing) {
  struct Case {
    std::string text;  // "" with no file: missing
    bool exists;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"", false,
       "Unable to read the journal " + journal_ +
           " (error 2). Terminating program..."},
      {"", true, "The journal " + journal_ + " holds no run to take back"},
      {"run t daytag\nrename " + Src("A") + "\n", true,
       "The journal " + journal_ +
           " is damaged at line 2. Terminating program..."},
  };
  Put(Src("B"), "b");
  for (const Case& c : cases) {
    unlink(journal_.c_str());
    if (c.exists)
      WriteFile(journal_,
                c.text + "rename " + Src("A") + " " + Src("B") + "\n");
    if (c.exists && c.text.empty()) WriteFile(journal_, "");
    console_.lines.clear();
    EXPECT_EQ(Undo(), 1);
    EXPECT_EQ(console_.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(ListDir(src_), std::vector<std::string>{"B"});
  }
}

}  // namespace
}  // namespace daytag
