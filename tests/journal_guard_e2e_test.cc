// The built daytag against journals it did not write, journals on full
// disks and journals that are no files, and two runs on one journal: the
// undo takes back only what its run did, only inside the run's folders, and
// never a step of a journal another user may have written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::kBannerText;
using testing::LetterName;
using testing::Lines;
using testing::ListDir;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

std::string IdOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

class JournalGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"mail", "packets", "outside"}) {
      ASSERT_EQ(mkdir((root_ / d).c_str(), 0755), 0);
    }
    char* real = realpath(root_.path().c_str(), nullptr);
    abs_ = std::string(real) + "/";
    free(real);
  }

  void Put(const std::string& rel, const std::string& contents) {
    WriteFile(root_ / rel, contents);
    SetLocalMtime(root_ / rel, 1992, 7, 4);
  }

  ProcessResult Daytag(const std::vector<std::string>& args) {
    testing::ProcessOptions options;
    options.cwd = root_.path();
    options.timeout_seconds = 20;
    return RunProgram(DAYTAG_BIN, args, options);
  }

  // Every file of the tree but a journal J: relative path -> contents.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> files;
    for (const char* d : {"mail/", "packets/", "outside/"}) {
      for (const std::string& n : ListDir(root_ / d)) {
        if (n != "J") files[d + n] = ReadFile(root_ / (d + n));
      }
    }
    return files;
  }

  TempDir root_;
  std::string abs_;  // the root as the journal names it, ending in '/'
};

// Each hostile journal starts from a real run that moved one packet, with
// a victim in the run's folder and a secret outside it.
TEST_F(JournalGuardTest, HostileJournalsAreRefusedAndTheTreeShowsIt) {
  using Files = std::map<std::string, std::string>;
  const Files restored = {{"mail/KORVELIN.QWK", "packet"},
                          {"mail/LOOT.TXT", "victim"},
                          {"outside/SECRET.TXT", "secret"}};
  const Files untouched = {{"packets/KORJUL04.QWK", "packet"},
                           {"mail/LOOT.TXT", "victim"},
                           {"outside/SECRET.TXT", "secret"}};
  struct Case {
    const char* what;
    std::string journal;  // where the run writes it
    std::function<void(const std::string& journal)> spoil;
    int status;
    std::string line;  // the console line after the banner
    Files after;
    bool needs_root = false;
  };
  auto append = [](const std::string& journal, const std::string& line) {
    WriteFile(journal, ReadFile(journal) + line + "\n");
  };
  const std::string loot = abs_ + "mail/LOOT.TXT";
  const std::string secret = abs_ + "outside/SECRET.TXT";
  const std::vector<Case> cases = {
      {"a stranger at the path",
       "J",
       [&](const std::string&) {
         unlink((root_ / "packets/KORJUL04.QWK").c_str());
         Put("packets/KORJUL04.QWK", "stranger");
       },
       1,
       "packets/KORJUL04.QWK -> mail/KORJUL04.QWK: packets/KORJUL04.QWK is "
       "not the file the run put there, mail/KORJUL04.QWK is left as it is\n"
       "mail/KORJUL04.QWK -> mail/KORVELIN.QWK: left, as a later step of "
       "this file was not taken back",
       {{"packets/KORJUL04.QWK", "stranger"},
        {"mail/LOOT.TXT", "victim"},
        {"outside/SECRET.TXT", "secret"}}},
      {"a path outside the run's folders", "J",
       [&](const std::string& j) {
         append(j, "rename " + secret + " " + loot + " " + IdOf(loot));
       },
       1,
       "outside/SECRET.TXT lies outside the run's folders, the step is "
       "refused",
       restored},
      {"a path through ..", "J",
       [&](const std::string& j) {
         append(j, "rename " + abs_ + "mail/../outside/SECRET.TXT " + loot +
                       " " + IdOf(loot));
       },
       1,
       "mail/../outside/SECRET.TXT lies outside the run's folders, the "
       "step is refused",
       restored},
      {"the journal itself",
       "mail/J",
       [&](const std::string& j) {
         append(j,
                "rename " + abs_ + "mail/GONE " + abs_ + "mail/J " + IdOf(j));
       },
       1,
       "mail/J is the journal itself, the step is refused",
       {{"mail/KORVELIN.QWK", "packet"},
        {"mail/LOOT.TXT", "victim"},
        {"outside/SECRET.TXT", "secret"}}},
      {"a journal others may write", "J",
       [](const std::string& j) { chmod(j.c_str(), 0622); }, 1,
       "Unable to read the journal J (error 5): other users may write it or "
       "its folder. Terminating program...",
       untouched},
      {"a journal in a folder others may write", "outside/J",
       [&](const std::string&) { chmod((root_ / "outside").c_str(), 0777); }, 1,
       "Unable to read the journal outside/J (error 5): other users may "
       "write it or its folder. Terminating program...",
       untouched},
      {"a journal of another user", "J",
       [](const std::string& j) { ASSERT_EQ(chown(j.c_str(), 65534, -1), 0); },
       1,
       "Unable to read the journal J (error 5): it is owned by another "
       "user. Terminating program...",
       untouched, true},
      {"a journal of an earlier daytag", "J",
       [&](const std::string& j) {
         WriteFile(j, "run 2026-12-22T10:00:00 " + abs_ +
                          " daytag mail/*.QWK /M=packets\nmove "
                          "mail/KORJUL04.QWK packets/KORJUL04.QWK 6 "
                          "710251200.000000000\n");
       },
       1,
       "The journal J was written by an earlier daytag and names neither "
       "the run's folders nor its files' identities, which an undo checks: "
       "nothing was taken back. Terminating program...",
       untouched},
  };
  testing::SkippedRows skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) {
      skipped.Add(c.what, "giving a file away needs root");
      continue;
    }
    for (const auto& [path, contents] : Tree()) unlink((root_ / path).c_str());
    unlink((root_ / "J").c_str());
    unlink((root_ / "mail/J").c_str());
    unlink((root_ / "outside/J").c_str());
    chmod((root_ / "outside").c_str(), 0755);
    Put("mail/KORVELIN.QWK", "packet");
    Put("mail/LOOT.TXT", "victim");
    Put("outside/SECRET.TXT", "secret");
    ProcessResult run = Daytag(
        {"mail/*.QWK", "/M=packets", "--journal=" + std::string(c.journal)});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    c.spoil(root_ / c.journal);
    ProcessResult back = Daytag({"--undo=" + std::string(c.journal)});
    EXPECT_EQ(back.exit_status, c.status);
    EXPECT_EQ(back.err, std::string(kBannerText) + c.line + "\n");
    EXPECT_EQ(Tree(), c.after);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.Text();
}

// A FIFO or a directory as journal is refused before any change, and
// neither the run nor the undo waits on it.
TEST_F(JournalGuardTest, AJournalThatIsNoRegularFileIsRefusedAtOnce) {
  Put("mail/KORVELIN.QWK", "packet");
  ASSERT_EQ(mkfifo((root_ / "FIFO").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((root_ / "DIR").c_str(), 0700), 0);
  for (const char* journal : {"FIFO", "DIR"}) {
    SCOPED_TRACE(journal);
    ProcessResult run =
        Daytag({"mail/*.QWK", "--journal=" + std::string(journal)});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, std::string(kBannerText) +
                           "Unable to write to the journal " + journal +
                           " (error 5): it is no regular file. Terminating "
                           "program...\n");
    EXPECT_EQ(ListDir(root_ / "mail"),
              std::vector<std::string>{"KORVELIN.QWK"});
    ProcessResult back = Daytag({"--undo=" + std::string(journal)});
    EXPECT_EQ(back.exit_status, 1);
    EXPECT_EQ(back.err, std::string(kBannerText) +
                            "Unable to read the journal " + journal +
                            " (error 5): it is no regular file. Terminating "
                            "program...\n");
  }
}

// Two runs started together on one journal: the second waits for the
// first's last line, so each block holds one run's changes, and two undos
// bring back both folders.
TEST_F(JournalGuardTest, TwoRunsOnOneJournalKeepTheirBlocksApart) {
  constexpr int kFiles = 300;
  std::vector<std::string> names;
  for (const char* d : {"one", "two"}) {
    ASSERT_EQ(mkdir((root_ / d).c_str(), 0755), 0);
    for (int i = 0; i < kFiles; ++i)
      Put(std::string(d) + "/" + LetterName(i, "X.QWK"), d);
  }
  for (int i = 0; i < kFiles; ++i) names.push_back(LetterName(i, "X.QWK"));
  ProcessResult runs[2];
  std::thread first([&] { runs[0] = Daytag({"one/*.QWK", "--journal=J"}); });
  std::thread second([&] { runs[1] = Daytag({"two/*.QWK", "--journal=J"}); });
  first.join();
  second.join();
  EXPECT_EQ(runs[0].exit_status, 0) << runs[0].err;
  EXPECT_EQ(runs[1].exit_status, 0) << runs[1].err;
  // Each block's lines lie in the folder of its header.
  std::string folder;
  int blocks = 0;
  for (const std::string& line : Lines(ReadFile(root_ / "J"))) {
    if (line.rfind("run ", 0) == 0) {
      ++blocks;
      folder = line.find(abs_ + "one/") != std::string::npos ? "one/" : "two/";
      continue;
    }
    ASSERT_NE(line.find(" " + abs_ + folder), std::string::npos) << line;
  }
  EXPECT_EQ(blocks, 2);
  for (int i = 0; i < 2; ++i) {
    ProcessResult back = Daytag({"--undo=J"});
    EXPECT_EQ(back.exit_status, 0) << back.err;
  }
  EXPECT_EQ(ListDir(root_ / "one"), names);
  EXPECT_EQ(ListDir(root_ / "two"), names);
  EXPECT_EQ(ReadFile(root_ / "J"), "");
}

std::string LinkText(const std::string& path) {
  char buf[256];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? "(no link)" : std::string(buf, static_cast<std::size_t>(n));
}

// Symbolic links move as links (within a file system renamed, across file
// systems made anew with the same text), a copy takes what a link points
// to, a link that leads nowhere is renamed but neither copied nor moved,
// and the undo puts every link back as a link.
TEST_F(JournalGuardTest, LinksMoveAsLinksAndComeBackAsLinks) {
  ASSERT_EQ(mkdir((root_ / "store").c_str(), 0755), 0);
  Put("store/PKT", "packet");
  std::string other;  // a folder on another file system, if there is one
  struct stat here, shm;
  char shm_dir[] = "/dev/shm/daytag-links-XXXXXX";
  if (stat(root_.path().c_str(), &here) == 0 && stat("/dev/shm", &shm) == 0 &&
      here.st_dev != shm.st_dev && mkdtemp(shm_dir) != nullptr) {
    other = std::string(shm_dir) + "/";
  }
  struct Case {
    const char* what;
    std::string transfer;
    std::string target;  // where the link or its copy goes
    bool copy;
  };
  std::vector<Case> cases = {
      {"a move within the file system", "/M=packets", root_ / "packets/",
       false},
      {"a copy", "/C=packets", root_ / "packets/", true},
  };
  testing::SkippedRows skipped;
  if (!other.empty()) {
    cases.push_back(
        {"a move to another file system", "/M=" + other, other, false});
  } else {
    skipped.Add("a move to another file system",
                "no /dev/shm on another file system");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((root_ / "J").c_str());
    ASSERT_EQ(symlink("../store/PKT", (root_ / "mail/KORVELIN.QWK").c_str()),
              0);
    ASSERT_EQ(symlink("../store/NONE", (root_ / "mail/DANGLE.QWK").c_str()), 0);
    struct tm day = {};
    day.tm_year = 92;
    day.tm_mon = 6;
    day.tm_mday = 5;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    const struct timespec times[2] = {{mktime(&day), 0}, {mktime(&day), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "mail/DANGLE.QWK").c_str(), times,
                        AT_SYMLINK_NOFOLLOW),
              0);
    // The preview tells what the run does.
    ProcessResult preview = Daytag({"mail/*.QWK", c.transfer, "--dry-run"});
    EXPECT_EQ(Lines(preview.out).at(0),
              "mail/DANGLE.QWK -> mail/DANJUL05.QWK: Error # 2 while trying "
              "to copy file");
    ProcessResult run = Daytag({"mail/*.QWK", c.transfer, "--journal=J"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, std::string(kBannerText) +
                           "mail/DANJUL05.QWK: Error # 2 while trying to "
                           "copy file (No such file or directory)\n");
    EXPECT_EQ(LinkText(root_ / "mail/DANJUL05.QWK"), "../store/NONE");
    if (c.copy) {
      EXPECT_EQ(LinkText(root_ / "mail/KORJUL04.QWK"), "../store/PKT");
      EXPECT_EQ(LinkText(c.target + "KORJUL04.QWK"), "(no link)");
      EXPECT_EQ(ReadFile(c.target + "KORJUL04.QWK"), "packet");
    } else {
      EXPECT_EQ(ListDir(root_ / "mail"),
                std::vector<std::string>{"DANJUL05.QWK"});
      EXPECT_EQ(LinkText(c.target + "KORJUL04.QWK"), "../store/PKT");
    }
    EXPECT_EQ(ReadFile(root_ / "store/PKT"), "packet");
    ProcessResult back = Daytag({"--undo=J"});
    EXPECT_EQ(back.exit_status, 0) << back.err;
    EXPECT_EQ(LinkText(root_ / "mail/KORVELIN.QWK"), "../store/PKT");
    EXPECT_EQ(LinkText(root_ / "mail/DANGLE.QWK"), "../store/NONE");
    EXPECT_TRUE(ListDir(c.target).empty());
    EXPECT_EQ(ListDir(root_ / "store"), std::vector<std::string>{"PKT"});
    EXPECT_EQ(ReadFile(root_ / "store/PKT"), "packet");
    unlink((root_ / "mail/KORVELIN.QWK").c_str());
    unlink((root_ / "mail/DANGLE.QWK").c_str());
  }
  if (!other.empty()) rmdir(shm_dir);
  if (!skipped.empty()) GTEST_SKIP() << skipped.Text();
}

// A small tmpfs, mounted here, that fills up under the log or the journal.
class FullJournalDiskTest : public JournalGuardTest {
 protected:
  void SetUp() override {
    JournalGuardTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    full_ = root_ / "full";
    ASSERT_EQ(mkdir(full_.c_str(), 0700), 0);
    if (mount("tmpfs", full_.c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(errno) << ")";
    }
    mounted_ = true;
    for (int i = 0; i < 400; ++i)
      Put("mail/" + LetterName(i, "X.QWK"), "packet");
  }
  void TearDown() override {
    if (mounted_) umount(full_.c_str());
  }
  std::string full_;
  bool mounted_ = false;
};

// The entry the full disk cannot take whole is cut off again: the log ends
// with a whole entry, and the run stops.
TEST_F(FullJournalDiskTest, TheLogKeepsWholeEntriesOnly) {
  ProcessResult r = Daytag({"mail/*.QWK", "/L=full/DAYTAG.LOG"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, std::string(kBannerText) +
                       "Runtime error 101 at LogTransaction writing "
                       "full/DAYTAG.LOG.\n");
  std::vector<std::string> lines = Lines(ReadFile(full_ + "/DAYTAG.LOG"));
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.size() % 5, 0u) << "an entry is torn";
  for (std::size_t i = 0; i < lines.size(); i += 5) {
    EXPECT_EQ(lines[i], std::string(57, '=') + "\r");
    EXPECT_EQ(lines[i + 4], "No errors during transaction\r");
  }
}

// The line the full disk cannot take stops the run before its change:
// every file renamed is in the journal, and the undo brings all back.
TEST_F(FullJournalDiskTest, TheUndoOfARunWhoseJournalFilledRestoresAll) {
  std::vector<std::string> names = ListDir(root_ / "mail");
  ProcessResult r = Daytag({"mail/*.QWK", "--journal=full/J"});
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, std::string(kBannerText) +
                       "Runtime error 101 at journal writing full/J.\n");
  EXPECT_NE(ListDir(root_ / "mail"), names);  // some were renamed
  ProcessResult back = Daytag({"--undo=full/J"});
  EXPECT_EQ(back.exit_status, 0) << back.err;
  EXPECT_EQ(ListDir(root_ / "mail"), names);
}

}  // namespace
}  // namespace daytag
