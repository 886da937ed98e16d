// The built daytag previewing a run, running it with a journal and taking it
// back, in real scratch trees: what the preview names, what the run does,
// and that the undo brings back names, contents and stamps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::kBannerText;
using testing::LetterName;
using testing::Lines;
using testing::ListDir;
using testing::PathExists;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RenameFacts;
using testing::RunIn;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// Every file below a directory: relative path -> contents, mode and exact
// modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& sub :
       {std::string("mail/"), std::string("packets/")}) {
    for (const std::string& name : ListDir(dir + sub)) {
      struct stat st;
      std::string path = dir + sub + name;
      stat(path.c_str(), &st);
      files[sub + name] = ReadFile(path) + " mode " +
                          std::to_string(st.st_mode & 07777) + " mtime " +
                          std::to_string(st.st_mtim.tv_sec) + "." +
                          std::to_string(st.st_mtim.tv_nsec);
    }
  }
  return files;
}

class UndoE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((root_ / "mail").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ / "packets").c_str(), 0755), 0);
  }

  // A file of mail/ stamped on the given day of July 1992 (year 1979: no
  // valid DOS date).
  void Mail(const std::string& name, int day = 4, int year = 1992) {
    WriteFile(root_ / ("mail/" + name), name + " data");
    SetLocalMtime(root_ / ("mail/" + name), year, 7, day, 12, 0, 1);
  }

  // A path below the root as the journal writes it: absolute, links
  // resolved.
  std::string Abs(const std::string& rel) const {
    char* real = realpath(root_.path().c_str(), nullptr);
    std::string path = std::string(real) + "/" + rel;
    free(real);
    return path;
  }

  ProcessResult Daytag(const std::vector<std::string>& args) {
    return RunIn(root_.path(), DAYTAG_BIN, args);
  }

  TempDir root_;
};

// A clash between two files of the run, an already-named file, an invalid
// stamp, a move: previewed, run with a journal, previewed back, undone.
TEST_F(UndoE2eTest, PreviewRunAndUndoOfAMoveWithAClash) {
  Mail("KORALLE.QWK");
  Mail("KORVELIN.QWK");
  Mail("ZZZJUL04.QWK");
  Mail("BAD.QWK", 4, 1979);
  const auto before = Snapshot(root_.path());
  const std::vector<std::string> run = {"mail/*.QWK", "/M=packets",
                                        "--journal=J"};

  // The long options stand anywhere; --dry-run changes nothing, and ends
  // as the run will (1: a file fails).
  ProcessResult preview =
      Daytag({"--dry-run", "mail/*.QWK", "/M=packets", "--journal=J"});
  EXPECT_EQ(preview.exit_status, 1);
  EXPECT_EQ(preview.out,
            "mail/BAD.QWK -> mail/BAD.QWK: File date stamp is not a valid "
            "date, file not renamed\n"
            "mail/KORALLE.QWK -> mail/KORJUL04.QWK, moved to "
            "packets/KORJUL04.QWK\n"
            "mail/KORVELIN.QWK -> mail/KORJUL04.QW1, moved to "
            "packets/KORJUL04.QW1\n"
            "mail/ZZZJUL04.QWK -> mail/ZZZJUL04.QWK\n");
  EXPECT_EQ(preview.err.substr(0, std::string(kBannerText).size()),
            kBannerText);
  EXPECT_EQ(Snapshot(root_.path()), before);
  EXPECT_FALSE(PathExists(root_ / "J"));

  ProcessResult real = Daytag(run);
  EXPECT_EQ(real.out, "");
  EXPECT_EQ(ListDir(root_ / "mail"),
            (std::vector<std::string>{"BAD.QWK", "ZZZJUL04.QWK"}));
  EXPECT_EQ(ListDir(root_ / "packets"),
            (std::vector<std::string>{"KORJUL04.QW1", "KORJUL04.QWK"}));
  EXPECT_EQ(ReadFile(root_ / "packets/KORJUL04.QW1"), "KORVELIN.QWK data");
  std::vector<std::string> journal = Lines(ReadFile(root_ / "J"));
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(journal[0].substr(0, 4), "run ");
  EXPECT_EQ(journal[0].substr(journal[0].find(" daytag ")),
            " daytag mail/*.QWK /M=packets --journal=J");
  EXPECT_EQ(journal[0].substr(
                journal[0].find(' ', 4) + 1,
                journal[0].find(" daytag ") - journal[0].find(' ', 4) - 1),
            Abs("").substr(0, Abs("").size() - 1) + " " + Abs("mail/") + " " +
                Abs("packets/"));
  const std::string moved = Abs("mail/KORJUL04.QWK");
  struct stat st;
  ASSERT_EQ(stat((root_ / "packets/KORJUL04.QWK").c_str(), &st), 0);
  const std::string id =
      std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
  EXPECT_EQ(journal[1], "rename " + Abs("mail/KORALLE.QWK") + " " + moved +
                            " " + RenameFacts(root_ / "packets/KORJUL04.QWK"));
  EXPECT_EQ(journal[2].substr(0, journal[2].find(" 16 ") + 4),
            "move " + moved + " " + Abs("packets/KORJUL04.QWK") + " 16 ");
  EXPECT_EQ(journal[2].substr(journal[2].size() - id.size() - 1), " " + id);

  ProcessResult back_preview = Daytag({"--undo=J", "--dry-run"});
  EXPECT_EQ(back_preview.exit_status, 0);
  EXPECT_EQ(back_preview.err, kBannerText);
  EXPECT_EQ(back_preview.out,
            "packets/KORJUL04.QW1 -> mail/KORJUL04.QW1\n"
            "mail/KORJUL04.QW1 -> mail/KORVELIN.QWK\n"
            "packets/KORJUL04.QWK -> mail/KORJUL04.QWK\n"
            "mail/KORJUL04.QWK -> mail/KORALLE.QWK\n");
  EXPECT_EQ(ListDir(root_ / "mail"),
            (std::vector<std::string>{"BAD.QWK", "ZZZJUL04.QWK"}));

  ProcessResult back = Daytag({"--undo=J"});
  EXPECT_EQ(back.exit_status, 0);
  EXPECT_EQ(back.err, kBannerText);
  EXPECT_EQ(back.out, "");
  EXPECT_EQ(Snapshot(root_.path()), before);
  EXPECT_EQ(ReadFile(root_ / "J"), "");
}

// Where the real run would stop (a read-only file in the way of deletion
// mode), the preview stops too, with the same status, its last line
// telling why.
TEST_F(UndoE2eTest, APreviewStopsWhereTheRunWould) {
  std::string deleting = root_ / "daytag";
  ASSERT_TRUE(testing::CopyWithRecord(
      DAYTAG_BIN, deleting, [](DefaultsBlock& b) { b.CollisionMode = 'D'; }));
  Mail("AB.QWK");
  Mail("KORVELIN.QWK");
  Mail("KORJUL04.PKT");
  chmod((root_ / "mail/KORJUL04.PKT").c_str(), 0444);
  const auto before = Snapshot(root_.path());
  testing::ProcessOptions in_root;
  in_root.cwd = root_.path();
  ProcessResult r =
      RunProgram(deleting, {"mail/*.QWK", "/E=PKT", "--dry-run"}, in_root);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(r.out,
            "mail/AB.QWK -> mail/ABJUL04.PKT\n"
            "mail/KORVELIN.QWK -> mail/KORVELIN.QWK: Runtime error 005 at "
            "RenameFile deleting mail/KORJUL04.PKT.\n");
  EXPECT_EQ(Snapshot(root_.path()), before);
}

TEST_F(UndoE2eTest, AnOldNameTakenMeanwhileIsLeftAndTheRestGoesBack) {
  Mail("KORVELIN.QWK");
  Mail("AB.QWK");
  ASSERT_EQ(Daytag({"mail/*.QWK", "--journal=J"}).exit_status, 0);
  WriteFile(root_ / "mail/KORVELIN.QWK", "new mail");
  const auto taken = Snapshot(root_.path())["mail/KORVELIN.QWK"];

  ProcessResult back = Daytag({"--undo=J"});
  EXPECT_EQ(back.exit_status, 1);
  EXPECT_EQ(back.err, std::string(kBannerText) +
                          "mail/KORJUL04.QWK -> mail/KORVELIN.QWK: "
                          "mail/KORVELIN.QWK is taken, left as it is\n");
  EXPECT_EQ(Snapshot(root_.path())["mail/KORVELIN.QWK"], taken);
  EXPECT_EQ(
      ListDir(root_ / "mail"),
      (std::vector<std::string>{"AB.QWK", "KORJUL04.QWK", "KORVELIN.QWK"}));
  // The step left stays in the journal for another try.
  std::vector<std::string> journal = Lines(ReadFile(root_ / "J"));
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1], "rename " + Abs("mail/KORVELIN.QWK") + " " +
                            Abs("mail/KORJUL04.QWK") + " " +
                            RenameFacts(root_ / "mail/KORJUL04.QWK"));
}

// A move to another file system and its undo: both ways a copy that is on
// disk before the moved file goes; names, contents, modes and stamps back.
TEST_F(UndoE2eTest, AMoveAcrossFileSystemsComesBack) {
  struct stat here, shm;
  if (stat(root_.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no /dev/shm on another file system";
  }
  char target[] = "/dev/shm/daytag-undo-XXXXXX";
  ASSERT_NE(mkdtemp(target), nullptr);
  Mail("KORVELIN.QWK");
  Mail("AB.QWK", 5);
  chmod((root_ / "mail/AB.QWK").c_str(), 0640);
  const auto before = Snapshot(root_.path());
  ProcessResult run =
      Daytag({"mail/*.QWK", "/M=" + std::string(target), "--journal=J"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ListDir(std::string(target) + "/"),
            (std::vector<std::string>{"ABJUL05.QWK", "KORJUL04.QWK"}));
  ProcessResult back = Daytag({"--undo=J"});
  EXPECT_EQ(back.exit_status, 0) << back.err;
  EXPECT_EQ(Snapshot(root_.path()), before);
  EXPECT_TRUE(ListDir(std::string(target) + "/").empty());
  rmdir(target);
}

TEST_F(UndoE2eTest, AnUndoOfACopyRemovesItAndRenamesBack) {
  Mail("KORVELIN.QWK");
  Mail("AB.QWK", 5);
  chmod((root_ / "mail/AB.QWK").c_str(), 0444);  // and so is its copy
  const auto before = Snapshot(root_.path());
  ASSERT_EQ(Daytag({"mail/*.QWK", "/C=packets", "--journal=J"}).exit_status, 0);
  EXPECT_EQ(ListDir(root_ / "packets"),
            (std::vector<std::string>{"ABJUL05.QWK", "KORJUL04.QWK"}));
  ProcessResult back = Daytag({"--undo=J"});
  EXPECT_EQ(back.exit_status, 0) << back.err;
  EXPECT_EQ(Snapshot(root_.path()), before);
}

// The journal is never renamed by its own run, and relative paths start
// from the run's working directory wherever the undo runs.
TEST_F(UndoE2eTest, AJournalMatchedByThePatternStaysAndUndoWorksFromElsewhere) {
  Mail("KORVELIN.QWK");
  Mail("AB.TXT", 5);
  WriteFile(root_ / "mail/DAYTAG.JNL", "");
  auto before = Snapshot(root_.path());
  before.erase("mail/DAYTAG.JNL");
  ProcessResult run = Daytag({"mail/*.*", "--journal=mail/DAYTAG.JNL"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(
      ListDir(root_ / "mail"),
      (std::vector<std::string>{"ABJUL05.TXT", "DAYTAG.JNL", "KORJUL04.QWK"}));
  testing::ProcessOptions in_mail;
  in_mail.cwd = root_ / "mail";
  ProcessResult back = RunProgram(DAYTAG_BIN, {"--undo=DAYTAG.JNL"}, in_mail);
  EXPECT_EQ(back.exit_status, 0) << back.err;
  auto after = Snapshot(root_.path());
  after.erase("mail/DAYTAG.JNL");
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadFile(root_ / "mail/DAYTAG.JNL"), "");
}

// Deletion mode deletes the file in the way (journaled, and reported by the
// undo as lost) but never the run's journal.
TEST_F(UndoE2eTest, DeletionModeJournalsWhatItDeletesAndSparesTheJournal) {
  std::string deleting = root_ / "daytag";
  ASSERT_TRUE(testing::CopyWithRecord(
      DAYTAG_BIN, deleting, [](DefaultsBlock& b) { b.CollisionMode = 'D'; }));
  Mail("KORVELIN.QWK");
  Mail("AB.QWK");
  Mail("KORJUL04.PKT");                       // in the way, not found
  WriteFile(root_ / "mail/ABJUL04.PKT", "");  // the journal is in the way
  testing::ProcessOptions in_root;
  in_root.cwd = root_.path();
  ProcessResult run = RunProgram(
      deleting, {"mail/*.QWK", "/E=PKT", "--journal=mail/ABJUL04.PKT"},
      in_root);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("mail/AB.QWK: Error # 5 while trying to rename file"),
            std::string::npos)
      << run.err;
  std::vector<std::string> journal =
      Lines(ReadFile(root_ / "mail/ABJUL04.PKT"));
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[1].substr(0, journal[1].find(" 17 ") + 4),
            "delete " + Abs("mail/KORJUL04.PKT") + " 17 ");
  EXPECT_EQ(journal[2], "rename " + Abs("mail/KORVELIN.QWK") + " " +
                            Abs("mail/KORJUL04.PKT") + " " +
                            RenameFacts(root_ / "mail/KORJUL04.PKT"));
  ProcessResult back =
      RunProgram(deleting, {"--undo=mail/ABJUL04.PKT"}, in_root);
  EXPECT_EQ(back.exit_status, 1);
  EXPECT_EQ(back.err, std::string(kBannerText) +
                          "mail/KORJUL04.PKT: deleted by the run as a file in "
                          "the way, cannot come back\n");
  EXPECT_EQ(
      ListDir(root_ / "mail"),
      (std::vector<std::string>{"AB.QWK", "ABJUL04.PKT", "KORVELIN.QWK"}));
}

// A long option given wrongly changes nothing: status 2, the word named.
TEST_F(UndoE2eTest, BadLongOptionsChangeNothing) {
  Mail("KORVELIN.QWK");
  const std::string undo_alone =
      "option '--undo' goes only with --dry-run, --quiet and --verbose, not "
      "with ";
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"mail/*.QWK", "--journal"},
       "option '--journal' requires a file: --journal=FILE"},
      {{"mail/*.QWK", "--journal="},
       "option '--journal' requires a file: --journal=FILE"},
      {{"mail/*.QWK", "--journal=J", "--journal=K"},
       "option '--journal' may be given only once"},
      {{"mail/*.QWK", "--dry-run=yes"},
       "option '--dry-run' doesn't allow an argument"},
      {{"mail/*.QWK", "--undo=J"}, undo_alone + "'mail/*.QWK'"},
      {{"--undo=J", "--journal=K"}, undo_alone + "'--journal=K'"},
      {{"--undo"}, "option '--undo' requires a file: --undo=FILE"},
  };
  for (const auto& c : cases) {
    ProcessResult r = Daytag(c.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "daytag: " + c.error + "\nTry 'daytag --help'.\n")
        << c.args.back();
  }
  EXPECT_EQ(ListDir(root_ / "mail"), std::vector<std::string>{"KORVELIN.QWK"});
  // A journal that cannot be written stops the run before any change.
  ProcessResult r = Daytag({"mail/*.QWK", "--journal=none/J"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, std::string(kBannerText) +
                       "Unable to write to the journal none/J (error 3). "
                       "Terminating program...\n");
  EXPECT_EQ(ListDir(root_ / "mail"), std::vector<std::string>{"KORVELIN.QWK"});
}

// A run killed with SIGKILL part-way leaves a journal that takes back every
// change it holds; only the change in hand (a rename, or a copy under way)
// can be missing from it.
TEST_F(UndoE2eTest, AJournalOfAKilledRunIsUndoable) {
  // Names that differ in their first three letters: no numbering.
  constexpr int kFiles = 4000;
  auto name_of = [](int i) { return LetterName(i, "X.QWK"); };
  for (int i = 0; i < kFiles; ++i) Mail(name_of(i));
  std::string journal = root_ / "J";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(root_.path().c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(DAYTAG_BIN, DAYTAG_BIN, "mail/*.QWK", "/C=packets", "--journal=J",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed once it has journaled some changes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Lines(ReadFile(journal)).size() < 40 &&
         std::chrono::steady_clock::now() < deadline) {
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  std::size_t journaled = Lines(ReadFile(journal)).size();
  ASSERT_LT(journaled, 2u * kFiles);

  ProcessResult back = Daytag({"--undo=J"});
  EXPECT_EQ(back.exit_status, 0) << back.err;
  EXPECT_EQ(ReadFile(journal), "");
  // Every file is back but at most the one in hand, whose content is whole.
  std::vector<std::string> mail = ListDir(root_ / "mail");
  ASSERT_EQ(mail.size(), static_cast<std::size_t>(kFiles));
  int not_back = 0;
  for (int i = 0; i < kFiles; ++i) {
    if (!PathExists(root_ / ("mail/" + name_of(i)))) ++not_back;
  }
  EXPECT_LE(not_back, 1);
  EXPECT_LE(ListDir(root_ / "packets").size(), 1u);
}

// A renamed file removed and a new file made under its name (which ext4
// may give the freed inode number): the undo leaves the stranger and says
// so, as it leaves any other.
TEST_F(UndoE2eTest, AStrangerUnderTheNewNameStaysAfterAnRm) {
  Mail("KORVELIN.QWK");
  ASSERT_EQ(Daytag({"mail/*.QWK", "--journal=J"}).exit_status, 0);
  ASSERT_EQ(unlink((root_ / "mail/KORJUL04.QWK").c_str()), 0);
  WriteFile(root_ / "mail/KORJUL04.QWK", "stranger\n");
  const std::string journal = ReadFile(root_ / "J");

  ProcessResult back = Daytag({"--undo=J"});
  EXPECT_EQ(back.exit_status, 1);
  EXPECT_EQ(back.err, std::string(kBannerText) +
                          "mail/KORJUL04.QWK -> mail/KORVELIN.QWK: "
                          "mail/KORJUL04.QWK is not the file the run put "
                          "there, mail/KORVELIN.QWK is left as it is\n");
  EXPECT_EQ(ListDir(root_ / "mail"), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(root_ / "mail/KORJUL04.QWK"), "stranger\n");
  EXPECT_EQ(ReadFile(root_ / "J"), journal);  // left for another look
}

// The journal of a run killed after a line and before its change: the
// file is still under its old name, and another run took the new one.
// Nothing to take back, status 0, nothing touched.
TEST_F(UndoE2eTest, TheLineOfAChangeNeverMadeIsNothingToUndo) {
  Mail("KORVELIN.QWK");
  ASSERT_EQ(Daytag({"mail/*.QWK", "--journal=J"}).exit_status, 0);
  // The state the killed run left: the rename not made.
  ASSERT_EQ(rename((root_ / "mail/KORJUL04.QWK").c_str(),
                   (root_ / "mail/KORVELIN.QWK").c_str()),
            0);
  WriteFile(root_ / "mail/KORJUL04.QWK", "another run's");
  const auto before = Snapshot(root_.path());

  ProcessResult back = Daytag({"--undo=J"});
  EXPECT_EQ(back.exit_status, 0) << back.err;
  EXPECT_EQ(back.err, kBannerText);
  EXPECT_EQ(Snapshot(root_.path()), before);
  EXPECT_EQ(ReadFile(root_ / "J"), "");
}

}  // namespace
}  // namespace daytag
