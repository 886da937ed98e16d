// The built daytag renaming, numbering, copying and moving files in real
// scratch directories; outcomes read from the directories, the console and
// the transaction log.
#include "tests/rename_e2e.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::kNoErrors;
using testing::ListDir;
using testing::Mtime;
using testing::Numbered;
using testing::PathExists;
using testing::Populate;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RenameE2eTest;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::Sorted;
using testing::TempDir;
using testing::WriteFile;

// One row of the table: the test derives the listings, the console text and the exit status it
// expects from these fields, so a row states just its inputs and where the file ends up. Rows are
// initialized by position, so the order of the fields matters, and a row that sets reason must
// spell out contents and year too.
struct OneFileCase {
  const char* label;
  std::string found;  // the file the run finds
  // $SRC and $DST stand for the scratch directories of the test at hand, whose paths a static
  // table cannot know.
  std::vector<std::string> args;
  // They must all still be there afterwards under the same names. Names already taken here drive
  // the numbering, which overwrites the tail of the extension, or of the base when there is none:
  // after KORJUL04.QW9 comes KORJUL04.Q10, after .Q99 comes .100, and KORJUL04 without an
  // extension becomes KORJUL01 and, past 99, KORJU100.
  std::vector<std::string> in_src;  // other entries before the run
  // These count as taken when the file is to be transferred: with /C=$DST, a KORJUL04.QWK here
  // makes the file KORJUL04.QW1 in both directories. Without /C or /M the same entry changes
  // nothing.
  std::vector<std::string> in_dst;
  // Empty when the file has left SRC, as after a successful move. After a failure it shows how far
  // the run came: the old name if the rename failed, the new one if the transfer did.
  std::string src_holds;  // the name that holds the file in SRC after it
  // Also empty when a transfer was asked for but the file already bore its date-coded name, in
  // either letter case: such a file stays in SRC and still counts as free of errors.
  std::string dst_holds;  // the name of its copy in DST, if any
  std::string outcome;    // last line of the log entry
  std::string contents = "KORVELIN data";
  // The year does not show in the new name, but it decides whether the stamp is accepted: 1975 and
  // 2090 leave the file unrenamed and untransferred.
  int year = 1992;  // of the found file's stamp (4 July, noon)
  // The system's reason that the console adds to a failed call's line.
  std::string reason = "";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OneFileCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const OneFileCase& c, std::ostream* os) { *os << c.label; }

// The rename comes before the transfer, so a file that fails this way already has its new name in
// SRC.
constexpr const char* kSameFile =
    "Error : Source and destination files are the same during copy";
const std::string kBanner = testing::kBannerText;

// What a run writes on the console after the banner and its status: a
// failed file (its entry's outcome "Error : text") gets the line
// "path: text", with " (reason)" when the system gave one, and makes the
// status 1.
std::string FailureLine(const std::string& path, const std::string& outcome,
                        const std::string& reason) {
  // For path P, outcome "Error : Error # 5 while trying to rename file" and reason "File exists",
  // the result is "P: Error # 5 while trying to rename file (File exists)" and a newline.
  const std::string prefix = "Error : ";
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test. The empty result doubles as the sign of success for the caller.
  if (outcome.rfind(prefix, 0) != 0) return "";
  return path + ": " + outcome.substr(prefix.size()) +
         (reason.empty() ? "" : " (" + reason + ")") + "\n";
}

class OneFileTest : public RenameE2eTest,
                    public ::testing::WithParamInterface<OneFileCase> {};

TEST_P(OneFileTest, DirectoriesAndLogAfterTheRun) {
  const OneFileCase& c = GetParam();
  Populate(src_, c.in_src);
  Populate(dst_, c.in_dst);
  WriteFile(src_ + c.found, c.contents);
  // Set after the write, which would otherwise put the current time back on the file.
  SetLocalMtime(src_ + c.found, c.year, 7, 4);
  // Read before the run, since a move leaves no source to compare the copy with.
  const time_t stamp = Mtime(src_ + c.found);

  ProcessResult r = Daytag(src_ + c.found, c.args);
  // A failed file is named where it is after the run.
  const std::string failure =
      FailureLine(src_ + (c.src_holds.empty() ? c.found : c.src_holds),
                  c.outcome, c.reason);
  EXPECT_EQ(r.exit_status, failure.empty() ? 0 : 1);
  // The whole error stream is compared, so an extra warning fails the case as well.
  EXPECT_EQ(r.err, kBanner + failure);

  std::vector<std::string> src_after = c.in_src;
  // An empty holder name is pushed too; the comparison below can hold only if Sorted leaves empty
  // names out.
  src_after.push_back(c.src_holds);
  std::vector<std::string> dst_after = c.in_dst;
  dst_after.push_back(c.dst_holds);
  EXPECT_EQ(ListDir(src_), Sorted(src_after));
  EXPECT_EQ(ListDir(dst_), Sorted(dst_after));
  if (!c.src_holds.empty()) {
    EXPECT_EQ(ReadFile(src_ + c.src_holds), c.contents);
  }
  if (!c.dst_holds.empty()) {
    EXPECT_EQ(ReadFile(dst_ + c.dst_holds), c.contents);
    // A copy or move must carry the source's time over, not the time of the run.
    EXPECT_EQ(Mtime(dst_ + c.dst_holds), stamp);
  }
  std::vector<std::string> log = LogLines();
  // An assertion that stops the test, because back() on an empty vector is undefined.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), c.outcome);
}

// A target that does not exist or is no directory ends the run before its
// first file, with the directory named: nothing is renamed, logged or
// moved, and a rerun with the right target finds every file as it was.
TEST_F(RenameE2eTest, AMissingTargetEndsTheRunBeforeAnyChange) {
  // A plain file under a name that two of the cases give as their target: it exists but is no
  // directory.
  WriteFile(dst_ + "FILE", "a file");
  struct Case {
    std::vector<std::string> args;
    // It ends in a slash even though the argument has none: /M=$DSTFILE is reported as FILE/
    // within DST.
    std::string named;  // the directory as the line names it
  } cases[] = {
      {{"/M=$ROOTNOPE"}, root_ / "NOPE/"},
      {{"/C=$ROOTNOPE"}, root_ / "NOPE/"},
      {{"/M=$DSTFILE"}, dst_ + "FILE/"},
      {{"/C=$DSTFILE", "--dry-run"}, dst_ + "FILE/"},
      {{"/M=$ROOTNOPE/DEEPER", "--journal=$ROOTJ"}, root_ / "NOPE/DEEPER/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    // The cases share one set of directories, so each starts by putting the same source file back.
    WriteFile(src_ + "KORVELIN.QWK", "KORVELIN data");
    SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
    ProcessResult r = Daytag(src_ + "*.QWK", c.args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, kBanner + "Directory " + c.named +
                         " does not exist. Terminating program...\n");
    // The old name shows that the target is checked before the rename, not just before the
    // transfer.
    EXPECT_EQ(ListDir(src_), std::vector<std::string>{"KORVELIN.QWK"});
    EXPECT_EQ(ListDir(dst_), std::vector<std::string>{"FILE"});
    EXPECT_FALSE(PathExists(log_));
    // The last case alone asks for a journal at this path, and even there none may be created.
    EXPECT_FALSE(PathExists(root_ / "J"));
  }
  // This run takes the file the last case left behind; KOR from its name and JUL04 from its stamp
  // make KORJUL04.QWK.
  ProcessResult right = Daytag(src_ + "*.QWK", {"/M=$DST"});
  EXPECT_EQ(right.exit_status, 0);
  EXPECT_EQ(ListDir(dst_), (std::vector<std::string>{"FILE", "KORJUL04.QWK"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneFileTest,
    ::testing::Values(
        OneFileCase{
            "Plain", "KORVELIN.QWK", {}, {}, {}, "KORJUL04.QWK", "", kNoErrors},
        OneFileCase{"Copy",
                    "KORVELIN.QWK",
                    {"/C=$DST"},
                    {},
                    {},
                    "KORJUL04.QWK",
                    "KORJUL04.QWK",
                    kNoErrors},
        OneFileCase{"Move",
                    "KORVELIN.QWK",
                    {"/M=$DST"},
                    {},
                    {},
                    "",
                    "KORJUL04.QWK",
                    kNoErrors},
        OneFileCase{"EmptyFileCopied",
                    "KORVELIN.QWK",
                    {"/C=$DST"},
                    {},
                    {},
                    "KORJUL04.QWK",
                    "KORJUL04.QWK",
                    kNoErrors,
                    ""},
        OneFileCase{"AlreadyNamed",
                    "KORJUL04.QWK",
                    {"/C=$DST"},
                    {},
                    {},
                    "KORJUL04.QWK",
                    "",
                    kNoErrors},
        OneFileCase{"AlreadyNamedExtensionInOtherCase",
                    "KORJUL04.QWK",
                    {"/E=qwk", "/M=$DST"},
                    {},
                    {},
                    "KORJUL04.QWK",
                    "",
                    kNoErrors},
        OneFileCase{"AlreadyNamedBaseInLowerCase",
                    "korjul04.qwk",
                    {"/M=$DST"},
                    {},
                    {},
                    "korjul04.qwk",
                    "",
                    kNoErrors},
        OneFileCase{"NewExtension",
                    "KORVELIN.QWK",
                    {"/E=OLD"},
                    {},
                    {},
                    "KORJUL04.OLD",
                    "",
                    kNoErrors},
        OneFileCase{"NoExtension",
                    "KORVELIN.QWK",
                    {"/E=."},
                    {},
                    {},
                    "KORJUL04",
                    "",
                    kNoErrors},
        OneFileCase{"NumberedInSource",
                    "KORVELIN.QWK",
                    {},
                    Numbered("KORJUL04.QWK", 1),
                    {},
                    "KORJUL04.QW2",
                    "",
                    kNoErrors},
        OneFileCase{"NumberedToTwoDigits",
                    "KORVELIN.QWK",
                    {},
                    Numbered("KORJUL04.QWK", 9),
                    {},
                    "KORJUL04.Q10",
                    "",
                    kNoErrors},
        OneFileCase{"NumberedToThreeDigits",
                    "KORVELIN.QWK",
                    {},
                    Numbered("KORJUL04.QWK", 99),
                    {},
                    "KORJUL04.100",
                    "",
                    kNoErrors},
        OneFileCase{"NumberedWithoutExtension",
                    "KORVELIN",
                    {},
                    Numbered("KORJUL04", 0),
                    {},
                    "KORJUL01",
                    "",
                    kNoErrors},
        OneFileCase{"NumberedWithoutExtensionIntoTheBase",
                    "KORVELIN",
                    {},
                    Numbered("KORJUL04", 99),
                    {},
                    "KORJU100",
                    "",
                    kNoErrors},
        OneFileCase{"NumberedForTheTarget",
                    "KORVELIN.QWK",
                    {"/C=$DST"},
                    {},
                    Numbered("KORJUL04.QWK", 0),
                    "KORJUL04.QW1",
                    "KORJUL04.QW1",
                    kNoErrors},
        OneFileCase{"TargetIgnoredWithoutTransfer",
                    "KORVELIN.QWK",
                    {},
                    {},
                    Numbered("KORJUL04.QWK", 0),
                    "KORJUL04.QWK",
                    "",
                    kNoErrors},
        OneFileCase{"DirectoryBearsTheName",
                    "KORVELIN.QWK",
                    {"/C=$DST"},
                    {"KORJUL04.QWK/"},
                    {},
                    "KORVELIN.QWK",
                    "",
                    "Error : Error # 5 while trying to rename file",
                    "KORVELIN data",
                    1992,
                    "File exists"},
        OneFileCase{"CopyToTheSourceDirectory",
                    "KORVELIN.QWK",
                    {"/C=$SRC"},
                    {},
                    {},
                    "KORJUL04.QWK",
                    "",
                    kSameFile},
        OneFileCase{"MoveToTheSourceDirectory",
                    "KORVELIN.QWK",
                    {"/M=$SRC"},
                    {},
                    {},
                    "KORJUL04.QWK",
                    "",
                    kSameFile},
        OneFileCase{"StampBefore1980",
                    "KORVELIN.QWK",
                    {"/M=$DST"},
                    {},
                    {},
                    "KORVELIN.QWK",
                    "",
                    "Error : File date stamp is not a valid date, file not "
                    "renamed",
                    "KORVELIN data",
                    1975},
        OneFileCase{"StampAfter2078",
                    "KORVELIN.QWK",
                    {"/M=$DST"},
                    {},
                    {},
                    "KORVELIN.QWK",
                    "",
                    "Error : File date stamp is not a valid date, file not "
                    "renamed",
                    "KORVELIN data",
                    2090}),
    [](const ::testing::TestParamInfo<OneFileCase>& param_info) {
      // The label becomes the last part of the test's name, so GoogleTest needs it to be unique in
      // the table and made of letters, digits or underscores.
      return std::string(param_info.param.label);
    });

// In deletion mode the file in the way goes, in the target directory first
// and then in the source directory.

}  // namespace
}  // namespace daytag
