// The built daytag as scripts and cron jobs use it: a mistyped long option
// or a pattern the shell expanded changes nothing, --quiet and --verbose, a
// preview that meets what the run meets and ends as it ends, a preview
// into a closed pipe, and console lines that name what the user can find.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::kBannerText;
using testing::ListDir;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

const std::string kBanner = kBannerText;
// Runs a program as the ordinary user nobody.
const std::vector<std::string> kAsNobody = {
    "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
constexpr uid_t kNobody = 65534;

// Every entry below dir with its contents: what a run may not change.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    std::string path = dir + name;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      for (const auto& [sub, what] : Tree(path + "/")) {
        tree[name + "/" + sub] = what;
      }
      tree[name + "/"] = "";
    } else {
      tree[name] = ReadFile(path) + " @" + std::to_string(st.st_mtime);
    }
  }
  return tree;
}

// A scratch root (that the user nobody may enter) holding mail/ with
// packets stamped in July 1992.
class ScriptUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ / "mail").c_str(), 0755), 0);
  }

  // A packet in mail/ stamped 4 July 1992 (year 1979: no valid date).
  void Mail(const std::string& name, int year = 1992) {
    WriteFile(root_ / ("mail/" + name), name + " data");
    SetLocalMtime(root_ / ("mail/" + name), year, 7, 4);
  }

  ProcessResult Daytag(const std::vector<std::string>& args,
                       const std::string& program = DAYTAG_BIN,
                       const std::vector<std::string>& prefix = {}) {
    ProcessOptions options;
    options.cwd = root_.path();
    options.prefix = prefix;
    return RunProgram(program, args, options);
  }

  // A copy of daytag, in a folder nobody may read, with its defaults
  // record changed by edit.
  std::string DaytagWith(const std::function<void(DefaultsBlock&)>& edit) {
    EXPECT_EQ(chmod(bin_.path().c_str(), 0755), 0);
    std::string path = bin_ / ("daytag" + std::to_string(++copies_));
    EXPECT_TRUE(testing::CopyWithRecord(DAYTAG_BIN, path, edit));
    return path;
  }

  TempDir root_;
  TempDir bin_;
  int copies_ = 0;
};

// A mistyped long option, in every place of the line, changes nothing:
// status 2, the word named, no banner, no file touched; the stored
// defaults would move every packet.
TEST_F(ScriptUseTest, MistypedLongOptionsChangeNothing) {
  Mail("KORVELIN.QWK");
  Mail("AB.QWK");
  ASSERT_EQ(mkdir((root_ / "packets").c_str(), 0755), 0);
  const std::string daytag = DaytagWith([](DefaultsBlock& b) {
    b.FileSpec = "mail/*.QWK";
    b.TransferMode = 'M';
    b.TargetDir = "packets/";
  });
  const auto before = Tree(root_.path());
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"/D", "--dry_run"}, "unrecognized option '--dry_run'"},
      {{"--dryrun", "/D"}, "unrecognized option '--dryrun'"},
      {{"mail/*.QWK", "--dryrun"}, "unrecognized option '--dryrun'"},
      {{"/S", "--verbos"}, "unrecognized option '--verbos'"},
      {{"/?", "--quite"}, "unrecognized option '--quite'"},
      {{"/D", "--"}, "unrecognized option '--'"},
      {{"/D", "--dry"}, "unrecognized option '--dry'"},
      {{"/D", "--Dry-Run"}, "unrecognized option '--Dry-Run'"},
      {{"/D", "--journal"},
       "option '--journal' requires a file: --journal=FILE"},
      {{"/D", "--quiet=yes"}, "option '--quiet' doesn't allow an argument"},
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--help", "--x=1"}, "unrecognized option '--x=1'"},
      {{"--version", "--dry-run=no"},
       "option '--dry-run' doesn't allow an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
    ProcessResult r = Daytag(c.args, daytag);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, "daytag: " + c.error + "\nTry 'daytag --help'.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Tree(root_.path()), before);
  }
  // The DOS switches keep their own answer.
  ProcessResult dos = Daytag({"/D", "/X"}, daytag);
  EXPECT_EQ(dos.exit_status, 0);
  EXPECT_EQ(dos.err, kBanner);  // /D ends the walk before /X
  EXPECT_EQ(ListDir(root_ / "packets"),
            (std::vector<std::string>{"ABJUL04.QWK", "KORJUL04.QWK"}));
}

// Two or more FileSpec words (an unquoted pattern the shell expanded)
// change nothing; the line names them and the pattern to quote.
TEST_F(ScriptUseTest, MoreThanOneFileSpecChangesNothing) {
  Mail("AB.QWK");
  Mail("KORVELIN.QWK");
  Mail("NOTE.TXT");
  Mail("README");
  Mail("TODO");
  ASSERT_EQ(mkdir((root_ / "it's").c_str(), 0755), 0);
  const auto before = Tree(root_.path());
  const std::string hint =
      "; quote the pattern so that the shell leaves it to daytag";
  const struct {
    std::vector<std::string> args;
    std::string named;
    std::string pattern;  // "" for no suggestion
  } cases[] = {
      {{"mail/AB.QWK", "mail/KORVELIN.QWK"},
       "mail/AB.QWK, mail/KORVELIN.QWK",
       "'mail/*.QWK'"},
      {{"mail/ab.qwk", "mail/KORVELIN.QWK", "/V=3"},
       "mail/ab.qwk, mail/KORVELIN.QWK",
       "'mail/*.qwk'"},
      {{"mail/AB.QWK", "mail/KORVELIN.QWK", "mail/NOTE.TXT", "/M=x"},
       "mail/AB.QWK, mail/KORVELIN.QWK and 1 more",
       "'mail/*.*'"},
      {{"mail/README", "mail/TODO"}, "mail/README, mail/TODO", "'mail/*'"},
      {{"it's/A.QWK", "it's/B.QWK"},
       "it's/A.QWK, it's/B.QWK",
       "'it'\\''s/*.QWK'"},
      {{"mail/AB.QWK", "KORVELIN.QWK"}, "mail/AB.QWK, KORVELIN.QWK", ""},
      {{"-mail/AB.QWK", "/L=x", "mail/NOTE.TXT", "/D"},
       "-mail/AB.QWK, mail/NOTE.TXT",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    ProcessResult r = Daytag(c.args);
    EXPECT_EQ(r.exit_status, 2);
    std::string want =
        "daytag: more than one FileSpec (" + c.named + ")" + hint;
    if (!c.pattern.empty()) want += ": daytag " + c.pattern;
    EXPECT_EQ(r.err, want + "\n");
    EXPECT_EQ(Tree(root_.path()), before);
  }
  // The walk of the command line ends at /S: one FileSpec before it.
  ProcessResult settings = Daytag({"mail/AB.QWK", "/S", "mail/NOTE.TXT"});
  EXPECT_EQ(settings.exit_status, 0);
  EXPECT_EQ(settings.err.substr(0, 31), "Current FileSpec  : mail/AB.QWK");
}

// --quiet: no banner; only what failed, for runs, previews and undos.
TEST_F(ScriptUseTest, QuietWritesOnlyWhatFailed) {
  Mail("KORVELIN.QWK");
  ProcessResult clean = Daytag({"mail/*.QWK", "--quiet", "--journal=J"});
  EXPECT_EQ(clean.exit_status, 0);
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(ListDir(root_ / "mail"), std::vector<std::string>{"KORJUL04.QWK"});

  ProcessResult undo = Daytag({"--undo=J", "--quiet"});
  EXPECT_EQ(undo.exit_status, 0);
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(ListDir(root_ / "mail"), std::vector<std::string>{"KORVELIN.QWK"});

  Mail("OLD.QWK", 1979);
  for (const char* preview : {"", "--dry-run"}) {
    SCOPED_TRACE(preview);
    std::vector<std::string> args = {"--quiet", "mail/*.QWK"};
    if (*preview != 0) args.emplace_back(preview);
    ProcessResult failing = Daytag(args);
    EXPECT_EQ(failing.exit_status, 1);
    EXPECT_EQ(failing.err,
              "mail/OLD.QWK: File date stamp is not a valid date, file not "
              "renamed\n");
  }
  // A run-time error stop: deletion mode and a read-only file in the way.
  const std::string deleting =
      DaytagWith([](DefaultsBlock& b) { b.CollisionMode = 'D'; });
  Mail("KORALLE.QWK");
  ASSERT_EQ(chmod((root_ / "mail/KORJUL04.QWK").c_str(), 0444), 0);
  ProcessResult stop = Daytag({"mail/KORALLE.QWK", "--quiet"}, deleting);
  EXPECT_EQ(stop.exit_status, 5);
  EXPECT_EQ(stop.err,
            "Runtime error 005 at RenameFile deleting mail/KORJUL04.QWK.\n");
}

// --verbose: a line per file on standard output as the run handles it,
// beside what the run did to the tree.
TEST_F(ScriptUseTest, VerboseTellsWhatTheRunDid) {
  Mail("AB.QWK");
  Mail("KORALLE.QWK");
  Mail("KORVELIN.QWK");
  Mail("OLD.QWK", 1979);
  ASSERT_EQ(mkdir((root_ / "packets").c_str(), 0755), 0);
  ProcessResult r = Daytag({"mail/*.QWK", "/M=packets", "--verbose"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out,
            "mail/AB.QWK -> mail/ABJUL04.QWK, moved to packets/ABJUL04.QWK\n"
            "mail/KORALLE.QWK -> mail/KORJUL04.QWK, moved to "
            "packets/KORJUL04.QWK\n"
            "mail/KORVELIN.QWK -> mail/KORJUL04.QW1, moved to "
            "packets/KORJUL04.QW1\n"
            "mail/OLD.QWK -> mail/OLD.QWK: File date stamp is not a valid "
            "date, file not renamed\n");
  EXPECT_EQ(ListDir(root_ / "mail"), std::vector<std::string>{"OLD.QWK"});
  EXPECT_EQ(ListDir(root_ / "packets"),
            (std::vector<std::string>{"ABJUL04.QWK", "KORJUL04.QW1",
                                      "KORJUL04.QWK"}));
  EXPECT_EQ(ReadFile(root_ / "packets/KORJUL04.QW1"), "KORVELIN.QWK data");
  // The undo tells each step back.
  Mail("AB.QWK");
  ProcessResult again = Daytag({"mail/AB.QWK", "--journal=J"});
  ASSERT_EQ(again.exit_status, 0);
  ProcessResult undo = Daytag({"--undo=J", "--verbose"});
  EXPECT_EQ(undo.exit_status, 0);
  EXPECT_EQ(undo.out, "mail/ABJUL04.QWK -> mail/AB.QWK\n");
}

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
  };
  for (const Trouble& t : troubles) {
    SCOPED_TRACE(t.name);
    if (t.as_nobody && geteuid() != 0) continue;  // skipped below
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
    EXPECT_EQ(preview.err, run.err);
  }
  if (geteuid() != 0) {
    GTEST_SKIP() << "the cases of an ordinary user's folders need root to "
                    "switch to the user nobody";
  }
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
  // A missing target: the lines and status 1, as the run.
  ProcessResult target = Daytag({"mail/*.QWK", "/M=nowhere", "--dry-run"});
  EXPECT_EQ(target.exit_status, 1);
  EXPECT_EQ(target.err, kBanner +
                            "mail/ABJUL04.QWK: Error # 3 while trying to copy "
                            "file\n"
                            "mail/KORJUL04.QWK: Error # 3 while trying to copy "
                            "file\n");
  // The dot entries fail as in the run, and take no name from a file.
  ProcessResult dots = Daytag({"mail/*.*", "/V=4", "/E=QWK", "--dry-run"});
  EXPECT_EQ(dots.exit_status, 0);
  EXPECT_EQ(dots.out,
            "mail/. -> mail/.: Error # 5 while trying to rename file\n"
            "mail/.. -> mail/..: Error # 5 while trying to rename file\n"
            "mail/AB.QWK -> mail/SATJUL04.QWK\n"
            "mail/KORVELIN.QWK -> mail/SATJUL04.QW1\n");
  if (geteuid() != 0)
    GTEST_SKIP() << "a read-only folder needs an ordinary user";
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

// A failed move names the file under its new name; a log that cannot be
// written is named once, with the cause.
TEST_F(ScriptUseTest, ConsoleLinesOfAFailedMoveAndLog) {
  Mail("AB.QWK");
  Mail("KORVELIN.QWK");
  ProcessResult r =
      Daytag({"mail/*.QWK", "/M=nowhere", "/L=nolog/PACKETS.LOG"});
  EXPECT_EQ(r.exit_status, 1);
  const std::string log_line =
      "Unknown error while trying to write to log file (3)\n";
  EXPECT_EQ(r.err, kBanner +
                       "mail/ABJUL04.QWK: Error # 3 while trying to copy "
                       "file\n" +
                       log_line +
                       "daytag: cannot write the log nolog/PACKETS.LOG: No "
                       "such file or directory\n"
                       "mail/KORJUL04.QWK: Error # 3 while trying to copy "
                       "file\n" +
                       log_line);
  EXPECT_EQ(ListDir(root_ / "mail"),
            (std::vector<std::string>{"ABJUL04.QWK", "KORJUL04.QWK"}));
}

}  // namespace
}  // namespace daytag
