// Every step of a run after its folders are open acts through their
// handles, never by a path: on the host double that refuses path calls
// from the search on, each kind of run goes through with none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/defaults_block.h"
#include "daytag/run/run_driver.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::FaultEnv;
using testing::Op;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

TEST(HandleStepsTest, NoPathCallAfterTheRunsFoldersAreOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the FileSpec; $T the target
    std::vector<std::string> in_target;
  } cases[] = {
      {"rename", {}, {}},
      {"move", {"/M=$T"}, {}},
      {"move, numbered", {"/M=$T"}, {"KORJUL04.QWK"}},
      {"copy", {"/C=$T"}, {}},
      {"log", {"/L=$T/P.LOG"}, {}},
      {"journal", {"/M=$T", "--journal=$T/R.JNL"}, {}},
      {"dry run", {"/M=$T", "--dry-run"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir src;
    TempDir dst;
    for (const char* name : {"KORVELIN.QWK", "ZELTDATA.QWK"}) {
      WriteFile(src / name, name);
      SetLocalMtime(src / name, 1992, 7, 4);
    }
    for (const std::string& name : c.in_target) WriteFile(dst / name, "x");
    std::vector<std::string> words = {src / "*.QWK"};
    for (std::string a : c.args) {
      if (std::size_t at = a.find("$T/"); at != std::string::npos) {
        a.replace(at, 3, dst.path());
      } else if ((at = a.find("$T")) != std::string::npos) {
        a.replace(at, 2, dst.path());
      }
      words.push_back(a);
    }
    FaultEnv env;
    // The search (or the look for a killed move's names) is the first
    // step after the start.
    env.before_call = [&](const testing::Call& call) {
      if (call.op == Op::kFindFirst || call.op == Op::kListPrivateNames) {
        env.RefusePathCalls();
      }
    };
    RecordingConsole console;
    RunSetup setup(&env, &console, ShippedDefaults());
    const int status = RunDaytag(words, setup);
    EXPECT_EQ(env.path_calls(), std::vector<std::string>{});
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
}  // namespace daytag
