// A whole run that moves one file to another file system and logs it,
// failed at each host call it makes in turn (every failure point of a
// clean run, one at a time). After each failed run: no content is lost,
// no partial copy is left, and the status, the console and the log say
// what the table says for that point.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "daytag/run_driver.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::Call;
using testing::FaultEnv;
using testing::ListDir;
using testing::Op;
using testing::OpName;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// Which file a call is about.
enum class Role { kSource, kTarget, kLog, kNone };

const char* RoleName(Role role) {
  switch (role) {
    case Role::kSource:
      return "source";
    case Role::kTarget:
      return "target";
    case Role::kLog:
      return "log";
    case Role::kNone:
      break;
  }
  return "none";
}

// What a failed run is to leave behind.
enum class Outcome {
  kMoved,         // the failure did no harm: moved and logged
  kSearchFailed,  // find-first failed: nothing done, status 1
  kNextFailed,    // find-next failed: moved and logged, status 1
  kRenameFailed,  // the file keeps its old name, nothing copied
  kCopyRefused,   // renamed, not copied: the same-file test failed
  kOpenSource,    // renamed, not copied: the copy's steps failed ...
  kOpenDest,
  kReadError,
  kWriteError,
  kGetStamp,
  kSetStamp,
  kCloseFailed,    // the copy is complete but its close failed: both stay
  kDeleteStop,     // the source could not go: run-time error stop, both stay
  kSourceUnsure,   // the source could not be told the copied file: it
                   // stays, the copy is removed
  kLogOpenFailed,  // moved; the log could not be opened: one console line
  kLogWriteStop,   // moved; the log write failed: run-time error stop
  kLogCloseStop,   // moved and logged; the log close failed: stop
};

struct Point {
  Op op;
  Role role;
  int nth;  // the nth call of op on a file of that role
  Outcome outcome;
};

// The run with the kernel's copy (in three chunks) and a new log.
const Point kKernelCopyNewLog[] = {
    // A move first looks for the private names a killed move left; without
    // that look the run goes on.
    {Op::kOpenDir, Role::kSource, 1, Outcome::kMoved},
    {Op::kListPrivateNames, Role::kSource, 1, Outcome::kMoved},
    {Op::kCloseDir, Role::kSource, 1, Outcome::kMoved},
    {Op::kOpenDir, Role::kSource, 2, Outcome::kSearchFailed},
    {Op::kFindFirst, Role::kSource, 1, Outcome::kSearchFailed},
    {Op::kGetHandleId, Role::kSource, 1, Outcome::kMoved},
    // A failed look-up of a name in its other case takes the folder
    // for one that does not fold case.
    {Op::kGetAttr, Role::kSource, 1, Outcome::kMoved},
    // The log does not exist yet, so no entry can be the log.
    {Op::kGetFileId, Role::kLog, 1, Outcome::kMoved},
    // Where the host cannot tell of a writer, the copy's check guards.
    {Op::kOpenForWriting, Role::kSource, 1, Outcome::kMoved},
    // A failed probe for a free name takes the name as free.
    // The folders' handles, snapshots and identities only save calls:
    // without them the file is still moved.
    {Op::kOpenDir, Role::kTarget, 1, Outcome::kMoved},
    {Op::kListNames, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetHandleId, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetAttr, Role::kSource, 2, Outcome::kMoved},
    {Op::kGetAttr, Role::kTarget, 1, Outcome::kMoved},
    {Op::kRename, Role::kSource, 1, Outcome::kRenameFailed},
    {Op::kGetAttr, Role::kSource, 3, Outcome::kCopyRefused},
    {Op::kGetAttr, Role::kTarget, 2, Outcome::kCopyRefused},
    // A failed test for a FIFO or device takes it for a regular file,
    // which the copy's own open then checks.
    {Op::kGetAttr, Role::kSource, 4, Outcome::kMoved},
    // Any refused rename into the target hands the move to the copy.
    {Op::kRename, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetAttr, Role::kSource, 5, Outcome::kOpenSource},
    {Op::kGetPermissions, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kOpen, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kGetHandleInfo, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kCreate, Role::kTarget, 1, Outcome::kOpenDest},
    {Op::kFileSize, Role::kSource, 1, Outcome::kReadError},
    // Without the holes the whole file is copied as data.
    {Op::kNextData, Role::kSource, 1, Outcome::kMoved},
    // A failed kernel copy hands the rest to the buffer.
    {Op::kCopyRange, Role::kTarget, 1, Outcome::kMoved},
    {Op::kCopyRange, Role::kTarget, 2, Outcome::kMoved},
    {Op::kCopyRange, Role::kTarget, 3, Outcome::kMoved},
    {Op::kFileSize, Role::kSource, 2, Outcome::kReadError},
    {Op::kGetFileTime, Role::kSource, 1, Outcome::kGetStamp},
    {Op::kSetFileTime, Role::kTarget, 1, Outcome::kSetStamp},
    // A file system that keeps no permissions (FAT) takes the copy all
    // the same.
    {Op::kSetPermissions, Role::kTarget, 1, Outcome::kMoved},
    {Op::kSync, Role::kTarget, 1, Outcome::kWriteError},
    {Op::kSyncEntry, Role::kTarget, 1, Outcome::kWriteError},
    // The source as it is after the copy cannot be told from what it was.
    {Op::kGetHandleInfo, Role::kSource, 2, Outcome::kSourceUnsure},
    {Op::kClose, Role::kTarget, 1, Outcome::kCloseFailed},
    // The source's close is no part of the copy's result.
    {Op::kClose, Role::kSource, 1, Outcome::kMoved},
    // The source goes to a private name, is compared, then deleted.
    {Op::kRename, Role::kSource, 2, Outcome::kDeleteStop},
    {Op::kGetFileInfo, Role::kSource, 1, Outcome::kSourceUnsure},
    {Op::kDelete, Role::kSource, 1, Outcome::kDeleteStop},
    // A failed test for an existing log creates it only where none is.
    {Op::kGetAttr, Role::kLog, 1, Outcome::kMoved},
    {Op::kCreate, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kClose, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kOpen, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kWrite, Role::kLog, 1, Outcome::kLogWriteStop},
    {Op::kClose, Role::kLog, 2, Outcome::kLogCloseStop},
    {Op::kFindNext, Role::kNone, 1, Outcome::kNextFailed},
    // The run closes its folders last: nothing depends on that.
    {Op::kCloseDir, Role::kSource, 2, Outcome::kMoved},
    {Op::kCloseDir, Role::kTarget, 1, Outcome::kMoved},
};

// The run with the buffer (the kernel's copy refused throughout) and a log
// that exists, so that its end is searched for an end-of-file mark.
const Point kBufferCopyOldLog[] = {
    // A move first looks for the private names a killed move left; without
    // that look the run goes on.
    {Op::kOpenDir, Role::kSource, 1, Outcome::kMoved},
    {Op::kListPrivateNames, Role::kSource, 1, Outcome::kMoved},
    {Op::kCloseDir, Role::kSource, 1, Outcome::kMoved},
    {Op::kOpenDir, Role::kSource, 2, Outcome::kSearchFailed},
    {Op::kFindFirst, Role::kSource, 1, Outcome::kSearchFailed},
    {Op::kGetHandleId, Role::kSource, 1, Outcome::kMoved},
    // A failed look-up of a name in its other case takes the folder
    // for one that does not fold case.
    {Op::kGetAttr, Role::kSource, 1, Outcome::kMoved},
    // Whether the entry is the log: unknown means it is not.
    {Op::kGetFileId, Role::kLog, 1, Outcome::kMoved},
    // Where the host cannot tell of a writer, the copy's check guards.
    {Op::kOpenForWriting, Role::kSource, 1, Outcome::kMoved},
    // The folders' handles, snapshots and identities only save calls:
    // without them the file is still moved.
    {Op::kOpenDir, Role::kTarget, 1, Outcome::kMoved},
    {Op::kListNames, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetHandleId, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetAttr, Role::kSource, 2, Outcome::kMoved},
    {Op::kGetAttr, Role::kTarget, 1, Outcome::kMoved},
    {Op::kRename, Role::kSource, 1, Outcome::kRenameFailed},
    {Op::kGetAttr, Role::kSource, 3, Outcome::kCopyRefused},
    {Op::kGetAttr, Role::kTarget, 2, Outcome::kCopyRefused},
    // A failed test for a FIFO or device takes it for a regular file,
    // which the copy's own open then checks.
    {Op::kGetAttr, Role::kSource, 4, Outcome::kMoved},
    {Op::kRename, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetAttr, Role::kSource, 5, Outcome::kOpenSource},
    {Op::kGetPermissions, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kOpen, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kGetHandleInfo, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kCreate, Role::kTarget, 1, Outcome::kOpenDest},
    {Op::kFileSize, Role::kSource, 1, Outcome::kReadError},
    {Op::kNextData, Role::kSource, 1, Outcome::kMoved},
    {Op::kRead, Role::kSource, 1, Outcome::kReadError},
    {Op::kWrite, Role::kTarget, 1, Outcome::kWriteError},
    {Op::kFileSize, Role::kSource, 2, Outcome::kReadError},
    {Op::kGetFileTime, Role::kSource, 1, Outcome::kGetStamp},
    {Op::kSetFileTime, Role::kTarget, 1, Outcome::kSetStamp},
    {Op::kSetPermissions, Role::kTarget, 1, Outcome::kMoved},
    {Op::kSync, Role::kTarget, 1, Outcome::kWriteError},
    {Op::kSyncEntry, Role::kTarget, 1, Outcome::kWriteError},
    // The source as it is after the copy cannot be told from what it was.
    {Op::kGetHandleInfo, Role::kSource, 2, Outcome::kSourceUnsure},
    {Op::kClose, Role::kTarget, 1, Outcome::kCloseFailed},
    {Op::kClose, Role::kSource, 1, Outcome::kMoved},
    {Op::kRename, Role::kSource, 2, Outcome::kDeleteStop},
    {Op::kGetFileInfo, Role::kSource, 1, Outcome::kSourceUnsure},
    {Op::kDelete, Role::kSource, 1, Outcome::kDeleteStop},
    // Taken as missing, the log is created anew; that fails on the existing
    // one, which is then appended to.
    {Op::kGetAttr, Role::kLog, 1, Outcome::kMoved},
    {Op::kOpen, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kReadAt, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kWrite, Role::kLog, 1, Outcome::kLogWriteStop},
    {Op::kClose, Role::kLog, 1, Outcome::kLogCloseStop},
    {Op::kFindNext, Role::kNone, 1, Outcome::kNextFailed},
    // The run closes its folders last: nothing depends on that.
    {Op::kCloseDir, Role::kSource, 2, Outcome::kMoved},
    {Op::kCloseDir, Role::kTarget, 1, Outcome::kMoved},
};

// The file moved, more than one kernel-copy chunk long.
const std::string kPacket = [] {
  std::string s;
  for (int i = 0; s.size() < 40000; ++i) s += "line " + std::to_string(i);
  return s;
}();
constexpr std::size_t kKernelChunk = 16384;
const std::string kEarlierLog = "earlier entry\r\n";

// Writes every console line to a file, so that the lines of a run that
// ends the process can be read afterwards.
class FileConsole final : public Console {
 public:
  explicit FileConsole(const std::string& path)
      : file_(std::fopen(path.c_str(), "w")) {}
  ~FileConsole() override { std::fclose(file_); }
  FileConsole(const FileConsole&) = delete;
  FileConsole& operator=(const FileConsole&) = delete;
  void WriteLine(std::string_view text) override {
    std::fprintf(file_, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(file_);
  }
  void ClearScreen() override {}

 private:
  std::FILE* file_;
};

class MoveFaultTest : public ::testing::TestWithParam<bool> {
 protected:
  bool kernel_copy() const { return GetParam(); }
  std::string log() const { return logs_ / "PACKETS.LOG"; }
  std::string source() const { return src_ / "KORJUL04.QWK"; }

  // Fresh source, target and log for one run.
  void Prepare() {
    for (const TempDir* d : {&src_, &dst_, &logs_}) {
      for (const std::string& name : ListDir(d->path())) {
        std::remove((*d / name).c_str());
      }
    }
    WriteFile(src_ / "KORVELIN.QWK", kPacket);
    SetLocalMtime(src_ / "KORVELIN.QWK", 1992, 7, 4);
    if (!kernel_copy()) WriteFile(log(), kEarlierLog);
  }

  // The target lies on another file system (the move's rename into it
  // fails as such a rename does), so the move copies and deletes; then
  // also runs then before each call.
  void Arm(FaultEnv& env,
           const std::function<void(const Call&)>& then = {}) const {
    env.LimitKernelCopy(kKernelChunk);
    if (!kernel_copy()) env.FailAll(Op::kCopyRange, kDosGeneralFailure);
    env.before_call = [this, &env, then](const Call& call) {
      if (call.op == Op::kRename && RoleOf(call) == Role::kTarget) {
        env.FailNth(Op::kRename, 1, kDosNotSameDevice);
      }
      if (then) then(call);
    };
  }

  // Runs daytag with env; returns its exit status.
  int Run(FaultEnv& env, Console& console) {
    RunSetup state(&env, &console, ShippedDefaults());
    return RunDaytag(
        {src_.path() + "*.QWK", "/M=" + dst_.path(), "/L=" + log()}, state);
  }

  Role RoleOf(const Call& call) const {
    auto under = [&](const TempDir& d) {
      return call.path.compare(0, d.path().size(), d.path()) == 0;
    };
    if (under(src_)) return Role::kSource;
    if (under(dst_)) return Role::kTarget;
    if (under(logs_)) return Role::kLog;
    return Role::kNone;
  }

  // The failure points of a clean run: each failable call as op, role and
  // its number among the calls of that op on that role.
  std::vector<std::tuple<Op, Role, int>> FailurePoints() {
    Prepare();
    FaultEnv env;
    Arm(env);
    RecordingConsole console;
    EXPECT_EQ(Run(env, console), 0);
    std::map<std::pair<Op, Role>, int> seen;
    std::vector<std::tuple<Op, Role, int>> points;
    for (const Call& call : env.calls()) {
      if (call.op == Op::kGetDate || call.op == Op::kGetTime) {
        continue;  // nothing to fail
      }
      if (call.op == Op::kCopyRange && !kernel_copy()) continue;  // failing
      Role role = RoleOf(call);
      points.emplace_back(call.op, role, ++seen[{call.op, role}]);
    }
    return points;
  }

  // The status, console line (after the banner) and last log line an
  // outcome shows.
  struct Expected {
    int status = 0;
    std::string console;   // "" for none
    std::string log_line;  // the entry's last line; "" for no entry
  };
  Expected Expect(Outcome outcome) const {
    const std::string no_errors = "No errors during transaction";
    const std::string search =
        "Directory cannot be searched (error 5). Terminating program...";
    // A failed file: status 1, its path and error text on the console, the
    // error text in its log entry.
    auto failed = [this](const char* text) {
      return Expected{1, src_ / "KORVELIN.QWK: " + text,
                      std::string("Error : ") + text};
    };
    switch (outcome) {
      case Outcome::kMoved:
        return {0, "", no_errors};
      case Outcome::kSearchFailed:
        return {1, search, ""};
      case Outcome::kNextFailed:
        return {1, search, no_errors};
      case Outcome::kRenameFailed:
        return failed("Error # 5 while trying to rename file");
      case Outcome::kCopyRefused:
        return failed("Error # 5 while trying to copy file");
      case Outcome::kOpenSource:
        return failed("Unable to open source file during copy");
      case Outcome::kOpenDest:
        return failed("Unable to open destination file during copy");
      case Outcome::kReadError:
        return failed("Error reading from source file during copy");
      case Outcome::kWriteError:
        return failed("Error writing to destination file during copy");
      case Outcome::kGetStamp:
        return failed(
            "Error getting Date/Time stamp for source file during copy");
      case Outcome::kSetStamp:
        return failed(
            "Error getting Date/Time stamp for destination file during copy");
      case Outcome::kCloseFailed:
        return failed("Error closing destination file during copy");
      case Outcome::kDeleteStop:
        return {5,
                "Runtime error 005 at TransferFile deleting " + source() + ".",
                ""};
      case Outcome::kSourceUnsure:
        return failed("Source file changed during copy, its copy was removed");
      case Outcome::kLogOpenFailed:
        return {1, "Unknown error while trying to write to log file (5)", ""};
      case Outcome::kLogWriteStop:
        return {5, "Runtime error 005 at LogTransaction writing " + log() + ".",
                ""};
      case Outcome::kLogCloseStop:
        return {5, "Runtime error 005 at LogTransaction closing " + log() + ".",
                no_errors};
    }
    return {};
  }

  // Where the content is to be afterwards: names in source and target.
  std::pair<std::vector<std::string>, std::vector<std::string>> Files(
      Outcome outcome) const {
    using Names = std::vector<std::string>;
    switch (outcome) {
      case Outcome::kSearchFailed:
      case Outcome::kRenameFailed:
        return {Names{"KORVELIN.QWK"}, Names{}};
      case Outcome::kMoved:
      case Outcome::kNextFailed:
      case Outcome::kLogOpenFailed:
      case Outcome::kLogWriteStop:
      case Outcome::kLogCloseStop:
        return {Names{}, Names{"KORJUL04.QWK"}};
      case Outcome::kCloseFailed:
      case Outcome::kDeleteStop:
        return {Names{"KORJUL04.QWK"}, Names{"KORJUL04.QWK"}};
      default:  // the copy failed: renamed, and nothing in the target
        return {Names{"KORJUL04.QWK"}, Names{}};
    }
  }

  // The entries written after the one the log held before the run.
  std::string LastLogLine() const {
    std::string text = ReadFile(log());
    if (!kernel_copy()) {
      EXPECT_EQ(text.compare(0, kEarlierLog.size(), kEarlierLog), 0)
          << "the earlier entry was lost";
      text.erase(0, std::min(text.size(), kEarlierLog.size()));
    }
    if (text.size() < 2) return "";
    text.erase(text.size() - 2);  // the last CR LF
    return text.substr(text.rfind('\n') + 1);
  }

  // However the run ended, the content is complete in the source or the
  // target, and whatever file holds part of it is complete.
  void CheckNothingLost() const {
    int complete = 0;
    for (const TempDir* d : {&src_, &dst_}) {
      for (const std::string& name : ListDir(d->path())) {
        std::string content = ReadFile(*d / name);
        EXPECT_TRUE(content == kPacket) << "partial copy " << *d / name << " ("
                                        << content.size() << " bytes)";
        complete += content == kPacket;
      }
    }
    EXPECT_GE(complete, 1) << "the content is lost";
  }

  TempDir src_, dst_, logs_;
};

TEST_P(MoveFaultTest, EveryFailurePointKeepsTheFileAndSaysWhatHappened) {
  const auto& table = kernel_copy()
                          ? std::vector<Point>(std::begin(kKernelCopyNewLog),
                                               std::end(kKernelCopyNewLog))
                          : std::vector<Point>(std::begin(kBufferCopyOldLog),
                                               std::end(kBufferCopyOldLog));
  std::vector<std::tuple<Op, Role, int>> points = FailurePoints();
  ASSERT_EQ(points.size(), table.size()) << "every failure point has a row";
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& row = table[i];
    const Op op = std::get<0>(points[i]);
    const Role role = std::get<1>(points[i]);
    const int nth = std::get<2>(points[i]);
    SCOPED_TRACE(std::string(OpName(op)) + " #" + std::to_string(nth) +
                 " on the " + RoleName(role));
    ASSERT_TRUE(row.op == op && row.role == role && row.nth == nth)
        << "row " << i << " is for another call";

    Prepare();
    const std::string console_file = logs_ / "console.txt";
    Expected want = Expect(row.outcome);
    {
      FaultEnv env;
      // The nth call of op on a file of this role fails.
      int calls = 0;
      Arm(env, [&](const Call& call) {
        if (call.op == op && RoleOf(call) == role && ++calls == nth) {
          env.FailNth(op, 1);
        }
      });
      FileConsole console(console_file);
      EXPECT_EQ(Run(env, console), want.status);
    }
    std::vector<std::string> lines = testing::Lines(ReadFile(console_file));
    std::remove(console_file.c_str());
    ASSERT_GE(lines.size(), 3u);  // the banner
    lines.erase(lines.begin(), lines.begin() + 3);
    EXPECT_EQ(lines, want.console.empty()
                         ? std::vector<std::string>{}
                         : std::vector<std::string>{want.console});
    EXPECT_EQ(LastLogLine(), want.log_line);
    auto [in_source, in_target] = Files(row.outcome);
    EXPECT_EQ(ListDir(src_.path()), in_source);
    EXPECT_EQ(ListDir(dst_.path()), in_target);
    CheckNothingLost();
  }
}

INSTANTIATE_TEST_SUITE_P(CopyPaths, MoveFaultTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "KernelCopyNewLog"
                                                   : "BufferCopyOldLog";
                         });

}  // namespace
}  // namespace daytag
