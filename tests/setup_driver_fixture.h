// The fixture of the setup driver's tests: whole runs of RunTagsetup in a
// scratch directory that is also the current one, with a scripted form in
// place of the entry screen, and the state of a file before and after.
#ifndef DAYTAG_TESTS_SETUP_DRIVER_FIXTURE_H_
#define DAYTAG_TESTS_SETUP_DRIVER_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "host/process_env.h"
#include "setup/setup_driver.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"

namespace daytag::testing {

struct FileState {
  std::string bytes;
  timespec mtime{};
};

inline FileState StateOf(const std::string& path) {
  FileState s;
  s.bytes = ReadFile(path);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) s.mtime = st.st_mtim;
  return s;
}

inline bool SameState(const FileState& a, const FileState& b) {
  return a.bytes == b.bytes && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// Runs RunTagsetup in a scratch directory that is also the current one, so
// that a file named daytag there is the one found.
class RunTagsetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }

  // A daytag of filler with the record at offset 3000, stamped in 2001.
  void MakeExe(const DefaultsBlock& record = ShippedDefaults(),
               std::size_t tail = 777) {
    std::string image(3000, 'x');
    image.append(reinterpret_cast<const char*>(RecordBytes(record)),
                 kDefaultsBlockSize);
    image.append(tail, 'y');
    WriteFile(exe_, image);
    SetLocalMtime(exe_, 2001, 2, 3, 4, 5, 6);
  }

  // A form that records what it was built over and then applies edit.
  SetupForm Form(SetupCommand command,
                 const std::function<void(DefaultsBlock&)>& edit = {}) {
    SetupForm form;
    form.build = [this](DefaultsBlock* w) {
      built_over_ = *w;
      working_ = w;
      ++builds_;
      return build_status_;
    };
    form.run = [this, command, edit] {
      if (edit) edit(*working_);
      return command;
    };
    return form;
  }

  // The absolute name under which a run names the file at name.
  static std::string AbsoluteName(const std::string& name) {
    return EditedFileName(*DosEnv::Default(), *ProcessEnv::Default(), name);
  }

  int Run(DosEnv& env, const SetupForm& form, const SetupReport& report = {}) {
    return RunTagsetup(
        env, *ProcessEnv::Default(), console_,
        SetupPlaces{"", "/nonexistent", exe_path_, system_, files_}, form,
        report);
  }

  TempDir dir_;
  std::string exe_ = dir_ / "daytag";
  std::string exe_path_;  // the daytag named on the command line, or ""
  bool system_ = false;   // --system
  DefaultsFiles files_{dir_ / "config/daytag/defaults",
                       dir_ / "etc/daytag/defaults"};
  RecordingConsole console_;
  DefaultsBlock built_over_{};
  DefaultsBlock* working_ = nullptr;
  int builds_ = 0;
  int build_status_ = 0;

 private:
  std::string old_cwd_;
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_SETUP_DRIVER_FIXTURE_H_
