// The setup driver: whole runs of RunTagsetup with a scripted form in place of
// the entry screen: what is written (only the record, only after an accepted
// form), the messages and exit codes of the failures before the form and of
// the save.
#include "setup/setup_driver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fault_env.h"
#include "tests/setup_driver_fixture.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::FaultEnv;
using testing::FileState;
using testing::Op;
using testing::PathExists;
using testing::ReadFile;
using testing::RunTagsetupTest;
using testing::SameState;
using testing::StateOf;
using testing::WriteFile;

// The stored record differs from the shipped one in three fields, so a run that built the form
// over the shipped values, or wrote those back, would fail the compares below.
TEST_F(RunTagsetupTest, AcceptWritesExactlyTheRecord) {
  DefaultsBlock stored = ShippedDefaults();
  stored.Fill = 0x5A;  // carried along, never interpreted
  stored.CollisionMode = 'D';
  stored.FileSpec = "/old/spec/*.QWK";
  MakeExe(stored);
  FileState before = StateOf(exe_);
  // Taken before the run. MakeExe stamps the file in 2001, so a later stamp can only come from the
  // save.
  const time_t saved_at = time(nullptr);

  int status =
      Run(*DosEnv::Default(), Form(AcceptCommand, [](DefaultsBlock& w) {
        // The old text has 15 characters and this one 10. The expected record gets the same
        // assignment over the same old text, so the compare also covers the bytes behind the new
        // end.
        w.FileSpec = "/new/*.QWK";  // shorter than the old one
        w.DateFormat = 5;
      }));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(console_.lines.empty());
  EXPECT_EQ(console_.clears, 1);
  // The form was built over the record as stored, not the shipped values.
  EXPECT_EQ(std::memcmp(&built_over_, &stored, kDefaultsBlockSize), 0);

  FileState after = StateOf(exe_);
  ASSERT_EQ(after.bytes.size(), before.bytes.size());
  DefaultsBlock expected = stored;
  expected.FileSpec = "/new/*.QWK";
  expected.DateFormat = 5;
  std::string want = before.bytes;
  // MakeExe puts the record at offset 3000, with 777 bytes of filler behind it. Everything outside
  // the record is taken from the old image, so a single stray byte before or after it fails the
  // test.
  want.replace(3000, kDefaultsBlockSize,
               reinterpret_cast<const char*>(RecordBytes(expected)),
               kDefaultsBlockSize);
  EXPECT_EQ(after.bytes, want);
  // The second of slack allows for a file clock that lags a little behind time().
  EXPECT_GE(after.mtime.tv_sec, saved_at - 1) << "the time of the save";
}

// The form edits the working record before it aborts, which shows that edits stay in memory until
// accepted. The stamp is compared as well, so even writing back the same bytes would fail.
TEST_F(RunTagsetupTest, AbortChangesNothing) {
  MakeExe();
  FileState before = StateOf(exe_);
  EXPECT_EQ(Run(*DosEnv::Default(), Form(AbortCommand,
                                         [](DefaultsBlock& w) {
                                           w.FileSpec = "edited but not saved";
                                         })),
            0);
  EXPECT_TRUE(console_.lines.empty());
  EXPECT_TRUE(SameState(StateOf(exe_), before));
}

TEST_F(RunTagsetupTest, FailuresBeforeTheFormAreReported) {
  DefaultsBlock other = ShippedDefaults();
  other.Version = "1.06";
  std::string record(reinterpret_cast<const char*>(RecordBytes(other)),
                     kDefaultsBlockSize);
  // Bytes 1 to 4 hold the version text, so this turns the 1.06 record into one with the 1.05
  // marker, which both cases of a repeated marker add to a good daytag.
  record.replace(1, 4, "1.05");
  struct Case {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> lines;
    int status;
    std::string exe_path = "";
  };
  const Case cases[] = {
      {"no daytag",
       [] {},
       {"Failed to find daytag on the path.  Halting program"},
       1},
      {"a named read-only daytag: the way out named",
       [&] {
         MakeExe();
         chmod(exe_.c_str(), 0555);
       },
       {"Failed to open EXE file, halting program",
        exe_ +
            " may not be written. For defaults of your own, run tagsetup "
            "without a path: it edits " +
            files_.user + ", which daytag reads first."},
       1,
       exe_},
      {"a defaults file that holds no record",
       [&] {
         MakeExe();
         mkdir((dir_ / "config").c_str(), 0755);
         mkdir((dir_ / "config/daytag").c_str(), 0755);
         // The daytag made above is good, yet the run must fail: an existing user's file is the
         // one to edit, and a broken one is reported, not passed over in favour of daytag's own
         // record.
         WriteFile(files_.user, "short");
       },
       {"Failed to find configuration area, halting program",
        files_.user + ": holds no defaults record of daytag 1.05 (243 bytes, "
                      "the marker first)"},
       2},
      {"no marker",
       [&] { WriteFile(exe_, std::string(10000, 'x')); },
       {"Failed to find configuration area, halting program"},
       2},
      {"another version",
       [&] { MakeExe(other); },
       {"Failed to find configuration area, halting program"},
       2},
      {"record cut off by the end of the file",
       [&] {
         // Without a tail the file ends with the record, at 3000 + 243 bytes. Cutting it to 3242
         // drops just the last byte: the marker is still found, and it is the read that fails.
         MakeExe(ShippedDefaults(), 0);
         ASSERT_EQ(truncate(exe_.c_str(), 3000 + 242), 0);
       },
       {"Failed to read configuration area, halting program"},
       2},
      // Far apart (more than one search window) and close together.
      {"the marker twice, far apart",
       [&] {
         MakeExe();
         // The added record lies at offset 0 and the one of MakeExe at 243 + 50000 + 3000 = 53243.
         WriteFile(exe_, record + std::string(50000, 'z') + ReadFile(exe_));
       },
       {"Failed to find configuration area: the marker occurs more than once "
        "in daytag, halting program"},
       2},
      {"the marker twice, side by side",
       [&] {
         MakeExe();
         // The first record stays at 3000 and the second follows the whole image, at 3000 + 243 +
         // 777 = 4020.
         WriteFile(exe_, ReadFile(exe_) + record);
       },
       {"Failed to find configuration area: the marker occurs more than once "
        "in daytag, halting program"},
       2},
      {"a named daytag that is not there",
       [] {},
       {"Failed to find " + dir_.path() + "missing.  Halting program"},
       1,
       dir_ / "missing"},
      {"a named directory",
       [] {},
       {"Failed to find " + dir_.path() + ".  Halting program",
        dir_.path() +
            " is a directory, not a daytag; name the file, e.g. "
            "tagsetup " +
            dir_.path() + "daytag"},
       1,
       dir_.path()},
      {"a named directory without its slash",
       [&] { mkdir((dir_ / "sub").c_str(), 0755); },
       {"Failed to find " + dir_ / "sub" + ".  Halting program",
        dir_ / "sub" +
            " is a directory, not a daytag; name the file, e.g. "
            "tagsetup " +
            dir_ / "sub/daytag"},
       1,
       dir_ / "sub"},
  };
  for (const Case& c : cases) {
    // Each case starts without either file. Unlinking needs write permission on the folder, not
    // the file, so the read-only daytag of an earlier case goes too.
    unlink(exe_.c_str());
    unlink(files_.user.c_str());
    c.make();
    // Where no daytag exists the stamp stays zero, so the compare after the run also catches a
    // file that the run made.
    FileState before = StateOf(exe_);
    console_.lines.clear();
    builds_ = 0;
    exe_path_ = c.exe_path;
    EXPECT_EQ(Run(*DosEnv::Default(), Form(AcceptCommand)), c.status) << c.what;
    EXPECT_EQ(console_.lines, c.lines) << c.what;
    EXPECT_EQ(builds_, 0) << c.what << ": the form must not be built";
    EXPECT_TRUE(SameState(StateOf(exe_), before)) << c.what;
  }
}

// A daytag that runs (a watch, say) cannot be written while it does: named
// as busy, with the way out, and nothing else happens.
TEST_F(RunTagsetupTest, RunningDaytagIsNamedAsBusy) {
  // A real program is needed here: Linux refuses to open a file for writing while a process
  // executes it, and sleep keeps running long enough.
  WriteFile(exe_, ReadFile("/bin/sleep"));
  ASSERT_EQ(chmod(exe_.c_str(), 0755), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(exe_.c_str(), "daytag", "60", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the child without running the exit handlers or
    // flushing the buffers it shares by copy with the test process.
    _exit(127);
  }
  // It runs once the process's program is that file (up to 10 s).
  const std::string proc_exe = "/proc/" + std::to_string(pid) + "/exe";
  // The link in /proc gives a resolved name, so the file's name is resolved too before the two are
  // compared.
  const std::string real = AbsoluteName(exe_);
  // Until execl takes effect the child still runs the test program, and a run started then could
  // find the file not yet busy. 1000 rounds of 10 ms make the 10 s.
  for (int i = 0; i < 1000 && AbsoluteName(proc_exe) != real; ++i) {
    usleep(10000);
  }
  ASSERT_EQ(AbsoluteName(proc_exe), real);
  // Naming the file matters: without a path, a daytag that may not be written sends the run to the
  // user's defaults file instead of failing.
  exe_path_ = exe_;
  const int status = Run(*DosEnv::Default(), Form(AcceptCommand));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{
                "Failed to open EXE file, halting program",
                exe_ +
                    " is busy: a daytag runs from it (a watch, say); run "
                    "tagsetup again once it has ended, or without a path "
                    "to edit " +
                    files_.user + ", which daytag reads first."}));
  EXPECT_EQ(builds_, 0);
}

TEST_F(RunTagsetupTest, FormThatCannotBeBuilt) {
  MakeExe();
  FileState before = StateOf(exe_);
  // The status appears in the message only; the exit code is 1 whatever its value. It stays set
  // for the second run below.
  build_status_ = 7;
  EXPECT_EQ(Run(*DosEnv::Default(), Form(AcceptCommand)), 1);
  EXPECT_EQ(console_.lines,
            std::vector<std::string>{"Error initializing entry screen: 7"});
  // The form's own account of what it lacked follows on a line of its own.
  console_.lines.clear();
  SetupForm form = Form(AcceptCommand);
  form.why = [] { return std::string("no room"); };
  EXPECT_EQ(Run(*DosEnv::Default(), form), 1);
  EXPECT_EQ(console_.lines,
            (std::vector<std::string>{"Error initializing entry screen: 7",
                                      "no room"}));
  EXPECT_TRUE(SameState(StateOf(exe_), before));
}

// A defaults file whose folder may not be written is refused before the
// form, so that no edit is typed in vain.
TEST_F(RunTagsetupTest, FileThatCannotBeMadeIsRefusedBeforeTheForm) {
  // A host on which no name may be made.
  class NoNewNames : public DosEnvWrapper {
   public:
    using DosEnvWrapper::DosEnvWrapper;
    DosCode CheckChange(std::string_view path, ChangeCheck what,
                        OpenRefusal* refusal) override {
      *refusal = OpenRefusal::kNone;
      // Only the making of a new name is refused. Other checks go to the real host, so the refusal
      // can come from nowhere else.
      if (what == ChangeCheck::kEntry) return kDosAccessDenied;
      return target()->CheckChange(path, what, refusal);
    }
  } env(DosEnv::Default());
  // A defaults file that does not exist yet starts from daytag's record, so a good daytag must be
  // there for the run to get as far as the check.
  MakeExe();
  system_ = true;
  // etc exists but etc/daytag does not, so the message names etc, the folder in which the first
  // new name would be made.
  ASSERT_EQ(mkdir((dir_ / "etc").c_str(), 0755), 0);
  EXPECT_EQ(Run(env, Form(AcceptCommand)), 1);
  EXPECT_EQ(
      console_.lines,
      (std::vector<std::string>{
          "Failed to make " + files_.system + ", halting program",
          dir_ / "etc" + " may not be written: run sudo tagsetup --system"}));
  EXPECT_EQ(builds_, 0);
  // The check must leave no trace: the missing folder is not made just to find out whether it
  // could be.
  EXPECT_FALSE(PathExists(dir_ / "etc/daytag"));
}

TEST_F(RunTagsetupTest, FailedSaveIsReportedWithExitCode1) {
  struct Case {
    const char* what;
    std::function<void(FaultEnv&)> arm;
    std::string line;
  };
  // A refused write adds 10000 to the code, so access denied shows as 10005, while the same code
  // from a close shows as 5. Once the write has succeeded the bytes may already be in the file,
  // hence "may not be saved" for flush and close.
  const Case cases[] = {
      {"write refused",
       [](FaultEnv& e) { e.FailAll(Op::kWrite, kDosAccessDenied); },
       "Failed to write configuration area (status 10005), defaults not "
       "saved"},
      {"short write", [](FaultEnv& e) { e.ShortWrites(1); },
       "Failed to write configuration area (status 10101), defaults not "
       "saved"},
      {"flush fails",
       [](FaultEnv& e) { e.FailAll(Op::kSync, kDosGeneralFailure); },
       "Failed to close EXE file (status 31), defaults may not be saved"},
      {"close fails",
       [](FaultEnv& e) { e.FailAll(Op::kClose, kDosAccessDenied); },
       "Failed to close EXE file (status 5), defaults may not be saved"},
  };
  for (const Case& c : cases) {
    // A failed flush or close can leave the new record in the file, so each case gets a fresh
    // daytag, and a fresh FaultEnv so that no fault carries over.
    MakeExe();
    FaultEnv env;
    c.arm(env);
    console_.lines.clear();
    EXPECT_EQ(Run(env, Form(AcceptCommand)), 1) << c.what;
    EXPECT_EQ(console_.lines, std::vector<std::string>{c.line}) << c.what;
    // The file's handle must be given up on each of these paths, even when the close itself
    // reports failure.
    EXPECT_EQ(env.OpenHandles(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace daytag
