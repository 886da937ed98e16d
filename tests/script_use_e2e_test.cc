// The built daytag as scripts and cron jobs use it: a mistyped long option
// or a pattern the shell expanded changes nothing, --quiet and --verbose,
// and console lines that name what the user can find.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/script_use_fixture.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ListDir;
using testing::ProcessResult;
using testing::ReadFile;

using testing::kBanner;
using testing::ScriptUseTest;
using testing::Tree;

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

// A failed move names the file under its new name; a log that cannot be
// written is named once, with the cause.
TEST_F(ScriptUseTest, ConsoleLinesOfAFailedMoveAndLog) {
  Mail("AB.QWK");
  Mail("KORVELIN.QWK");
  // Directories hold the packets' names in the target.
  for (const char* held : {"held", "held/ABJUL04.QWK", "held/KORJUL04.QWK"}) {
    ASSERT_EQ(mkdir((root_ / held).c_str(), 0755), 0) << held;
  }
  ProcessResult r = Daytag({"mail/*.QWK", "/M=held", "/L=nolog/PACKETS.LOG"});
  EXPECT_EQ(r.exit_status, 1);
  const std::string log_line =
      "Unknown error while trying to write to log file (3)\n";
  const std::string cause = ": Unable to open destination file during copy\n";
  EXPECT_EQ(r.err, kBanner + "mail/ABJUL04.QWK" + cause + log_line +
                       "daytag: cannot write the log nolog/PACKETS.LOG: No "
                       "such file or directory\n"
                       "mail/KORJUL04.QWK" +
                       cause + log_line);
  EXPECT_EQ(ListDir(root_ / "mail"),
            (std::vector<std::string>{"ABJUL04.QWK", "KORJUL04.QWK"}));
}

}  // namespace
}  // namespace daytag
