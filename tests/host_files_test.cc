// The POSIX host's renames (never replacing, the fallback forms) and its
// opens (read-only files and directories refused, only regular files read,
// the log's own links followed, create-new).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/dos_names.h"
#include "common/dos_stamp.h"
#include "host/dos_env.h"
#include "host/dos_file.h"
#include "host/file_exists.h"
#include "tests/fault_env.h"
#include "tests/posix_env_fixture.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::PathExists;
using testing::PosixEnvTest;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

TEST_F(PosixEnvTest, RenameNeverReplaces) {
  WriteFile(dir / "A", "a");
  WriteFile(dir / "B", "b");
  EXPECT_EQ(env.Rename(dir / "A", dir / "B"), kDosAccessDenied);
  EXPECT_EQ(ReadFile(dir / "B"), "b");
  EXPECT_EQ(env.Rename(dir / "A", dir / "C"), kDosOk);
  EXPECT_EQ(ReadFile(dir / "C"), "a");
  EXPECT_EQ(env.Rename(dir / "A", dir / "D"), kDosFileNotFound);
  EXPECT_EQ(env.Rename(dir / "C", dir / "NODIR/D"), kDosPathNotFound);
  mkdir((dir / "SUB").c_str(), 0755);
  EXPECT_EQ(env.Rename(dir / "SUB", dir / "SUB2"), kDosOk);
}

// Each refusal a file system gives moves the rename on to the next form, and
// the form that worked is the first one tried for the rest of the run.
TEST_F(PosixEnvTest, RenameFallsBackFormByFormAndRemembersTheForm) {
  using testing::FaultEnv;
  using testing::SysCall;
  struct Case {
    int no_replace;  // errno of renameat2 with RENAME_NOREPLACE, 0: works
    int link;        // errno of linkat, 0: works
    std::vector<std::string> first, later;  // the calls of two renames
  };
  const std::vector<Case> cases = {
      {0, 0, {"RenameNoReplace B"}, {"RenameNoReplace C"}},
      {EINVAL,
       0,
       {"RenameNoReplace B", "Link B", "Unlink A"},
       {"Link C", "Unlink B"}},
      {ENOSYS,
       0,
       {"RenameNoReplace B", "Link B", "Unlink A"},
       {"Link C", "Unlink B"}},
      {EOPNOTSUPP,
       0,
       {"RenameNoReplace B", "Link B", "Unlink A"},
       {"Link C", "Unlink B"}},
  };
  std::vector<Case> all = cases;
  for (int link : {EPERM, EOPNOTSUPP, EMLINK, ENOSYS}) {
    all.push_back({EINVAL,
                   link,
                   {"RenameNoReplace B", "Link B", "LookUp B", "PlainRename B"},
                   {"LookUp C", "PlainRename C"}});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(::testing::Message() << c.no_replace << " " << c.link);
    TempDir d;
    FaultEnv faults(&env);
    faults.RefuseSysCall(SysCall::kRenameNoReplace, c.no_replace);
    faults.RefuseSysCall(SysCall::kLink, c.link);
    WriteFile(d / "A", "a");
    WriteFile(d / "X", "x");
    DosDir h = kNoDir;
    ASSERT_EQ(faults.OpenDir(d.path(), &h), kDosOk);
    EXPECT_EQ(faults.RenameAt(h, "A", h, "B"), kDosOk);
    EXPECT_EQ(faults.rename_calls().calls(), c.first);
    faults.rename_calls().ClearCalls();
    EXPECT_EQ(faults.RenameAt(h, "B", h, "C"), kDosOk);
    EXPECT_EQ(faults.rename_calls().calls(), c.later);
    // The form is the directory's: another one starts again from the top.
    TempDir other;
    WriteFile(other / "A", "o");
    faults.rename_calls().ClearCalls();
    DosDir o = kNoDir;
    ASSERT_EQ(faults.OpenDir(other.path(), &o), kDosOk);
    EXPECT_EQ(faults.RenameAt(o, "A", o, "B"), kDosOk);
    EXPECT_EQ(faults.rename_calls().calls(), c.first);
    faults.CloseDir(o).IgnoreError();
    // Every form refuses a taken name and leaves both files as they were.
    EXPECT_EQ(faults.RenameAt(h, "C", h, "X"), kDosAccessDenied);
    EXPECT_EQ(faults.Rename(d / "C", d / "X"), kDosAccessDenied);
    EXPECT_EQ(ReadFile(d / "X"), "x");
    EXPECT_EQ(ReadFile(d / "C"), "a");
    EXPECT_FALSE(PathExists(d / "A"));
    EXPECT_FALSE(PathExists(d / "B"));
    faults.CloseDir(h).IgnoreError();
  }
}

// A refusal that is no missing form is the rename's answer: no other form
// is tried, and nothing is remembered.
TEST_F(PosixEnvTest, OtherRenameFailuresAreNotFallenBackFrom) {
  using testing::FaultEnv;
  using testing::SysCall;
  FaultEnv faults(&env);
  faults.RefuseSysCall(SysCall::kRenameNoReplace, EACCES);
  WriteFile(dir / "A", "a");
  EXPECT_EQ(faults.Rename(dir / "A", dir / "B"), kDosAccessDenied);
  faults.RefuseSysCall(SysCall::kRenameNoReplace, 0);
  faults.rename_calls().ClearCalls();
  EXPECT_EQ(faults.Rename(dir / "A", dir / "B"), kDosOk);
  EXPECT_EQ(faults.rename_calls().calls(),
            std::vector<std::string>{"RenameNoReplace " + (dir / "B")});
  // A directory is never linked: it goes from the refused flag to the
  // look-up form.
  faults.RefuseSysCall(SysCall::kRenameNoReplace, EINVAL);
  faults.rename_calls().ClearCalls();
  ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
  EXPECT_EQ(faults.Rename(dir / "SUB", dir / "SUB2"), kDosOk);
  EXPECT_EQ(faults.rename_calls().calls(),
            (std::vector<std::string>{"RenameNoReplace " + (dir / "SUB2"),
                                      "LookUp " + (dir / "SUB2"),
                                      "PlainRename " + (dir / "SUB2")}));
}

// DOS refuses these even to root, where POSIX would allow them.
TEST_F(PosixEnvTest, ReadOnlyFilesAndDirectoriesAreRefused) {
  std::string ro = dir / "RO";
  WriteFile(ro, "keep");
  chmod(ro.c_str(), 0444);
  mkdir((dir / "SUB").c_str(), 0755);
  DosHandle h = kNoHandle;
  EXPECT_EQ(env.Delete(ro), kDosAccessDenied);
  EXPECT_EQ(env.Open(ro, OpenMode::kReadWrite, &h), kDosAccessDenied);
  EXPECT_EQ(env.Open(ro, OpenMode::kAppend, &h), kDosAccessDenied);
  EXPECT_EQ(env.Create(ro, CreateMode::kTruncate, &h), kDosAccessDenied);
  EXPECT_EQ(ReadFile(ro), "keep");
  EXPECT_EQ(env.Delete(dir / "SUB"), kDosAccessDenied);
  EXPECT_EQ(env.Open(dir / "SUB", OpenMode::kRead, &h), kDosAccessDenied);
  ASSERT_EQ(env.Open(ro, OpenMode::kRead, &h), kDosOk);
  env.Close(h).IgnoreError();
}

// A FIFO, socket or device is no file to read: refused at once (a FIFO
// without a writer never blocks the open), and its attribute word has
// neither the directory nor the archive bit.
TEST_F(PosixEnvTest, OnlyRegularFilesOpenForReading) {
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0644), 0);
  for (const std::string& path : {dir / "FIFO", std::string("/dev/null")}) {
    DosHandle h = kNoHandle;
    EXPECT_EQ(env.Open(path, OpenMode::kRead, &h), kDosAccessDenied) << path;
    std::uint8_t attr = 0xFF;
    ASSERT_EQ(env.GetAttr(path, &attr), kDosOk) << path;
    EXPECT_TRUE(IsSpecialFile(attr)) << path;
  }
  std::uint8_t attr = 0;
  WriteFile(dir / "F", "data");
  ASSERT_EQ(env.GetAttr(dir / "F", &attr), kDosOk);
  EXPECT_FALSE(IsSpecialFile(attr));
  ASSERT_EQ(env.GetAttr(dir.path(), &attr), kDosOk);
  EXPECT_FALSE(IsSpecialFile(attr));
  // The handle of a regular file reads as usual.
  DosHandle h = kNoHandle;
  ASSERT_EQ(env.Open(dir / "F", OpenMode::kRead, &h), kDosOk);
  char buf[8];
  std::size_t got = 0;
  EXPECT_EQ(env.Read(h, buf, sizeof buf, &got), kDosOk);
  EXPECT_EQ(std::string(buf, got), "data");
  env.Close(h).IgnoreError();
}

// The run's own log or journal follows the user's own links as the kernel
// would: a relative target from the link's folder, a chain of up to 40
// links, and the codes of the file at its end; a loop ends.
TEST_F(PosixEnvTest, OpenAppendFollowsOwnLinks) {
  const OpenRequest kOwnerGuarded{OpenKind::kOpen, OpenMode::kAppend,
                                  CreateMode::kTruncate, OpenGuard::kOwner};
  ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
  WriteFile(dir / "SUB/T", "target");
  WriteFile(dir / "RO", "");
  chmod((dir / "RO").c_str(), 0444);
  auto link = [this](const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0) << name;
  };
  link("T", "SUB/REL");
  link(dir / "SUB/T", "ABS");
  link("SUB/REL", "CHAIN0");
  for (int i = 1; i <= 39; ++i) {
    link("CHAIN" + std::to_string(i - 1), "CHAIN" + std::to_string(i));
  }
  link("LOOPB", "LOOPA");
  link("LOOPA", "LOOPB");
  link("NONE", "DANGLING");
  link("SUB", "TODIR");
  link("NODIR/T", "TOMISSINGDIR");
  link("RO", "TORO");
  struct Case {
    const char* path;
    DosCode code;
  } cases[] = {
      {"SUB/T", kDosOk},
      {"SUB/REL", kDosOk},
      {"ABS", kDosOk},
      {"CHAIN38", kDosOk},
      {"CHAIN39", kDosGeneralFailure},
      {"LOOPA", kDosGeneralFailure},
      {"DANGLING", kDosFileNotFound},
      {"TODIR", kDosAccessDenied},
      {"SUB/", kDosAccessDenied},
      {"TOMISSINGDIR", kDosPathNotFound},
      {"TORO", kDosAccessDenied},
  };
  // The identity the open tells is that of the file at the chain's end.
  FileId target;
  ASSERT_EQ(env.GetFileId(dir / "SUB/T", &target), kDosOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DosHandle h = kNoHandle;
    OpenReply reply;
    reply.refusal = OpenRefusal::kForeignOwner;
    EXPECT_EQ(env.OpenPath(dir / c.path, kOwnerGuarded, &h, &reply), c.code);
    EXPECT_EQ(reply.refusal, OpenRefusal::kNone);
    if (c.code != kDosOk) continue;
    EXPECT_EQ(reply.size,
              static_cast<std::int64_t>(ReadFile(dir / "SUB/T").size()));
    EXPECT_EQ(reply.id, target);
    std::size_t written = 0;
    ASSERT_EQ(env.Write(h, "+", 1, &written), kDosOk);
    env.Close(h).IgnoreError();
  }
  EXPECT_EQ(ReadFile(dir / "SUB/T"), "target++++");
}

// The walk of a folder's path: own and root's links followed wherever they
// stand on the way, another user's link refused (only root can make one),
// and the name opened in a folder under the same rule for its last link.
TEST_F(PosixEnvTest, TheFolderWalkFollowsOnlyOwnLinks) {
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(mkdir((dir / "REAL").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "REAL/SUB").c_str(), 0755), 0);
  WriteFile(dir / "REAL/F", "file");
  auto link = [this](const std::string& target, const std::string& name,
                     bool foreign = false) {
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0) << name;
    if (foreign) {
      ASSERT_EQ(lchown((dir / name).c_str(), kNobody, kNobody), 0) << name;
    }
  };
  link("REAL", "REL");
  link(dir / "REAL", "ABS");
  link("REL/SUB/..", "CHAIN");
  link("LOOPB", "LOOPA");
  link("LOOPA", "LOOPB");
  link("NONE", "DANGLING");
  link("REAL/F", "TOFILE");
  if (root) {
    link("REAL", "FOREIGN", true);
    link("FOREIGN", "OWNTOFOREIGN");
    link("REAL/F", "REAL/FOREIGNF", true);
    link("F", "REAL/OWNF");
  }
  struct Case {
    std::string path;
    DosCode code;
    OpenRefusal refusal;
  };
  std::vector<Case> cases = {
      {"REAL", kDosOk, OpenRefusal::kNone},
      {"REAL/SUB/../", kDosOk, OpenRefusal::kNone},
      {"REL", kDosOk, OpenRefusal::kNone},
      {"REL/", kDosOk, OpenRefusal::kNone},
      {"ABS", kDosOk, OpenRefusal::kNone},
      {"CHAIN", kDosOk, OpenRefusal::kNone},
      {"LOOPA", kDosGeneralFailure, OpenRefusal::kNone},
      {"DANGLING", kDosPathNotFound, OpenRefusal::kNone},
      {"TOFILE", kDosPathNotFound, OpenRefusal::kNone},
      {"REAL/F", kDosPathNotFound, OpenRefusal::kNone},
  };
  if (root) {
    cases.push_back({"FOREIGN", kDosAccessDenied, OpenRefusal::kForeignLink});
    cases.push_back(
        {"FOREIGN/SUB/..", kDosAccessDenied, OpenRefusal::kForeignLink});
    cases.push_back(
        {"OWNTOFOREIGN", kDosAccessDenied, OpenRefusal::kForeignLink});
  }
  FileId real;
  ASSERT_EQ(env.GetFileId(dir / "REAL", &real), kDosOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DosDir d = kNoDir;
    OpenRefusal refusal = OpenRefusal::kForeignOwner;
    EXPECT_EQ(env.OpenFolder(kWorkingDir, dir / c.path, &d, &refusal), c.code);
    EXPECT_EQ(refusal, c.refusal);
    if (c.code != kDosOk) continue;
    FileId id;
    EXPECT_EQ(env.GetFileIdAt(d, ".", &id), kDosOk);
    EXPECT_EQ(id, real);
    env.CloseDir(d).IgnoreError();
  }
  // The same walk from an open folder.
  DosDir top = kNoDir;
  DosDir d = kNoDir;
  OpenRefusal refusal = OpenRefusal::kNone;
  ASSERT_EQ(env.OpenDir(dir.path(), &top), kDosOk);
  ASSERT_EQ(env.OpenFolder(top, "CHAIN", &d, &refusal), kDosOk);
  std::string target;
  FileInfo info;
  EXPECT_EQ(env.GetEntryAt(top, "REL", &info, &target), kDosOk);
  EXPECT_EQ(target, "REAL");
  EXPECT_FALSE(info.regular);
  EXPECT_EQ(info.owner, geteuid());
  EXPECT_EQ(env.MakeLinkAt("F", d, "MADE"), kDosOk);
  EXPECT_EQ(env.MakeLinkAt("F", d, "MADE"), kDosAccessDenied);
  const OpenRequest read{OpenKind::kOpen, OpenMode::kRead};
  const OpenRequest create{OpenKind::kCreate, OpenMode::kReadWrite,
                           CreateMode::kNew};
  DosHandle h = kNoHandle;
  OpenReply reply;
  EXPECT_EQ(env.OpenAt(d, "MADE", read, &h, &reply), kDosOk);
  EXPECT_EQ(reply.refusal, OpenRefusal::kNone);
  env.Close(h).IgnoreError();
  EXPECT_EQ(env.OpenAt(d, "MADE", create, &h, &reply), kDosAccessDenied);
  if (root) {
    EXPECT_EQ(env.OpenAt(d, "OWNF", read, &h, &reply), kDosOk);
    env.Close(h).IgnoreError();
    EXPECT_EQ(env.OpenAt(d, "FOREIGNF", read, &h, &reply), kDosAccessDenied);
    EXPECT_EQ(reply.refusal, OpenRefusal::kForeignLink);
    const OpenRequest truncate{OpenKind::kCreate, OpenMode::kReadWrite,
                               CreateMode::kTruncate};
    EXPECT_EQ(env.OpenAt(d, "FOREIGNF", truncate, &h, &reply),
              kDosAccessDenied);
    EXPECT_EQ(reply.refusal, OpenRefusal::kForeignLink);
    EXPECT_EQ(ReadFile(dir / "REAL/F"), "file");
  }
  EXPECT_EQ(env.SyncFolder(d), kDosOk);
  env.CloseDir(d).IgnoreError();
  env.CloseDir(top).IgnoreError();
  if (!root) GTEST_SKIP() << "another user's link needs root to make";
}

TEST_F(PosixEnvTest, CreateNewRefusesAnExistingName) {
  WriteFile(dir / "A", "old");
  DosHandle h = kNoHandle;
  EXPECT_EQ(env.Create(dir / "A", CreateMode::kNew, &h), kDosAccessDenied);
  EXPECT_EQ(ReadFile(dir / "A"), "old");
  ASSERT_EQ(env.Create(dir / "B", CreateMode::kNew, &h), kDosOk);
  env.Close(h).IgnoreError();
  EXPECT_TRUE(PathExists(dir / "B"));
}

}  // namespace
}  // namespace daytag
