// The setup driver: whole runs of RunTagsetup with a scripted form in place of
// the entry screen: what is written (only the record, only after an accepted
// form), the messages and exit codes, and a save into a built daytag that its
// next run obeys.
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

#include "host/dos_env_wrapper.h"
#include "host/file_exists.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::CopyWithRecord;
using testing::FaultEnv;
using testing::FindRecord;
using testing::Op;
using testing::PathExists;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

struct FileState {
  std::string bytes;
  timespec mtime{};
};

FileState StateOf(const std::string& path) {
  FileState s;
  s.bytes = ReadFile(path);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) s.mtime = st.st_mtim;
  return s;
}

bool SameState(const FileState& a, const FileState& b) {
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

TEST_F(RunTagsetupTest, AcceptWritesExactlyTheRecord) {
  DefaultsBlock stored = ShippedDefaults();
  stored.Fill = 0x5A;  // carried along, never interpreted
  stored.CollisionMode = 'D';
  stored.FileSpec = "/old/spec/*.QWK";
  MakeExe(stored);
  FileState before = StateOf(exe_);
  const time_t saved_at = time(nullptr);

  int status =
      Run(*DosEnv::Default(), Form(AcceptCommand, [](DefaultsBlock& w) {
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
  want.replace(3000, kDefaultsBlockSize,
               reinterpret_cast<const char*>(RecordBytes(expected)),
               kDefaultsBlockSize);
  EXPECT_EQ(after.bytes, want);
  EXPECT_GE(after.mtime.tv_sec, saved_at - 1) << "the time of the save";
}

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
         MakeExe(ShippedDefaults(), 0);
         ASSERT_EQ(truncate(exe_.c_str(), 3000 + 242), 0);
       },
       {"Failed to read configuration area, halting program"},
       2},
      // Far apart (more than one search window) and close together.
      {"the marker twice, far apart",
       [&] {
         MakeExe();
         WriteFile(exe_, record + std::string(50000, 'z') + ReadFile(exe_));
       },
       {"Failed to find configuration area: the marker occurs more than once "
        "in daytag, halting program"},
       2},
      {"the marker twice, side by side",
       [&] {
         MakeExe();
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
    unlink(exe_.c_str());
    unlink(files_.user.c_str());
    c.make();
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
  WriteFile(exe_, ReadFile("/bin/sleep"));
  ASSERT_EQ(chmod(exe_.c_str(), 0755), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(exe_.c_str(), "daytag", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  // It runs once the process's program is that file (up to 10 s).
  const std::string proc_exe = "/proc/" + std::to_string(pid) + "/exe";
  const std::string real = AbsoluteName(exe_);
  for (int i = 0; i < 1000 && AbsoluteName(proc_exe) != real; ++i) {
    usleep(10000);
  }
  ASSERT_EQ(AbsoluteName(proc_exe), real);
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

// Once the form has ended, output tells where the defaults went, and for a
// file of a package what an upgrade does to them; the file is named by its
// absolute path, links followed, however it was found.
TEST_F(RunTagsetupTest, OutcomeToldOnOutput) {
  ASSERT_EQ(mkdir((dir_ / "real").c_str(), 0755), 0);
  const std::string real = AbsoluteName(dir_ / "real");
  ASSERT_EQ(real.front(), '/');
  const std::string file = real + "/daytag";
  const std::string package_lines[2] = {
      file +
          " belongs to the package daytag: an upgrade of the package "
          "replaces it, and these defaults with it.",
      "For defaults of your own, run tagsetup without a path: it edits " +
          files_.user + ", which daytag reads first."};
  struct Case {
    const char* what;
    SetupCommand command;
    std::string named;    // the daytag named, "" to find it in the cwd
    std::string package;  // the owner package_of gives
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"saved, found in the current directory",
       AcceptCommand,
       "",
       "",
       {"Defaults saved in " + file}},
      {"saved through a link",
       AcceptCommand,
       exe_,
       "",
       {"Defaults saved in " + file}},
      {"saved into a named file of a package",
       AcceptCommand,
       exe_,
       "daytag",
       {"Defaults saved in " + file, package_lines[0], package_lines[1]}},
      {"aborted", AbortCommand, "", "daytag", {"Nothing saved"}},
  };
  for (const Case& c : cases) {
    unlink(exe_.c_str());
    MakeExe();
    ASSERT_EQ(rename(exe_.c_str(), file.c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), exe_.c_str()), 0);
    exe_path_ = c.named;
    RecordingConsole output;
    std::vector<std::string> asked;
    SetupReport report{&output, [&](const std::string& path) {
                         asked.push_back(path);
                         return c.package;
                       }};
    EXPECT_EQ(Run(*DosEnv::Default(), Form(c.command), report), 0) << c.what;
    EXPECT_EQ(output.lines, c.lines) << c.what;
    // Asked once, before the form, of the file itself.
    EXPECT_EQ(asked, std::vector<std::string>{file}) << c.what;
    EXPECT_TRUE(console_.lines.empty()) << c.what;
  }
  // A save that fails is no save.
  FaultEnv env;
  env.FailAll(Op::kWrite, kDosAccessDenied);
  RecordingConsole output;
  EXPECT_EQ(Run(env, Form(AcceptCommand), SetupReport{&output, {}}), 1);
  EXPECT_TRUE(output.lines.empty());
}

// Which record a run edits: daytag's own only when it is what daytag reads
// and may be written; else the user's defaults file, made by the save from
// the record daytag reads without it; --system the system's file. The file
// not edited stays as it was.
TEST_F(RunTagsetupTest, EditsTheRecordDaytagReads) {
  DefaultsBlock in_exe = ShippedDefaults();
  in_exe.FileSpec = "/exe/*.QWK";
  DefaultsBlock in_file = ShippedDefaults();
  in_file.FileSpec = "/file/*.QWK";
  const std::string file_bytes(
      reinterpret_cast<const char*>(RecordBytes(in_file)), kDefaultsBlockSize);
  enum Edited { kExe, kUser, kSystem };
  struct Case {
    const char* what;
    std::string package = "";  // what package_of says of daytag
    bool read_only = false;    // daytag may not be written
    bool user = false;         // the user's file exists (holds in_file)
    bool system_file = false;  // the system's file exists (holds in_file)
    bool system = false;       // --system
    bool named = false;        // daytag named on the command line
    Edited edited = kExe;
    const DefaultsBlock* start = nullptr;  // what the form starts from
    std::vector<std::string> extra = {};   // after "Defaults saved in"
  };
  const std::string user_first = "daytag reads " + files_.user +
                                 " first: these defaults count only while "
                                 "it does not exist.";
  const Case cases[] = {
      {"daytag of one's own", "", false, false, false, false, false, kExe,
       &in_exe},
      {"daytag of a package", "daytag", false, false, false, false, false,
       kUser, &in_exe},
      {"daytag that may not be written", "", true, false, false, false, false,
       kUser, &in_exe},
      {"the user's file exists", "", false, true, false, false, false, kUser,
       &in_file},
      {"the system's file exists", "", false, false, true, false, false, kUser,
       &in_file},
      {"--system, no file yet", "daytag", true, false, false, true, false,
       kSystem, &in_exe},
      {"--system, the file exists", "", false, true, true, true, false, kSystem,
       &in_file},
      {"daytag named while the user's file exists",
       "",
       false,
       true,
       false,
       false,
       true,
       kExe,
       &in_exe,
       {user_first}},
  };
  for (const Case& c : cases) {
    for (const char* d : {"config", "config/daytag", "etc", "etc/daytag"}) {
      mkdir((dir_ / d).c_str(), 0755);
    }
    unlink(files_.user.c_str());
    unlink(files_.system.c_str());
    unlink(exe_.c_str());
    MakeExe(in_exe);
    if (c.read_only) chmod(exe_.c_str(), 0444);
    if (c.user) WriteFile(files_.user, file_bytes);
    if (c.system_file) WriteFile(files_.system, file_bytes);
    // The made file's folder is made too.
    if (!c.user && !c.system) rmdir((dir_ / "config/daytag").c_str());
    system_ = c.system;
    exe_path_ = c.named ? exe_ : "";
    const std::string exe_before = ReadFile(exe_);
    const std::string other = c.edited == kSystem ? files_.user : files_.system;
    const bool other_there = c.edited == kSystem ? c.user : c.system_file;
    RecordingConsole output;
    console_.lines.clear();
    const int status = Run(
        *DosEnv::Default(),
        Form(AcceptCommand, [](DefaultsBlock& w) { w.DateFormat = 4; }),
        SetupReport{&output, [&](const std::string&) { return c.package; }});
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_TRUE(console_.lines.empty())
        << c.what << ": " << ::testing::PrintToString(console_.lines);
    EXPECT_EQ(std::memcmp(&built_over_, c.start, kDefaultsBlockSize), 0)
        << c.what;
    DefaultsBlock want = *c.start;
    want.DateFormat = 4;
    const std::string want_bytes(
        reinterpret_cast<const char*>(RecordBytes(want)), kDefaultsBlockSize);
    const std::string edited = c.edited == kExe    ? AbsoluteName(exe_)
                               : c.edited == kUser ? files_.user
                                                   : files_.system;
    std::vector<std::string> lines = {"Defaults saved in " + edited};
    lines.insert(lines.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(output.lines, lines) << c.what;
    if (c.edited == kExe) {
      EXPECT_NE(ReadFile(exe_), exe_before) << c.what;
      EXPECT_EQ(ReadFile(exe_).find(want_bytes), 3000u) << c.what;
    } else {
      EXPECT_EQ(ReadFile(exe_), exe_before) << c.what;
      EXPECT_EQ(ReadFile(edited), want_bytes) << c.what;
    }
    EXPECT_EQ(FileExists(*DosEnv::Default(), other), other_there) << c.what;
  }
  // Left unsaved, no file is made.
  unlink(files_.user.c_str());
  unlink(files_.system.c_str());
  system_ = false;
  exe_path_.clear();
  EXPECT_EQ(Run(*DosEnv::Default(), Form(AbortCommand),
                SetupReport{
                    nullptr,
                    [](const std::string&) { return std::string("daytag"); }}),
            0);
  EXPECT_FALSE(FileExists(*DosEnv::Default(), files_.user));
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
      if (what == ChangeCheck::kEntry) return kDosAccessDenied;
      return target()->CheckChange(path, what, refusal);
    }
  } env(DosEnv::Default());
  MakeExe();
  system_ = true;
  ASSERT_EQ(mkdir((dir_ / "etc").c_str(), 0755), 0);
  EXPECT_EQ(Run(env, Form(AcceptCommand)), 1);
  EXPECT_EQ(
      console_.lines,
      (std::vector<std::string>{
          "Failed to make " + files_.system + ", halting program",
          dir_ / "etc" + " may not be written: run sudo tagsetup --system"}));
  EXPECT_EQ(builds_, 0);
  EXPECT_FALSE(PathExists(dir_ / "etc/daytag"));
}

TEST_F(RunTagsetupTest, FailedSaveIsReportedWithExitCode1) {
  struct Case {
    const char* what;
    std::function<void(FaultEnv&)> arm;
    std::string line;
  };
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
    MakeExe();
    FaultEnv env;
    c.arm(env);
    console_.lines.clear();
    EXPECT_EQ(Run(env, Form(AcceptCommand)), 1) << c.what;
    EXPECT_EQ(console_.lines, std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(env.OpenHandles(), 0u) << c.what;
  }
}

TEST_F(RunTagsetupTest, SavedDefaultsRuleTheNextRunOfDaytag) {
  ASSERT_TRUE(CopyWithRecord(DAYTAG_BIN, exe_, [](DefaultsBlock&) {}));
  const std::string before = ReadFile(exe_);
  const long offset = FindRecord(before);
  ASSERT_GT(offset, 0);

  EXPECT_EQ(Run(*DosEnv::Default(), Form(AcceptCommand,
                                         [](DefaultsBlock& w) {
                                           w.FileSpec = "/home/bbs/*.QWK";
                                           w.TargetDir = "/home/bbs/packets/";
                                           w.TransferMode = 'C';
                                           w.LogFileName =
                                               "/home/bbs/daytag.log";
                                           w.LogMode = 'A';
                                           w.DateFormat = 3;
                                         })),
            0);
  const std::string after = ReadFile(exe_);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, offset), before.substr(0, offset));
  EXPECT_EQ(after.substr(offset + kDefaultsBlockSize),
            before.substr(offset + kDefaultsBlockSize));

  testing::ProcessResult r = RunProgram(exe_, {"/S"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err,
            "Current FileSpec  : /home/bbs/*.QWK\n"
            "File will be copied to /home/bbs/packets/ after renaming\n"
            "All transactions will be appended to /home/bbs/daytag.log\n"
            "File converted to Month/Year format\n"
            "Stored defaults from the daytag executable\n");
}

}  // namespace
}  // namespace daytag
