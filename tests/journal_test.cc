// The journal's line format, its reader and its writer over real files.
#include "daytag/records/journal.h"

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

#include "host/dos_env.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(JournalFieldTest, EscapesOnlyWhatWouldBreakALineAndRoundTrips) {
  struct Case {
    std::string text;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"mail/KORJUL04.QWK", "mail/KORJUL04.QWK"},
      {"my mail/A B", "my\\x20mail/A\\x20B"},
      {"back\\slash", "back\\\\slash"},
      {std::string("tab\tnl\ncr\r\x7f\x1a", 12),
       "tab\\x09nl\\x0Acr\\x0D\\x7F\\x1A"},
      {"\x81\xE9t\xC3\xA9", "\x81\xE9t\xC3\xA9"},  // bytes from 80h as they are
      {"\\x41", "\\\\x41"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeField(c.text), c.field) << c.text;
    std::string back;
    EXPECT_TRUE(UnescapeField(c.field, &back)) << c.field;
    EXPECT_EQ(back, c.text);
  }
}

TEST(JournalFieldTest, RefusesFieldsTheWriterNeverMakes) {
  for (std::string field :
       {"", "a\\", "a\\x4", "a\\xZZ", "a\\q", "a\\x41", "a b", "a\tb"}) {
    std::string text;
    EXPECT_FALSE(UnescapeField(field, &text)) << field;
  }
}

TEST(JournalLineTest, EveryKindRoundTrips) {
  const std::vector<Change> changes = {
      {ChangeKind::kRename,
       "/m/KORVELIN.QWK",
       "/m/KORJUL04.QWK",
       0,
       {},
       {2049, 1183},
       true,
       false,
       {},
       false},
      {ChangeKind::kCopy,
       "/m/A B.QWK",
       "/to/A B.QWK",
       5,
       {709563600, 7},
       {64768, 12},
       true,
       false,
       {},
       false},
      {ChangeKind::kMove,
       "/m/K.QWK",
       "/p/K.QWK",
       1234,
       {-1, 999999999},
       {1, 2},
       true,
       false,
       {},
       false},
      {ChangeKind::kDelete,
       "/m/OLD.QWK",
       "",
       0,
       {0, 0},
       {},
       false,
       false,
       {},
       false},
      // A rename with its facts, with and without a birth time.
      {ChangeKind::kRename,
       "/m/K",
       "/m/L",
       17,
       {709563600, 5},
       {2049, 1183},
       true,
       true,
       {1704067200, 123456789},
       true},
      {ChangeKind::kRename,
       "/m/A",
       "/m/B",
       0,
       {1, 0},
       {2, 3},
       true,
       true,
       {},
       false},
      // Lines of a journal written before identities were recorded.
      {ChangeKind::kRename, "m/A", "m/B", 0, {}, {}, false, false, {}, false},
      {ChangeKind::kMove, "m/K", "p/K", 3, {4, 5}, {}, false, false, {}, false},
  };
  const std::vector<std::string> lines = {
      "rename /m/KORVELIN.QWK /m/KORJUL04.QWK 2049 1183",
      "copy /m/A\\x20B.QWK /to/A\\x20B.QWK 5 709563600.000000007 64768 12",
      "move /m/K.QWK /p/K.QWK 1234 -1.999999999 1 2",
      "delete /m/OLD.QWK 0 0.000000000",
      "rename /m/K /m/L 17 709563600.000000005 2049 1183 1704067200.123456789",
      "rename /m/A /m/B 0 1.000000000 2 3",
      "rename m/A m/B",
      "move m/K p/K 3 4.000000005",
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(FormatChange(changes[i]), lines[i]);
    Change back;
    ASSERT_TRUE(ParseChange(lines[i], &back)) << lines[i];
    EXPECT_EQ(FormatChange(back), lines[i]);
    EXPECT_EQ(back.from, changes[i].from);
    EXPECT_EQ(back.to, changes[i].to);
    EXPECT_EQ(back.has_id, changes[i].has_id) << lines[i];
    EXPECT_EQ(back.id, changes[i].id) << lines[i];
    EXPECT_EQ(back.size, changes[i].size) << lines[i];
    EXPECT_EQ(back.born_known, changes[i].born_known) << lines[i];
  }
}

TEST(JournalLineTest, RefusesLinesOfTheWrongShape) {
  for (std::string line : {"",
                           "rename a",
                           "rename a b c",
                           "copy a b 5",
                           "copy a b x 1.000000000",
                           "copy a b 5 1.5",
                           "copy a b -5 1.000000000",
                           "delete a 1",
                           "move a b 1 1.000000000 x",
                           "erase a",
                           "rename  a b",
                           "rename a b 1",
                           "rename a b 1 x",
                           "copy a b 5 1.000000000 1",
                           "rename a b 5 1.000000000 1",
                           "rename a b 5 1.000000000 1 2 3",
                           "rename a b 5 1.000000000 1 2 1.000000000 4",
                           "copy a b 5 1.000000000 1 2 1.000000000",
                           "id a 1",
                           "id a 1 x",
                           "delete a 1 1.000000000 2 3",
                           "run 2026 daytag"}) {
    Change c;
    EXPECT_FALSE(ParseChange(line, &c)) << line;
  }
}

TEST(JournalFolderTest, OnlyNamesDirectlyInTheRunsFoldersPass) {
  const std::vector<std::string> folders = {"/home/bbs/mail/", "/srv/p/"};
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/home/bbs/mail/KORJUL04.QWK", true},
      {"/srv/p/KORJUL04.QWK", true},
      {"/home/bbs/KORJUL04.QWK", false},           // above the folder
      {"/home/bbs/mail/sub/KORJUL04.QWK", false},  // below it
      {"/home/bbs/mail/../mail/KORJUL04.QWK", false},
      {"/home/bbs/mail/./KORJUL04.QWK", false},
      {"/home/bbs//mail/KORJUL04.QWK", false},
      {"/home/bbs/mail/", false},
      {"/home/bbs/mail/..", false},
      {"mail/KORJUL04.QWK", false},
      {"", false},
  };
  for (const auto& [path, in] : cases) {
    EXPECT_EQ(InRunFolders(path, folders), in) << path;
  }
}

TEST(JournalBlockTest, TakesTheLastBlockAndIgnoresATornLine) {
  std::string text =
      "run 2026-12-21T10:00:00+0000 daytag a/*.QWK\n"
      "rename a/X.QWK a/XDEC21.QWK\n"
      "run 2026-12-22T10:00:00+0000 daytag a/*.QWK --journal=J\n"
      "rename a/Y.QWK a/YDEC22.QWK\n"
      "delete a/Z.QWK 3 1.000000000\n"
      "rename a/W.QWK a/W";  // torn by a kill
  JournalBlock block;
  int bad = 0;
  ASSERT_EQ(ParseLastBlock(text, &block, &bad), BlockParse::kFound);
  EXPECT_EQ(block.header,
            "run 2026-12-22T10:00:00+0000 daytag a/*.QWK --journal=J");
  EXPECT_EQ(block.offset,
            static_cast<std::int64_t>(text.find("run 2026-12-22")));
  ASSERT_EQ(block.changes.size(), 2u);
  EXPECT_EQ(block.changes[0].to, "a/YDEC22.QWK");
  EXPECT_EQ(block.changes[1].kind, ChangeKind::kDelete);
  EXPECT_EQ(block.line_offsets[1],
            static_cast<std::int64_t>(text.find("delete")));
  EXPECT_EQ(block.end, static_cast<std::int64_t>(text.find("rename a/W")));
}

TEST(JournalBlockTest, TheHeaderNamesTheRunsDirectoryAndFolders) {
  std::string header = FormatRunHeader("2026-12-22T10:00:00", "/home/my bbs",
                                       {"/home/my bbs/mail/", "/srv/packets/"},
                                       {"mail/*.QWK", "--journal=J"});
  EXPECT_EQ(header,
            "run 2026-12-22T10:00:00 /home/my\\x20bbs /home/my\\x20bbs/mail/ "
            "/srv/packets/ daytag mail/*.QWK --journal=J");
  JournalBlock block;
  int bad = 0;
  ASSERT_EQ(ParseLastBlock(header + "\n", &block, &bad), BlockParse::kFound);
  EXPECT_EQ(block.dir, "/home/my bbs");
  EXPECT_EQ(block.folders,
            (std::vector<std::string>{"/home/my bbs/mail/", "/srv/packets/"}));
  // A journal of an earlier daytag: the directory, no folders.
  ASSERT_EQ(ParseLastBlock("run 2026 /home daytag a\n", &block, &bad),
            BlockParse::kFound);
  EXPECT_EQ(block.dir, "/home");
  EXPECT_TRUE(block.folders.empty());
  // A folder that is no absolute path names none.
  ASSERT_EQ(ParseLastBlock("run 2026 /home mail/ daytag a\n", &block, &bad),
            BlockParse::kFound);
  EXPECT_TRUE(block.folders.empty());
  ASSERT_EQ(ParseLastBlock("run 2026 daytag\n", &block, &bad),
            BlockParse::kFound);
  EXPECT_EQ(block.dir, "");
}

// An id line gives the file the latest change of the block left at its
// path the identity it has since; one naming no such path is damage.
TEST(JournalBlockTest, AnIdLineRenumbersTheLatestChangeOfItsPath) {
  EXPECT_EQ(FormatNewId("/m/A B", {7, 8}), "id /m/A\\x20B 7 8");
  const std::string text =
      "run t daytag\n"
      "rename /m/X /m/A 1 1.000000000 5 6\n"
      "move /m/A /p/A 1 1.000000000 5 6\n"
      "id /p/A 7 8\n"
      "rename /m/Y /m/B 1 1.000000000 5 9\n";
  JournalBlock block;
  int bad = 0;
  ASSERT_EQ(ParseLastBlock(text, &block, &bad), BlockParse::kFound);
  ASSERT_EQ(block.changes.size(), 3u);
  EXPECT_EQ(block.changes[0].id, (FileId{5, 6}));
  EXPECT_EQ(block.changes[1].id, (FileId{7, 8}));
  EXPECT_EQ(block.line_offsets[2],
            static_cast<std::int64_t>(text.find("rename /m/Y")));
  EXPECT_EQ(ParseLastBlock("run t daytag\nid /m/A 7 8\n", &block, &bad),
            BlockParse::kDamaged);
  EXPECT_EQ(bad, 2);
}

TEST(JournalBlockTest, NoBlockAndDamagedLines) {
  JournalBlock block;
  int bad = 0;
  EXPECT_EQ(ParseLastBlock("", &block, &bad), BlockParse::kNoBlock);
  EXPECT_EQ(ParseLastBlock("run 1 daytag", &block, &bad),
            BlockParse::kNoBlock);  // torn header
  EXPECT_EQ(ParseLastBlock("rename a b\n", &block, &bad), BlockParse::kDamaged);
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(ParseLastBlock("run t daytag\nrename a b\nxx\n", &block, &bad),
            BlockParse::kDamaged);
  EXPECT_EQ(bad, 3);
}

TEST(JournalWriterTest, AppendsBlocksAndCutsATornLineFirst) {
  TempDir dir;
  std::string path = dir / "J";
  DosEnv& env = *DosEnv::Default();
  {
    JournalWriter writer(&env);
    ASSERT_EQ(writer.Open(path, "run t1 daytag"), kDosOk);  // created
    ASSERT_EQ(writer.Record({ChangeKind::kRename,
                             "a/X",
                             "a/Y",
                             0,
                             {},
                             {},
                             false,
                             false,
                             {},
                             false}),
              kDosOk);
  }
  EXPECT_EQ(ReadFile(path), "run t1 daytag\nrename a/X a/Y\n");
  WriteFile(path, ReadFile(path) + "rename a/P a/");  // a killed run's end
  JournalWriter writer(&env);
  ASSERT_EQ(writer.Open(path, "run t2 daytag"), kDosOk);
  ASSERT_EQ(writer.Record({ChangeKind::kDelete,
                           "a/Z",
                           "",
                           4,
                           {5, 6},
                           {},
                           false,
                           false,
                           {},
                           false}),
            kDosOk);
  // A line whose change was not made after all goes again.
  ASSERT_EQ(writer.Record({ChangeKind::kRename,
                           "a/Q",
                           "a/R",
                           0,
                           {},
                           {1, 2},
                           true,
                           false,
                           {},
                           false}),
            kDosOk);
  ASSERT_EQ(writer.Retract(), kDosOk);
  EXPECT_EQ(writer.Close(), kDosOk);
  EXPECT_EQ(ReadFile(path),
            "run t1 daytag\nrename a/X a/Y\n"
            "run t2 daytag\ndelete a/Z 4 5.000000006\n");
}

// A second writer of one journal waits for the first to close it: the
// blocks never interleave.
TEST(JournalWriterTest, ASecondRunWaitsForTheFirstsLastLine) {
  TempDir dir;
  std::string path = dir / "J";
  DosEnv& env = *DosEnv::Default();
  auto first = std::make_unique<JournalWriter>(&env);
  ASSERT_EQ(first->Open(path, "run t1 daytag"), kDosOk);
  std::atomic<bool> opened{false};
  std::thread second([&] {
    JournalWriter writer(&env);
    ASSERT_EQ(writer.Open(path, "run t2 daytag"), kDosOk);
    opened = true;
    ASSERT_EQ(writer.Record({ChangeKind::kDelete,
                             "b",
                             "",
                             1,
                             {1, 0},
                             {},
                             false,
                             false,
                             {},
                             false}),
              kDosOk);
  });
  // The second waits for as long as the first holds the journal.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(opened);
  ASSERT_EQ(first->Record({ChangeKind::kDelete,
                           "a",
                           "",
                           1,
                           {1, 0},
                           {},
                           false,
                           false,
                           {},
                           false}),
            kDosOk);
  first.reset();
  second.join();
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
  return {ChangeKind::kRename,
          "/m/" + std::to_string(i) + ".QWK",
          "/m/" + std::to_string(i) + "X.QWK",
          0,
          {},
          {8, 9},
          true,
          false,
          {},
          false};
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
