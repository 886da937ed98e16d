// A whole run that moves one file to another file system and logs it,
// failed at each host call it makes in turn (every failure point of a
// clean run, one at a time, whatever calls those are). After each failed
// run: no content is lost, no partial copy is left, and what is on disk,
// the status, the console and the log tell one of the outcomes a move can
// come to, all four alike. Every outcome is met by some failure point, and
// the calls that only one outcome can follow (a failed create of the copy,
// a failed write of the log...) come to that one.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "daytag/run/run_driver.h"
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
  kOpenSource,    // renamed, not copied: the copy's steps failed ...
  kOpenDest,
  kReadError,
  kWriteError,
  kSetStamp,
  kCloseFailed,    // the copy is in place but its close failed: it goes
  kDeleteStop,     // the source could not go: run-time error stop, its
                   // copy removed first
  kSourceUnsure,   // the source could not be told the copied file: it
                   // stays, the copy is removed
  kLogOpenFailed,  // moved; the log could not be opened: one console line
  kLogWriteStop,   // moved; the log write failed: run-time error stop
  kLogCloseStop,   // moved and logged; the log close failed: stop
  kTargetRefused,  // the target could not be opened: nothing done, status 1
  kCount,
};

// Calls whose failure only one outcome can follow, however many calls of
// the kind the run makes.
struct Meaning {
  Op op;
  Role role;
  Outcome outcome;
};
constexpr Meaning kMeanings[] = {
    {Op::kFindFirst, Role::kSource, Outcome::kSearchFailed},
    {Op::kFindNext, Role::kNone, Outcome::kNextFailed},
    {Op::kOpen, Role::kSource, Outcome::kOpenSource},
    {Op::kCreate, Role::kTarget, Outcome::kOpenDest},
    {Op::kFileSize, Role::kSource, Outcome::kReadError},
    {Op::kRead, Role::kSource, Outcome::kReadError},
    {Op::kWrite, Role::kTarget, Outcome::kWriteError},
    {Op::kSync, Role::kTarget, Outcome::kWriteError},
    {Op::kSyncFolder, Role::kTarget, Outcome::kWriteError},
    {Op::kSetFileTime, Role::kTarget, Outcome::kSetStamp},
    {Op::kClose, Role::kTarget, Outcome::kCloseFailed},
    {Op::kDelete, Role::kSource, Outcome::kDeleteStop},
    {Op::kWrite, Role::kLog, Outcome::kLogWriteStop},
    {Op::kOpenDir, Role::kTarget, Outcome::kTargetRefused},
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
      // A rename within the target stays on its file system.
      if (call.op == Op::kRename && RoleOf(call) == Role::kTarget &&
          call.from.compare(0, dst_.path().size(), dst_.path()) != 0) {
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
      if (call.op == Op::kGetDate) {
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
    std::string console;   // lines, '\n' between them; "" for none
    std::string log_line;  // the entry's last line; "" for no entry
  };
  Expected Expect(Outcome outcome) const {
    const std::string no_errors = "No errors during transaction";
    const std::string search =
        "Directory cannot be searched (error 5). Terminating program...\n"
        "daytag: " +
        src_.path() + ": Permission denied";
    // A failed file: status 1, its path (renamed, when only the transfer
    // failed) and error text on the console, the error text in its log
    // entry.
    auto failed = [this](const char* text, const char* name = "KORJUL04.QWK") {
      return Expected{1, src_ / name + ": " + text,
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
        return failed("Error # 5 while trying to rename file", "KORVELIN.QWK");
      case Outcome::kOpenSource:
        return failed("Unable to open source file during copy");
      case Outcome::kOpenDest:
        return failed("Unable to open destination file during copy");
      case Outcome::kReadError:
        return failed("Error reading from source file during copy");
      case Outcome::kWriteError:
        return failed("Error writing to destination file during copy");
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
        return {1,
                "Unknown error while trying to write to log file (5)\n"
                "daytag: cannot write the log " +
                    log() + ": Permission denied",
                ""};
      case Outcome::kLogWriteStop:
        return {5, "Runtime error 005 at LogTransaction writing " + log() + ".",
                ""};
      case Outcome::kLogCloseStop:
        return {5, "Runtime error 005 at LogTransaction closing " + log() + ".",
                no_errors};
      case Outcome::kTargetRefused:
        return {1,
                "Directory " + dst_.path() +
                    " cannot be opened (error 5). Terminating program...\n"
                    "daytag: " +
                    dst_.path() + ": Permission denied",
                ""};
      case Outcome::kCount:
        break;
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
      case Outcome::kTargetRefused:
        return {Names{"KORVELIN.QWK"}, Names{}};
      case Outcome::kMoved:
      case Outcome::kNextFailed:
      case Outcome::kLogOpenFailed:
      case Outcome::kLogWriteStop:
      case Outcome::kLogCloseStop:
        return {Names{}, Names{"KORJUL04.QWK"}};
      default:  // the copy failed, or its source could not go (its copy
                // is removed first): renamed, and nothing in the target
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
  std::vector<std::tuple<Op, Role, int>> points = FailurePoints();
  ASSERT_FALSE(points.empty());
  std::set<Outcome> met;
  for (const std::tuple<Op, Role, int>& point : points) {
    const Op op = std::get<0>(point);
    const Role role = std::get<1>(point);
    const int nth = std::get<2>(point);
    SCOPED_TRACE(std::string(OpName(op)) + " #" + std::to_string(nth) +
                 " on the " + RoleName(role));
    Prepare();
    const std::string console_file = logs_ / "console.txt";
    int status = 0;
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
      status = Run(env, console);
    }
    std::vector<std::string> lines = testing::Lines(ReadFile(console_file));
    std::remove(console_file.c_str());
    ASSERT_GE(lines.size(), 3u);  // the banner
    lines.erase(lines.begin(), lines.begin() + 3);
    CheckNothingLost();
    // The one outcome that the disk, the status, the console and the log
    // all tell.
    const std::vector<std::string> in_source = ListDir(src_.path());
    const std::vector<std::string> in_target = ListDir(dst_.path());
    const std::string log_line = LastLogLine();
    Outcome told = Outcome::kCount;
    for (int o = 0; o < static_cast<int>(Outcome::kCount); ++o) {
      const Outcome outcome = static_cast<Outcome>(o);
      const Expected want = Expect(outcome);
      if (status == want.status && lines == testing::Lines(want.console) &&
          log_line == want.log_line &&
          Files(outcome) == std::make_pair(in_source, in_target)) {
        told = outcome;
      }
    }
    std::string shown;
    for (const std::string& line : lines) shown += line + "\n";
    ASSERT_TRUE(told != Outcome::kCount)
        << "no outcome tells status " << status << ", console \"" << shown
        << "\", log line \"" << log_line << "\", " << in_source.size()
        << " file(s) in the source and " << in_target.size()
        << " in the target";
    met.insert(told);
    for (const Meaning& m : kMeanings) {
      if (m.op == op && m.role == role) {
        EXPECT_EQ(told, m.outcome);
      }
    }
  }
  for (int o = 0; o < static_cast<int>(Outcome::kCount); ++o) {
    // The kernel's copy reads the source itself: a read error is met only
    // by the buffer that takes over from a failed kernel copy, which one
    // failure alone does not reach.
    if (kernel_copy() && static_cast<Outcome>(o) == Outcome::kReadError) {
      continue;
    }
    EXPECT_EQ(met.count(static_cast<Outcome>(o)), 1u)
        << "no failure point comes to outcome " << o;
  }
}

INSTANTIATE_TEST_SUITE_P(CopyPaths, MoveFaultTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "KernelCopyNewLog"
                                                   : "BufferCopyOldLog";
                         });

}  // namespace
}  // namespace daytag
