// The built daytag's preview (--dry-run) as scripts use it: it meets what
// the run meets and ends as it ends, changing nothing, and a preview into a
// closed pipe ends at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/script_use_fixture.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ListDir;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WithoutProtectionLine;
using testing::WriteFile;

using testing::kAsNobody;
using testing::kBanner;
using testing::kNobody;
using testing::ScriptUseTest;
using testing::Tree;

// One kind of trouble the run meets: how to make it, and how to run.
struct Trouble {
  const char* name;
  bool as_nobody;  // run as an ordinary user (needs root to switch)
  std::vector<std::string> args;
  // Prepares the tree (packets in mail/ already there).
  std::function<void(const std::string& root)> prepare;
  bool deletion_mode = false;
};

// mode then owner, as mkdir and chown take them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void MakeDir(const std::string& path, mode_t mode, uid_t owner = 0) {
  ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
}

void ChownMail(const std::string& root, uid_t owner) {
  ASSERT_EQ(chown((root + "mail").c_str(), owner, owner), 0);
  for (const std::string& name : ListDir(root + "mail")) {
    ASSERT_EQ(chown((root + "mail/" + name).c_str(), owner, owner), 0);
  }
}

// The preview against the real run, for every kind of trouble the run
// meets: the preview changes nothing, and its lines, console and status
// are those of the real run with --verbose.
TEST_F(ScriptUseTest, PreviewEndsAsTheRunEnds) {
  const Trouble troubles[] = {
      {"source folder the user may not write",
       true,
       {"mail/*.QWK"},
       [](const std::string&) {}},
      {"deletion mode in a folder the user may not write",
       true,
       {"mail/*.QWK"},
       [](const std::string& root) {
         WriteFile(root + "mail/KORJUL04.QWK", "in the way");
       },
       true},
      {"target folder the user may not write",
       true,
       {"mail/*.QWK", "/C=packets"},
       [](const std::string& root) {
         ChownMail(root, kNobody);
         MakeDir(root + "packets", 0755);
       }},
      {"move into a folder the user may not write",
       true,
       {"mail/*.QWK", "/M=packets"},
       [](const std::string& root) {
         ChownMail(root, kNobody);
         MakeDir(root + "packets", 0755);
       }},
      {"missing target",
       false,
       {"mail/*.QWK", "/M=nowhere"},
       [](const std::string&) {}},
      {"log that cannot be opened",
       false,
       {"mail/*.QWK", "/L=nowhere/PACKETS.LOG"},
       [](const std::string&) {}},
      {"log that the user may not write",
       true,
       {"mail/*.QWK", "/L=PACKETS.LOG"},
       [](const std::string& root) {
         ChownMail(root, kNobody);
         WriteFile(root + "PACKETS.LOG", "old entries\r\n");
       }},
      {"journal that cannot be opened",
       false,
       {"mail/*.QWK", "--journal=nowhere/J"},
       [](const std::string&) {}},
      {"journal the run refuses (no journal)",
       false,
       {"mail/*.QWK", "--journal=NOTES.TXT"},
       [](const std::string& root) {
         WriteFile(root + "NOTES.TXT", "my notes\n");
       }},
      {"a journal appended to",
       false,
       {"mail/*.QWK", "--journal=J"},
       [](const std::string& root) {
         WriteFile(root + "J", "run 2026-12-01T00:00:00 / daytag x\ntorn");
       }},
      {"name the log takes",
       false,
       {"mail/*.QWK", "/L=mail/KORJUL04.QWK"},
       [](const std::string&) {}},
      {"name the journal takes",
       false,
       {"mail/*.QWK", "--journal=mail/KORJUL04.QWK"},
       [](const std::string&) {}},
      {"dot entries",
       false,
       {"mail/*.*", "/V=4", "/E=QWK"},
       [](const std::string&) {}},
      {"a read-only log",
       false,
       {"mail/*.QWK", "/L=RO.LOG"},
       [](const std::string& root) {
         WriteFile(root + "RO.LOG", "old entries\r\n");
         chmod((root + "RO.LOG").c_str(), 0444);
       }},
  };
  testing::SkippedRows skipped;
  const std::string no_nobody = testing::WhyNotAsNobody();
  for (const Trouble& t : troubles) {
    SCOPED_TRACE(t.name);
    if (t.as_nobody && !no_nobody.empty()) {
      skipped.Add(t.name, "a folder of an ordinary user: " + no_nobody);
      continue;
    }
    TempDir root;
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    MakeDir(root / "mail", 0755);
    for (const char* name : {"AB.QWK", "KORALLE.QWK", "KORVELIN.QWK"}) {
      WriteFile(root / "mail/" + name, std::string(name) + " data");
      SetLocalMtime(root / "mail/" + name, 1992, 7, 4);
    }
    t.prepare(root.path());
    const std::string program =
        t.deletion_mode
            ? DaytagWith([](DefaultsBlock& b) { b.CollisionMode = 'D'; })
            : std::string(DAYTAG_BIN);
    ProcessOptions options;
    options.cwd = root.path();
    if (t.as_nobody) options.prefix = kAsNobody;
    const auto before = Tree(root.path());
    std::vector<std::string> preview_args = t.args;
    preview_args.emplace_back("--dry-run");
    ProcessResult preview = RunProgram(program, preview_args, options);
    EXPECT_EQ(Tree(root.path()), before) << "the preview changed the tree";
    std::vector<std::string> run_args = t.args;
    run_args.emplace_back("--verbose");
    ProcessResult run = RunProgram(program, run_args, options);
    EXPECT_EQ(preview.exit_status, run.exit_status);
    EXPECT_EQ(preview.out, run.out);
    EXPECT_EQ(preview.err, WithoutProtectionLine(run.err));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped.Text();
}

// The cases above, each shown once as the run meets it.
TEST_F(ScriptUseTest, WhatThePreviewForesees) {
  Mail("AB.QWK");
  Mail("KORVELIN.QWK");
  // The log takes KORJUL04.QWK at AB's entry; KORVELIN is numbered.
  ProcessResult log =
      Daytag({"mail/*.QWK", "/L=mail/KORJUL04.QWK", "--dry-run"});
  EXPECT_EQ(log.exit_status, 0);
  EXPECT_EQ(log.out,
            "mail/AB.QWK -> mail/ABJUL04.QWK\n"
            "mail/KORVELIN.QWK -> mail/KORJUL04.QW1\n");
  // A log the run cannot write: each file's line tells it.
  WriteFile(root_ / "RO.LOG", "");
  ASSERT_EQ(chmod((root_ / "RO.LOG").c_str(), 0444), 0);
  ProcessResult ro = Daytag({"mail/*.QWK", "/L=RO.LOG", "--dry-run"});
  EXPECT_EQ(ro.exit_status, 1);
  EXPECT_EQ(ro.out,
            "mail/AB.QWK -> mail/ABJUL04.QWK: Unknown error while trying to "
            "write to log file (5)\n"
            "mail/KORVELIN.QWK -> mail/KORJUL04.QWK: Unknown error while "
            "trying to write to log file (5)\n");
  // A missing target: the line and status 1, as the run, before any file.
  ProcessResult target = Daytag({"mail/*.QWK", "/M=nowhere", "--dry-run"});
  EXPECT_EQ(target.exit_status, 1);
  EXPECT_EQ(target.out, "");
  EXPECT_EQ(target.err, kBanner +
                            "Directory nowhere/ does not exist. Terminating "
                            "program...\n");
  // The dot entries fail as in the run, and take no name from a file.
  ProcessResult dots = Daytag({"mail/*.*", "/V=4", "/E=QWK", "--dry-run"});
  EXPECT_EQ(dots.exit_status, 0);
  EXPECT_EQ(dots.out,
            "mail/. -> mail/.: Error # 5 while trying to rename file\n"
            "mail/.. -> mail/..: Error # 5 while trying to rename file\n"
            "mail/AB.QWK -> mail/SATJUL04.QWK\n"
            "mail/KORVELIN.QWK -> mail/SATJUL04.QW1\n");
  if (const std::string why = testing::WhyNotAsNobody(); !why.empty())
    GTEST_SKIP() << "a read-only folder needs an ordinary user: " << why;
  ProcessResult locked =
      Daytag({"mail/*.QWK", "--dry-run"}, DAYTAG_BIN, kAsNobody);
  EXPECT_EQ(locked.exit_status, 1);
  EXPECT_EQ(locked.out,
            "mail/AB.QWK -> mail/AB.QWK: Error # 5 while trying to rename "
            "file\n"
            "mail/KORVELIN.QWK -> mail/KORVELIN.QWK: Error # 5 while trying "
            "to rename file\n");
}

// A preview or --verbose whose standard output loses its reader ends at
// once and silently, as a filter does; the DOS log there keeps its stop.
TEST_F(ScriptUseTest, ClosedStandardOutputEndsQuietly) {
  // More lines than a pipe holds, so that head is gone before the last.
  constexpr int kFiles = 3000;
  std::set<std::string> packets;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "P" + std::to_string(i) + ".QWK";
    WriteFile(root_ / ("mail/" + name), "p");
    packets.insert(name);
  }
  const std::string daytag = DAYTAG_BIN;
  ProcessResult head =
      Daytag({"-c", "'" + daytag +
                        "' 'mail/*.QWK' --dry-run | head -c 1; echo "
                        "\"status ${PIPESTATUS[0]}\" >&2"},
             "/bin/bash");
  EXPECT_EQ(head.out, "m");
  EXPECT_EQ(head.err, kBanner + "status 141\n");

  ProcessOptions closed;
  closed.cwd = root_.path();
  closed.stdout_reader_closed = true;
  ProcessResult preview =
      RunProgram(DAYTAG_BIN, {"mail/*.QWK", "--dry-run"}, closed);
  EXPECT_EQ(preview.exit_status, 141);
  EXPECT_EQ(preview.err, kBanner);
  // A real run ends after the file in hand: one file renamed.
  ProcessResult verbose =
      RunProgram(DAYTAG_BIN, {"mail/*.QWK", "--verbose", "--quiet"}, closed);
  EXPECT_EQ(verbose.exit_status, 141);
  EXPECT_EQ(verbose.err, "");
  std::vector<std::string> names = ListDir(root_ / "mail");
  EXPECT_EQ(std::count_if(
                names.begin(), names.end(),
                [&](const std::string& n) { return packets.count(n) == 0; }),
            1);
  ProcessResult log = RunProgram(DAYTAG_BIN, {"mail/*.QWK", "/L="}, closed);
  EXPECT_EQ(log.exit_status, 31);
  EXPECT_EQ(log.err, kBanner +
                         "Runtime error 031 at LogTransaction writing standard "
                         "output.\n");
}

}  // namespace
}  // namespace daytag
