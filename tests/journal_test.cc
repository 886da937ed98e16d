// The journal's writer over real files: blocks appended, torn lines and
// reserved room cut, a second run waiting for the first, journals refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "daytag/core/change_recorder.h"
#include "daytag/records/journal_lines.h"
#include "daytag/records/journal_writer.h"
#include "host/dos_env.h"
#include "host/dos_env_wrapper.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A delete line's change: the file's size and modification time.
Change Deleted(const std::string& path, std::int64_t size, FileTime time) {
  Change change;
  change.kind = ChangeKind::kDelete;
  change.from = path;
  change.size = size;
  change.time = time;
  return change;
}

// A rename line's change without the file's facts, with the identity of
// the file at to where one is given.
Change Renamed(const std::string& from, const std::string& to) {
  Change change;
  change.from = from;
  change.to = to;
  return change;
}
Change Renamed(const std::string& from, const std::string& to, FileId id) {
  Change change = Renamed(from, to);
  change.id = id;
  change.has_id = true;
  return change;
}

TEST(JournalWriterTest, AppendsBlocksAndCutsATornLineFirst) {
  TempDir dir;
  std::string path = dir / "J";
  DosEnv& env = *DosEnv::Default();
  {
    JournalWriter writer(&env);
    ASSERT_EQ(writer.Open(path, "run t1 daytag"), kDosOk);  // created
    ASSERT_EQ(writer.Record(Renamed("a/X", "a/Y")), kDosOk);
  }
  EXPECT_EQ(ReadFile(path), "run t1 daytag\nrename a/X a/Y\n");
  WriteFile(path, ReadFile(path) + "rename a/P a/");  // a killed run's end
  JournalWriter writer(&env);
  ASSERT_EQ(writer.Open(path, "run t2 daytag"), kDosOk);
  ASSERT_EQ(writer.Record(Deleted("a/Z", 4, {5, 6})), kDosOk);
  // A line whose change was not made after all goes again.
  ASSERT_EQ(writer.Record(Renamed("a/Q", "a/R", {1, 2})), kDosOk);
  ASSERT_EQ(writer.Retract(), kDosOk);
  EXPECT_EQ(writer.Close(), kDosOk);
  EXPECT_EQ(ReadFile(path),
            "run t1 daytag\nrename a/X a/Y\n"
            "run t2 daytag\ndelete a/Z 4 5.000000006\n");
}

// A host that tells when a lock is asked for, before it is waited for.
class LockWatch : public DosEnvWrapper {
 public:
  using DosEnvWrapper::DosEnvWrapper;
  DosCode Lock(DosHandle h) override {
    ++asked;
    return DosEnvWrapper::Lock(h);
  }
  std::atomic<int> asked{0};
};

// A second writer of one journal waits for the first to close it: the
// blocks never interleave.
TEST(JournalWriterTest, ASecondRunWaitsForTheFirstsLastLine) {
  TempDir dir;
  std::string path = dir / "J";
  LockWatch env(DosEnv::Default());
  auto first = std::make_unique<JournalWriter>(&env);
  ASSERT_EQ(first->Open(path, "run t1 daytag"), kDosOk);
  ASSERT_EQ(env.asked, 1);
  std::atomic<bool> opened{false};
  std::thread second([&] {
    JournalWriter writer(&env);
    ASSERT_EQ(writer.Open(path, "run t2 daytag"), kDosOk);
    opened = true;
    ASSERT_EQ(writer.Record(Deleted("b", 1, {1, 0})), kDosOk);
  });
  // Once the second asks for the lock, it waits for as long as the first
  // holds the journal.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (env.asked < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(env.asked, 2);
  EXPECT_FALSE(opened);
  ASSERT_EQ(first->Record(Deleted("a", 1, {1, 0})), kDosOk);
  EXPECT_FALSE(opened);
  first.reset();
  second.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(ReadFile(path),
            "run t1 daytag\ndelete a 1 1.000000000\n"
            "run t2 daytag\ndelete b 1 1.000000000\n");
}

TEST(JournalWriterTest, ATornFirstLineIsCutWhole) {
  TempDir dir;
  std::string path = dir / "J";
  // A header torn by a killed run: no line end anywhere.
  for (const std::string& torn :
       {"run t0 daytag " + std::string(5000, 'x'), std::string("ru")}) {
    WriteFile(path, torn);
    JournalWriter writer(DosEnv::Default());
    ASSERT_EQ(writer.Open(path, "run t daytag"), kDosOk);
    writer.Close().IgnoreError();
    EXPECT_EQ(ReadFile(path), "run t daytag\n");
  }
}

TEST(JournalWriterTest, AFileThatIsNoJournalIsRefusedAndKept) {
  TempDir dir;
  std::string path = dir / "KORJUL04.QWK";
  for (const std::string& contents :
       {std::string("already named"),
        std::string("PK\x03\x04 line\n packet")}) {
    WriteFile(path, contents);
    JournalWriter writer(DosEnv::Default());
    EXPECT_EQ(writer.Open(path, "run t daytag"), kDosAccessDenied);
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(ReadFile(path), contents);
  }
}

// A FIFO, a socket or a directory as journal is refused at once, and the
// run never waits on it.
TEST(JournalWriterTest, AJournalThatIsNoRegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "DIR").c_str(), 0700), 0);
  for (const char* name : {"FIFO", "DIR"}) {
    JournalWriter writer(DosEnv::Default());
    EXPECT_EQ(writer.Open(dir / name, "run t daytag"), kDosAccessDenied)
        << name;
    EXPECT_EQ(writer.refusal(), OpenRefusal::kNotRegular) << name;
    EXPECT_FALSE(writer.is_open());
  }
}

TEST(JournalWriterTest, AJournalInAMissingDirectoryIsRefused) {
  TempDir dir;
  JournalWriter writer(DosEnv::Default());
  EXPECT_EQ(writer.Open(dir / "none/J", "run t daytag"), kDosPathNotFound);
  EXPECT_FALSE(writer.is_open());
}

// The file as a reader sees it while a writer holds it: its whole lines,
// then nothing but the zero bytes of reserved room.
std::string LinesOnDisk(const std::string& path, bool* only_zeros_after) {
  std::string text = ReadFile(path);
  std::size_t end = text.rfind('\n') + 1;  // 0 when there is no line end
  *only_zeros_after = std::all_of(text.begin() + static_cast<long>(end),
                                  text.end(), [](char c) { return c == 0; });
  return text.substr(0, end);
}

Change RenameOf(int i) {
  return Renamed("/m/" + std::to_string(i) + ".QWK",
                 "/m/" + std::to_string(i) + "X.QWK", {8, 9});
}

// Every line is in the file before its change is made, also where lines go
// into a window of the file in memory; a retracted line goes again (with
// its id line); Close
// leaves exactly the lines. Where other users may write the journal, the
// lines are written and no room is reserved.
TEST(JournalWriterTest,
     EveryLineIsOnDiskBeforeItsChangeAndCloseLeavesOnlyLines) {
  struct Case {
    const char* name;
    std::size_t window_bytes;
    mode_t mode;
    bool reserves;
  } cases[] = {
      {"one window", JournalWriter::kWindowBytes, 0600, true},
      {"a window every few lines", 200, 0600, true},
      {"others may write it", JournalWriter::kWindowBytes, 0660, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "J";
    WriteFile(path, "run t0 daytag\n");
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    JournalWriter writer(DosEnv::Default(), c.window_bytes);
    ASSERT_EQ(writer.Open(path, "run t1 daytag"), kDosOk);
    std::string expected = "run t0 daytag\nrun t1 daytag\n";
    bool reserved = false;
    for (int i = 0; i < 60; ++i) {
      ASSERT_EQ(writer.Record(RenameOf(i)), kDosOk);
      std::string line = FormatChange(RenameOf(i)) + "\n";
      // Every other change gave its file a new inode number: an id line
      // follows it, and goes with it when it is retracted.
      if (i % 2 == 1) {
        const FileId id{8, static_cast<std::uint64_t>(100 + i)};
        ASSERT_EQ(writer.RecordNewId(RenameOf(i).to, id), kDosOk);
        line += FormatNewId(RenameOf(i).to, id) + "\n";
      }
      if (i % 7 == 3) {
        ASSERT_EQ(writer.Retract(), kDosOk);
      } else {
        expected += line;
      }
      bool zeros = false;
      ASSERT_EQ(LinesOnDisk(path, &zeros), expected) << "line " << i;
      ASSERT_TRUE(zeros) << "line " << i;
      reserved = reserved || ReadFile(path).size() > expected.size();
    }
    if (c.reserves && !reserved) {
      GTEST_SKIP() << "this file system gives the journal no window";
    }
    EXPECT_EQ(reserved, c.reserves);
    EXPECT_EQ(writer.Close(), kDosOk);
    EXPECT_EQ(ReadFile(path), expected);
  }
}

// A run killed with lines in a window leaves its reserved room after them:
// a reader takes the block's lines and no more, and the next run cuts the
// room off as it cuts a torn line.
TEST(JournalWriterTest, AKilledRunsReservedRoomIsCutByTheNextRun) {
  TempDir dir;
  const std::string path = dir / "J";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    JournalWriter* writer = new JournalWriter(DosEnv::Default());
    if (writer->Open(path, "run t1 daytag") != kDosOk) _exit(1);
    for (int i = 0; i < 3; ++i) {
      if (writer->Record(RenameOf(i)) != kDosOk) _exit(1);
    }
    _exit(0);  // as a kill: the writer is never closed
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string lines = "run t1 daytag\n";
  for (int i = 0; i < 3; ++i) lines += FormatChange(RenameOf(i)) + "\n";
  bool zeros = false;
  ASSERT_EQ(LinesOnDisk(path, &zeros), lines);
  EXPECT_TRUE(zeros);
  if (ReadFile(path).size() == lines.size()) {
    GTEST_SKIP() << "this file system gives the journal no window";
  }
  JournalBlock block;
  int bad = 0;
  ASSERT_EQ(ParseLastBlock(ReadFile(path), &block, &bad), BlockParse::kFound);
  EXPECT_EQ(block.changes.size(), 3u);
  EXPECT_EQ(block.end, static_cast<std::int64_t>(lines.size()));

  JournalWriter next(DosEnv::Default());
  ASSERT_EQ(next.Open(path, "run t2 daytag"), kDosOk);
  ASSERT_EQ(next.Record(RenameOf(7)), kDosOk);
  ASSERT_EQ(next.Close(), kDosOk);
  EXPECT_EQ(ReadFile(path),
            lines + "run t2 daytag\n" + FormatChange(RenameOf(7)) + "\n");
}

// A journal that another hand cuts short while a run stores into its window
// stops the run with a short write instead of a fault, and is left as it
// was cut; the next run starts it anew.
TEST(JournalWriterTest, AJournalCutShortUnderTheWindowFailsTheLine) {
  TempDir dir;
  const std::string path = dir / "J";
  JournalWriter writer(DosEnv::Default());
  ASSERT_EQ(writer.Open(path, "run t1 daytag"), kDosOk);
  ASSERT_EQ(writer.Record(RenameOf(1)), kDosOk);
  const std::string lines =
      "run t1 daytag\n" + FormatChange(RenameOf(1)) + "\n";
  if (ReadFile(path).size() == lines.size()) {
    GTEST_SKIP() << "this file system gives the journal no window";
  }
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  EXPECT_EQ(writer.Record(RenameOf(2)), kDosDiskWriteError);
  EXPECT_EQ(writer.Record(RenameOf(3)), kDosDiskWriteError);
  EXPECT_EQ(writer.Close(), kDosOk);
  EXPECT_EQ(ReadFile(path), "");

  JournalWriter next(DosEnv::Default());
  ASSERT_EQ(next.Open(path, "run t2 daytag"), kDosOk);
  ASSERT_EQ(next.Record(RenameOf(4)), kDosOk);
  ASSERT_EQ(next.Close(), kDosOk);
  EXPECT_EQ(ReadFile(path),
            "run t2 daytag\n" + FormatChange(RenameOf(4)) + "\n");
}

}  // namespace
}  // namespace daytag
