// The fixture of the tests of the per-file steps: one run's context, caches
// and file record over a scratch source directory and target directory,
// on the host double.
#ifndef DAYTAG_TESTS_RENAME_FIXTURE_H_
#define DAYTAG_TESTS_RENAME_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/dos_stamp.h"
#include "daytag/run/run_driver.h"
#include "daytag/transfer/rename_transfer.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"

namespace daytag::testing {

inline constexpr std::uint32_t kJuly4th1992 = PackStamp({1992, 7, 4, 12, 0, 0});

// What the per-file steps work on: the run, its caches, the file in hand.
struct StepsUnderTest {
  StepsUnderTest(DosEnv* env, Console* console, const Settings& settings)
      : run(env, console, settings), caches(env) {}
  RunContext run;
  RunCaches caches;
  FileRecord file;
};

// One run's state over a scratch source directory and target directory.
class RenameTest : public ::testing::Test {
 protected:
  RenameTest() : state_(&env_, &console_, ParseSettings(ShippedDefaults())) {
    state_.run.SourceDir = src_.path();
  }
  // A test's hook may hold its locals: none of it runs when the folders
  // are closed after the test.
  void TearDown() override { env_.before_call = nullptr; }

  // A file in the source directory, stamped 4 July 1992.
  void Source(const std::string& name, const std::string& contents = "data") {
    WriteFile(src_ / name, contents);
    SetLocalMtime(src_ / name, 1992, 7, 4);
  }

  // PrepareNames and RenameFile for a found entry named name.
  void Run(const std::string& name, std::uint32_t stamp = kJuly4th1992) {
    state_.file.FoundEntry = SearchRec();
    state_.file.FoundEntry.Name = name;
    state_.file.FoundEntry.Time = stamp;
    // The attribute word a search would give the entry.
    DosEnv::Default()
        ->GetAttr(std::string(state_.run.SourceDir.view()) + name,
                  &state_.file.FoundEntry.Attr)
        .IgnoreError();
    PrepareNames(state_.run.settings, state_.file);
    outcome_ = RenameFile(state_.run, state_.caches, state_.file).result;
  }

  void Transfer(char mode) {
    state_.run.settings.TransferMode = TransferModeOf(mode);
    state_.run.settings.TargetDir = dst_.path();
  }

  TempDir src_;
  TempDir dst_;
  FaultEnv env_;
  RecordingConsole console_;
  StepsUnderTest state_;
  StepOutcome outcome_;  // what the last Run came to
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_RENAME_FIXTURE_H_
