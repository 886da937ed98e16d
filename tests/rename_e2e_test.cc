// The built daytag renaming, numbering, copying and moving files in real
// scratch directories; outcomes read from the directories, the console and
// the transaction log.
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

using testing::ListDir;
using testing::PathExists;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// Files and directories (a name ending in '/') stamped 4 July 1992.
void Populate(const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    std::string path = dir + n;
    if (n.back() == '/') {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
      path.pop_back();
    } else {
      WriteFile(path, "other");
    }
    SetLocalMtime(path, 1992, 7, 4);
  }
}

// name and its numbered forms 1 to last (the end of the name replaced).
std::vector<std::string> Numbered(const std::string& name, int last) {
  std::vector<std::string> names = {name};
  for (int n = 1; n <= last; ++n) {
    std::string digits = std::to_string(n);
    names.push_back(name.substr(0, name.size() - digits.size()) + digits);
  }
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  for (std::string& n : names) {
    if (!n.empty() && n.back() == '/') n.pop_back();
  }
  names.erase(std::remove(names.begin(), names.end(), ""), names.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

time_t Mtime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// A scratch tree: SRC/ and DST/ below a root that also holds the log.
class RenameE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(src_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dst_.c_str(), 0755), 0);
  }

  // Runs program on spec with args ($SRC, $DST and $ROOT replaced) and,
  // unless told otherwise, the log in the root.
  ProcessResult Daytag(const std::string& spec, std::vector<std::string> args,
                       const std::string& program = DAYTAG_BIN,
                       bool with_log = true) {
    for (std::string& a : args) {
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"$SRC", src_},
            {"$DST", dst_},
            {"$ROOT", root_.path()}}) {
        std::size_t at = a.find(key);
        if (at != std::string::npos) a.replace(at, key.size(), value);
      }
    }
    args.insert(args.begin(), spec);
    if (with_log) args.push_back("/L=" + log_);
    return RunProgram(program, args);
  }

  // A copy of daytag whose defaults record selects deletion of the file in
  // the way instead of numbering.
  std::string DeletionModeDaytag() {
    std::string path = bin_ / "daytag";
    EXPECT_TRUE(testing::CopyWithRecord(
        DAYTAG_BIN, path, [](DefaultsBlock& b) { b.CollisionMode = 'D'; }));
    return path;
  }

  // The log's lines (CR LF removed).
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (std::string line : testing::Lines(ReadFile(log_))) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  TempDir root_;
  TempDir bin_;
  std::string src_ = root_ / "SRC/";
  std::string dst_ = root_ / "DST/";
  std::string log_ = root_ / "LOG.TXT";
};

struct OneFileCase {
  const char* label;
  std::string found;  // the file the run finds
  std::vector<std::string> args;
  std::vector<std::string> in_src;  // other entries before the run
  std::vector<std::string> in_dst;
  std::string src_holds;  // the name that holds the file in SRC after it
  std::string dst_holds;  // the name of its copy in DST, if any
  std::string outcome;    // last line of the log entry
  std::string contents = "KORVELIN data";
  int year = 1992;  // of the found file's stamp (4 July, noon)
};

void PrintTo(const OneFileCase& c, std::ostream* os) { *os << c.label; }

constexpr const char* kNoErrors = "No errors during transaction";
constexpr const char* kSameFile =
    "Error : Source and destination files are the same during copy";
const std::string kBanner = testing::kBannerText;

// What a run writes on the console after the banner and its status: a
// failed file (its entry's outcome "Error : text") gets the line
// "path: text" and makes the status 1.
std::string FailureLine(const std::string& path, const std::string& outcome) {
  const std::string prefix = "Error : ";
  if (outcome.rfind(prefix, 0) != 0) return "";
  return path + ": " + outcome.substr(prefix.size()) + "\n";
}

class OneFileTest : public RenameE2eTest,
                    public ::testing::WithParamInterface<OneFileCase> {};

TEST_P(OneFileTest, DirectoriesAndLogAfterTheRun) {
  const OneFileCase& c = GetParam();
  Populate(src_, c.in_src);
  Populate(dst_, c.in_dst);
  WriteFile(src_ + c.found, c.contents);
  SetLocalMtime(src_ + c.found, c.year, 7, 4);
  const time_t stamp = Mtime(src_ + c.found);

  ProcessResult r = Daytag(src_ + c.found, c.args);
  // A failed file is named where it is after the run.
  const std::string failure = FailureLine(
      src_ + (c.src_holds.empty() ? c.found : c.src_holds), c.outcome);
  EXPECT_EQ(r.exit_status, failure.empty() ? 0 : 1);
  EXPECT_EQ(r.err, kBanner + failure);

  std::vector<std::string> src_after = c.in_src;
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
    EXPECT_EQ(Mtime(dst_ + c.dst_holds), stamp);
  }
  std::vector<std::string> log = LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), c.outcome);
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
                    "Error : Error # 5 while trying to rename file"},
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
        OneFileCase{"MissingTargetDirectory",
                    "KORVELIN.QWK",
                    {"/M=$ROOT/NOPE"},
                    {},
                    {},
                    "KORJUL04.QWK",
                    "",
                    "Error : Error # 3 while trying to copy file"},
        OneFileCase{"TargetIsNoDirectory",
                    "KORVELIN.QWK",
                    {"/C=$DST/FILE"},
                    {},
                    {"FILE"},
                    "KORJUL04.QWK",
                    "",
                    "Error : Error # 3 while trying to copy file"},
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
      return std::string(param_info.param.label);
    });

// In deletion mode the file in the way goes, in the target directory first
// and then in the source directory.
TEST_F(RenameE2eTest, DeletionModeReplacesTheFilesInTheWay) {
  std::string daytag = DeletionModeDaytag();
  WriteFile(src_ + "KORVELIN.QWK", "new");
  SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
  WriteFile(src_ + "KORJUL04.QWK", "old in source");
  WriteFile(dst_ + "KORJUL04.QWK", "old in target");
  ProcessResult r = Daytag(src_ + "KORVELIN.QWK", {"/M=$DST"}, daytag);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ListDir(src_).empty());
  EXPECT_EQ(ReadFile(dst_ + "KORJUL04.QWK"), "new");
  EXPECT_EQ(LogLines().back(), kNoErrors);
}

// The run's own log in the way of a new name is never deleted, in the
// source or the target directory: that rename is refused, the log goes on.
TEST_F(RenameE2eTest, DeletionModeKeepsTheLogInTheWay) {
  std::string daytag = DeletionModeDaytag();
  for (const std::string& log :
       {src_ + "KORJUL04.QWK", dst_ + "KORJUL04.QWK"}) {
    SCOPED_TRACE(log);
    for (const std::string& dir : {src_, dst_}) {
      for (const std::string& n : ListDir(dir)) unlink((dir + n).c_str());
    }
    WriteFile(src_ + "KORVELIN.QWK", "new");
    SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
    WriteFile(log, "old entry\r\n");
    ProcessResult r = Daytag(src_ + "KORV*.QWK", {"/M=$DST", "/L=" + log},
                             daytag, /*with_log=*/false);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, kBanner + src_ +
                         "KORVELIN.QWK: Error # 5 while trying to rename "
                         "file\n");
    EXPECT_EQ(ReadFile(src_ + "KORVELIN.QWK"), "new");
    std::string text = ReadFile(log);
    EXPECT_EQ(text.rfind("old entry\r\n=====", 0), 0u) << text;
    EXPECT_NE(text.find("Error : Error # 5 while trying to rename file"),
              std::string::npos);
  }
}

// A read-only file in the way stops the run before the rename; the target
// directory's file went first. No log entry, later files untouched.
TEST_F(RenameE2eTest, ReadOnlyFileInTheWayStopsTheRun) {
  struct Case {
    bool read_only_in_target;
    std::vector<std::string> src_after;
    std::vector<std::string> dst_after;
    std::string stopped_at;
  } cases[] = {
      {false,
       {"KORJUL04.QWK", "KORVELIN.QWK", "ZED.QWK"},
       {},
       src_ + "KORJUL04.QWK"},
      {true,
       {"KORJUL04.QWK", "KORVELIN.QWK", "ZED.QWK"},
       {"KORJUL04.QWK"},
       dst_ + "KORJUL04.QWK"},
  };
  std::string daytag = DeletionModeDaytag();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopped_at);
    for (const std::string& dir : {src_, dst_}) {
      for (const std::string& n : ListDir(dir)) {
        chmod((dir + n).c_str(), 0644);
        unlink((dir + n).c_str());
      }
    }
    unlink(log_.c_str());
    for (const char* n : {"KORVELIN.QWK", "ZED.QWK"}) {
      WriteFile(src_ + n, "data");
      SetLocalMtime(src_ + n, 1992, 7, 4);
    }
    WriteFile(src_ + "KORJUL04.QWK", "in the way");
    SetLocalMtime(src_ + "KORJUL04.QWK", 1992, 7, 4);
    WriteFile(dst_ + "KORJUL04.QWK", "in the way");
    chmod(((c.read_only_in_target ? dst_ : src_) + "KORJUL04.QWK").c_str(),
          0444);
    // Hand the files over in order: KORJUL04 is already named, then
    // KORVELIN stops the run before ZED.
    ProcessResult r = Daytag(src_ + "*.QWK", {"/M=$DST"}, daytag);
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_NE(r.err.find("Runtime error 005 at RenameFile deleting " +
                         c.stopped_at + ".\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ListDir(src_), c.src_after);
    EXPECT_EQ(ListDir(dst_), c.dst_after);
    std::string log = ReadFile(log_);
    EXPECT_NE(log.find("KORJUL04.QWK"), std::string::npos);
    EXPECT_EQ(log.find("KORVELIN"), std::string::npos);
  }
}

// A move within one file system is a rename: the file keeps its inode and
// times, and the log says what it says for any move.
TEST_F(RenameE2eTest, MoveWithinOneFileSystemKeepsTheFile) {
  WriteFile(src_ + "KORVELIN.QWK", "data");
  SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
  struct stat before, after;
  ASSERT_EQ(stat((src_ + "KORVELIN.QWK").c_str(), &before), 0);
  ProcessResult r = Daytag(src_ + "KORVELIN.QWK", {"/M=$DST"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ListDir(src_).empty());
  ASSERT_EQ(stat((dst_ + "KORJUL04.QWK").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "The file was moved to " + dst_);
  EXPECT_EQ(log.back(), kNoErrors);
}

TEST_F(RenameE2eTest, ReadOnlySourceUnderMoveIsCopiedThenStopsTheRun) {
  WriteFile(src_ + "KORVELIN.QWK", "data");
  SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
  ASSERT_EQ(chmod((src_ + "KORVELIN.QWK").c_str(), 0444), 0);
  ProcessResult r = Daytag(src_ + "KORVELIN.QWK", {"/M=$DST"});
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_NE(r.err.find("Runtime error 005 at TransferFile deleting " + src_ +
                       "KORJUL04.QWK.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ListDir(src_), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(dst_ + "KORJUL04.QWK"), "data");
  struct stat st;
  ASSERT_EQ(stat((dst_ + "KORJUL04.QWK").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_FALSE(PathExists(log_));
}

// The failed file reaches the console and the status, with a log and
// without one; the good file beside it goes through.
TEST_F(RenameE2eTest, FailureOnOneFileThenAGoodOne) {
  for (bool with_log : {true, false}) {
    SCOPED_TRACE(with_log ? "with a log" : "without a log");
    for (const std::string& dir : {src_, dst_}) {
      for (const std::string& n : ListDir(dir)) {
        std::string path = dir + n;
        if (rmdir(path.c_str()) != 0) unlink(path.c_str());
      }
    }
    unlink(log_.c_str());
    Populate(src_, {"KORJUL04.QWK/"});  // already named: left alone
    for (const char* n : {"KORVELIN.QWK", "MAIL.QWK"}) {
      WriteFile(src_ + n, n);
      SetLocalMtime(src_ + n, 1992, 7, 4);
    }
    ProcessResult r = Daytag(src_ + "*.QWK", {"/C=$DST"}, DAYTAG_BIN, with_log);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, kBanner + src_ +
                         "KORVELIN.QWK: Error # 5 while trying to rename "
                         "file\n");
    EXPECT_EQ(ListDir(src_),
              (std::vector<std::string>{"KORJUL04.QWK", "KORVELIN.QWK",
                                        "MAIJUL04.QWK"}));
    EXPECT_EQ(ListDir(dst_), std::vector<std::string>{"MAIJUL04.QWK"});
    EXPECT_EQ(ReadFile(dst_ + "MAIJUL04.QWK"), "MAIL.QWK");
    if (!with_log) {
      EXPECT_FALSE(PathExists(log_));
      continue;
    }
    std::vector<std::string> outcomes;
    for (const std::string& line : LogLines()) {
      if (line.rfind("Error : ", 0) == 0 || line == kNoErrors) {
        outcomes.push_back(line);
      }
    }
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{
                  kNoErrors, "Error : Error # 5 while trying to rename file",
                  kNoErrors}));
  }
}

// A FIFO that matches is renamed but never opened for the copy or move
// (the open would block the run for good); the run goes on and ends.
TEST_F(RenameE2eTest, FifoIsRenamedButNeverCopied) {
  struct Case {
    const char* transfer;
    std::vector<std::string> src_after;
  } cases[] = {
      {"/C=$DST", {"KORJUL04.QWK", "MAIJUL04.QWK"}},
      {"/M=$DST", {"KORJUL04.QWK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transfer);
    for (const std::string& dir : {src_, dst_}) {
      for (const std::string& n : ListDir(dir)) unlink((dir + n).c_str());
    }
    ASSERT_EQ(mkfifo((src_ + "KORVELIN.QWK").c_str(), 0644), 0);
    SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
    WriteFile(src_ + "MAIL.QWK", "mail");
    SetLocalMtime(src_ + "MAIL.QWK", 1992, 7, 4);
    ProcessResult r = Daytag(src_ + "*.QWK", {c.transfer});
    EXPECT_EQ(r.exit_status, 1);
    // Named where it is: renamed, only its transfer failed.
    EXPECT_EQ(r.err, kBanner + src_ +
                         "KORJUL04.QWK: Error # 5 while trying to copy "
                         "file\n");
    EXPECT_EQ(ListDir(src_), c.src_after);
    EXPECT_EQ(ListDir(dst_), std::vector<std::string>{"MAIJUL04.QWK"});
    struct stat st;
    ASSERT_EQ(lstat((src_ + "KORJUL04.QWK").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A target on a small file system that fills during the copy.
class FullDiskTest : public RenameE2eTest {
 protected:
  void SetUp() override {
    RenameE2eTest::SetUp();
    if (geteuid() != 0) {
      GTEST_SKIP() << "mounting a small tmpfs as a full disk needs root";
    }
    full_ = root_ / "FULL/";
    ASSERT_EQ(mkdir(full_.c_str(), 0755), 0);
    if (mount("tmpfs", full_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(errno) << ")";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount(full_.c_str());
  }
  std::string full_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, MoveKeepsTheRenamedSourceAndRemovesThePartialCopy) {
  std::string contents(std::size_t{512} * 1024, 'x');
  WriteFile(src_ + "KORVELIN.QWK", contents);
  SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
  ProcessResult r = Daytag(src_ + "KORVELIN.QWK", {"/M=" + full_});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_EQ(ListDir(src_), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(src_ + "KORJUL04.QWK"), contents);
  EXPECT_TRUE(ListDir(full_).empty());
  EXPECT_EQ(LogLines().back(),
            "Error : Error writing to destination file during copy");
}

// To another file system a move is still a copy, then the source goes.
TEST_F(FullDiskTest, MoveToAnotherFileSystemCopiesThenDeletes) {
  WriteFile(src_ + "KORVELIN.QWK", "data");
  SetLocalMtime(src_ + "KORVELIN.QWK", 1992, 7, 4);
  struct stat before, after;
  ASSERT_EQ(stat((src_ + "KORVELIN.QWK").c_str(), &before), 0);
  ProcessResult r = Daytag(src_ + "KORVELIN.QWK", {"/M=" + full_});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(ListDir(src_).empty());
  EXPECT_EQ(ListDir(full_), std::vector<std::string>{"KORJUL04.QWK"});
  EXPECT_EQ(ReadFile(full_ + "KORJUL04.QWK"), "data");
  ASSERT_EQ(stat((full_ + "KORJUL04.QWK").c_str(), &after), 0);
  EXPECT_NE(after.st_dev, before.st_dev);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(LogLines().back(), kNoErrors);
}

}  // namespace
}  // namespace daytag
