// The built daytag and packets still in flight: a file another process
// holds open for writing (idle, or appending while the run copies it), and
// the private name a killed move leaves behind, settled by the next run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ListDir;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kLeftText =
    "File is open for writing by another program, left for a later run";
constexpr std::size_t kChunk = std::size_t{100} * 1024;

// The bytes a writer appends in step i.
std::string Chunk(int i) {
  return std::string(kChunk, static_cast<char>('a' + i % 26));
}

// A writer in a child process that holds path open for appending. With
// steps 0 it is idle until Finish, then appends tail; else it appends steps
// chunks, pausing between them, and closes. The constructor returns once
// the file is open.
class Writer {
 public:
  Writer(const std::string& path, int steps, const std::string& tail = "") {
    int ready[2];
    int go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      int fd = open(path.c_str(), O_WRONLY | O_APPEND);
      char byte = fd >= 0 ? 1 : 0;
      if (write(ready[1], &byte, 1) != 1 || fd < 0) _exit(1);
      if (steps == 0) {
        while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        if (write(fd, tail.data(), tail.size()) !=
            static_cast<ssize_t>(tail.size())) {
          _exit(1);
        }
      }
      for (int i = 0; i < steps; ++i) {
        std::string chunk = Chunk(i);
        if (write(fd, chunk.data(), chunk.size()) !=
            static_cast<ssize_t>(chunk.size())) {
          _exit(1);
        }
        usleep(20 * 1000);  // the writer's own pace
      }
      _exit(close(fd) == 0 ? 0 : 1);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char byte = 0;
    opened_ = read(ready[0], &byte, 1) == 1 && byte == 1;
    close(ready[0]);
  }
  ~Writer() { Finish(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool opened() const { return opened_; }
  // Lets an idle writer close; waits for the child. True when it wrote all.
  bool Finish() {
    if (go_ >= 0) close(go_);
    go_ = -1;
    if (pid_ <= 0) return false;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool opened_ = false;
};

// SRC/, DST/ and, for root, a tmpfs TMP/ as another file system.
class InFlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(src_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dst_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp_.c_str(), 0755), 0);
    if (geteuid() == 0 && mount("tmpfs", tmp_.c_str(), "tmpfs", 0, "") == 0) {
      mounted_ = true;
    }
  }
  void TearDown() override {
    if (mounted_) umount(tmp_.c_str());
  }

  ProcessResult Daytag(std::vector<std::string> args) {
    args.insert(args.begin(), src_ + "*.QWK");
    args.push_back("/L=" + log_);
    return RunProgram(DAYTAG_BIN, args);
  }
  std::string LastLogLine() {
    std::vector<std::string> lines = testing::Lines(ReadFile(log_));
    if (lines.empty()) return "";
    std::string line = lines.back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  void Packet(const std::string& name, const std::string& contents) {
    WriteFile(src_ + name, contents);
    SetLocalMtime(src_ + name, 1992, 7, 4);
  }
  // Gives the source packet name the private name a move killed between
  // its rename and its deletion leaves: ".NAME.<inode>.daytag".
  void HideAsAKilledMoveWould(const std::string& name) {
    struct stat st;
    ASSERT_EQ(stat((src_ + name).c_str(), &st), 0);
    const std::string hidden =
        "." + name + "." + std::to_string(st.st_ino) + ".daytag";
    ASSERT_EQ(rename((src_ + name).c_str(), (src_ + hidden).c_str()), 0);
  }

  TempDir root_;
  std::string src_ = root_ / "SRC/";
  std::string dst_ = root_ / "DST/";
  std::string tmp_ = root_ / "TMP/";
  std::string log_ = root_ / "LOG.TXT";
  bool mounted_ = false;
};

// A writer that holds the file open but writes nothing yet: no mode touches
// the file, the run does not fail, and the next run, after the writer
// closed, handles it.
TEST_F(InFlightTest, AFileHeldOpenForWritingIsLeftForALaterRun) {
  struct Case {
    const char* label;
    std::string arg;  // the transfer option, "" for a rename only
    std::string target;
  } cases[] = {
      {"rename only", "", ""},
      {"copy", "/C=" + dst_, dst_},
      {"move within one file system", "/M=" + dst_, dst_},
      {"move to another file system", "/M=" + tmp_, tmp_},
  };
  testing::SkippedRows skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.target == tmp_ && !mounted_) {
      skipped.Add(c.label, "mounting a tmpfs needs root");
      continue;
    }
    for (const std::string& d : {src_, dst_, tmp_}) testing::EmptyDir(d);
    Packet("KORVELIN.QWK", "packet");
    ProcessResult r;
    {
      Writer writer(src_ + "KORVELIN.QWK", 0);
      ASSERT_TRUE(writer.opened());
      r = Daytag(c.arg.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{c.arg});
      EXPECT_EQ(r.exit_status, 0) << r.err;
      const std::string console = r.out + r.err;
      EXPECT_NE(console.find(src_ + "KORVELIN.QWK: " + kLeftText),
                std::string::npos)
          << console;
      EXPECT_EQ(LastLogLine(), std::string("Error : ") + kLeftText);
      EXPECT_EQ(ListDir(src_), std::vector<std::string>{"KORVELIN.QWK"});
      if (!c.target.empty()) {
        EXPECT_TRUE(ListDir(c.target).empty());
      }
      EXPECT_TRUE(writer.Finish());
    }
    r = Daytag(c.arg.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{c.arg});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(LastLogLine(), "No errors during transaction");
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.Text();
}

// A writer that this user may not see (root's, the run as nobody: no lease
// on another user's file, and root's processes closed to the list): a move
// across file systems leaves the packet for a later run, status 0, as a
// writer seen would; within one file system the one rename takes the
// writer's later bytes along. Either way they are not lost.
TEST_F(InFlightTest, AWriterThatCannotBeSeenLosesNoBytes) {
  if (!mounted_)
    GTEST_SKIP() << "mounting a tmpfs and running as nobody need root";
  ASSERT_EQ(chmod(root_.path().c_str(), 0777), 0);
  for (const std::string& d : {src_, dst_, tmp_}) {
    ASSERT_EQ(chmod(d.c_str(), 0777), 0);
  }
  struct Case {
    const char* label;
    std::string target;
    bool left;  // left in the source for a later run
  } cases[] = {
      {"move to another file system", tmp_, true},
      {"move within one file system", dst_, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& d : {src_, dst_, tmp_}) testing::EmptyDir(d);
    Packet("KORVELIN.QWK", "packet");
    Writer writer(src_ + "KORVELIN.QWK", 0, " and its tail");
    ASSERT_TRUE(writer.opened());
    testing::ProcessOptions as_nobody;
    as_nobody.prefix = testing::kAsNobody;
    ProcessResult r =
        RunProgram(DAYTAG_BIN, {src_ + "*.QWK", "/M=" + c.target, "/L=" + log_},
                   as_nobody);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(writer.Finish());
    const std::string console = r.out + r.err;
    const std::string where =
        c.left ? src_ + "KORVELIN.QWK" : c.target + "KORJUL04.QWK";
    EXPECT_EQ(ReadFile(where), "packet and its tail");
    if (c.left) {
      EXPECT_NE(console.find(src_ + "KORVELIN.QWK: " + kLeftText),
                std::string::npos)
          << console;
      EXPECT_EQ(LastLogLine(), std::string("Error : ") + kLeftText);
      EXPECT_TRUE(ListDir(c.target).empty());
    } else {
      EXPECT_TRUE(ListDir(src_).empty());
      EXPECT_EQ(LastLogLine(), "No errors during transaction");
    }
  }
}

// A writer appends 3 MB in 100 KB steps while the run copies or moves the
// file: once the writer has closed, the whole content exists exactly once
// (or, for a copy, in the source and whole in the target), and no partial
// copy is anywhere.
TEST_F(InFlightTest, AFileBeingAppendedToIsNeverLostNorHalfCopied) {
  if (!mounted_) GTEST_SKIP() << "mounting a tmpfs needs root";
  constexpr int kSteps = 30;
  std::string whole = "head";
  for (int i = 0; i < kSteps; ++i) whole += Chunk(i);
  for (const std::string& arg : {"/M=" + tmp_, "/C=" + dst_}) {
    SCOPED_TRACE(arg);
    for (const std::string& d : {src_, dst_, tmp_}) testing::EmptyDir(d);
    Packet("KORVELIN.QWK", "head");
    Writer writer(src_ + "KORVELIN.QWK", kSteps);
    ASSERT_TRUE(writer.opened());
    ProcessResult r = Daytag({arg});
    EXPECT_TRUE(writer.Finish());
    EXPECT_NE(r.exit_status, 128 + 6) << r.err;
    int whole_copies = 0;
    for (const std::string& d : {src_, dst_, tmp_}) {
      for (const std::string& n : ListDir(d)) {
        std::string content = ReadFile(d + n);
        EXPECT_EQ(content.size(), whole.size()) << "partial " << d + n;
        whole_copies += content == whole;
      }
    }
    EXPECT_GE(whole_copies, 1) << "the packet is lost";
    if (arg[1] == 'M') {
      EXPECT_EQ(whole_copies, 1);
    }
  }
}

// A move killed while its source bore its private name: the next move run
// finishes it. The source goes when the target holds a whole copy under
// its name; else it is moved again, under the next free name when another
// file bears that one. A name of that form that does not carry its own
// file's inode is no private name of daytag and stays.
TEST_F(InFlightTest, AKilledMoveIsFinishedByTheNextMove) {
  struct Case {
    const char* label;
    const char* target;    // contents in DST/KORJUL04.QWK; nullptr: none
    const char* moved_as;  // where the packet lands in DST
  } cases[] = {
      {"no copy in the target", nullptr, "KORJUL04.QWK"},
      {"a partial copy", "pack", "KORJUL04.QW1"},
      {"a copy of other bytes", "pocket", "KORJUL04.QW1"},
      {"a whole copy", "packet", "KORJUL04.QWK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string& d : {src_, dst_}) testing::EmptyDir(d);
    Packet("KORJUL04.QWK", "packet");
    ASSERT_NO_FATAL_FAILURE(HideAsAKilledMoveWould("KORJUL04.QWK"));
    WriteFile(src_ + ".OTHER.QWK.1.daytag", "not ours");
    if (c.target != nullptr) WriteFile(dst_ + "KORJUL04.QWK", c.target);
    ProcessResult r = Daytag({"/M=" + dst_});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::string log = ReadFile(log_);
    EXPECT_EQ(ListDir(src_), std::vector<std::string>{".OTHER.QWK.1.daytag"});
    EXPECT_EQ(ReadFile(dst_ + c.moved_as), "packet");
    EXPECT_NE(log.find("Error : Move cut short by an earlier run finished, "
                       "the source was removed"),
              std::string::npos)
        << log;
    if (c.target != nullptr) {
      EXPECT_EQ(ReadFile(dst_ + "KORJUL04.QWK"), c.target);
    }
  }
}

// A run that copies puts a killed move's source back under its name, or,
// when that was taken meanwhile, under the first free numbered form of it,
// never over the newcomer.
TEST_F(InFlightTest, AKilledMoveComesBackUnderItsNameOrNumbered) {
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "its name was taken" : "its name is free");
    for (const std::string& d : {src_, dst_}) testing::EmptyDir(d);
    unlink(log_.c_str());
    Packet("KORJUL04.QWK", "packet");
    ASSERT_NO_FATAL_FAILURE(HideAsAKilledMoveWould("KORJUL04.QWK"));
    if (taken) WriteFile(src_ + "KORJUL04.QWK", "newcomer");
    ProcessResult r = Daytag({"/C=" + dst_});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(ReadFile(src_ + (taken ? "KORJUL04.QW1" : "KORJUL04.QWK")),
              "packet");
    for (const std::string& n : ListDir(src_)) {
      EXPECT_NE(n.front(), '.') << "left hidden: " << n;
    }
    const std::string text =
        taken ? "Error : Move cut short by an earlier run undone, its name "
                "was taken, the file is back as KORJUL04.QW1"
              : "Error : Move cut short by an earlier run undone, the file is "
                "back under its name";
    EXPECT_NE(ReadFile(log_).find(text), std::string::npos) << ReadFile(log_);
  }
}

}  // namespace
}  // namespace daytag
