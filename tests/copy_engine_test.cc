// The copy engine and the same-file test against real scratch
// directories, with the host double failing single services.
#include "daytag/transfer/copy_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::FaultEnv;
using testing::ListDir;
using testing::Op;
using testing::PathExists;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

TEST(SameFileTest, ResultAndErrorCodes) {
  TempDir d;
  WriteFile(d / "A", "a");
  WriteFile(d / "B", "b");
  ASSERT_EQ(link((d / "A").c_str(), (d / "L").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
    SameFileError error;
    DosCode dos_code;  // of the call that failed
  } cases[] = {
      {d / "A", d / "A", true, SameFileError::kNone, kDosOk},
      {d / "A", d / "L", true, SameFileError::kNone, kDosOk},
      {d / "A", d.path() + "./A", true, SameFileError::kNone, kDosOk},
      {d / "A", d / "B", false, SameFileError::kNone, kDosOk},
      {d / "A", d / "MISSING", false, SameFileError::kNone, kDosOk},
      {d / "MISSING", d / "A", false, SameFileError::kFirstAttr,
       kDosFileNotFound},
      {d / "A", d / "NODIR/A", false, SameFileError::kSecondAttr,
       kDosPathNotFound},
      // B is no directory
      {d / "A", d / "B/A", false, SameFileError::kSecondAttr, kDosPathNotFound},
      // The attribute words differ.
      {d / "A", d.path(), false, SameFileError::kNone, kDosOk},
  };
  for (const Case& c : cases) {
    const SameFileAnswer answer = SameFile(*DosEnv::Default(), c.a, c.b);
    EXPECT_EQ(answer.same, c.same) << c.a << " " << c.b;
    EXPECT_EQ(answer.error, c.error) << c.a << " " << c.b;
    EXPECT_EQ(answer.code, c.dos_code) << c.a << " " << c.b;
  }
  FaultEnv env;
  env.FailNth(Op::kGetFileId, 2);
  const SameFileAnswer answer = SameFile(env, d / "A", d / "L");
  EXPECT_FALSE(answer.same);
  EXPECT_EQ(answer.error, SameFileError::kIdentity);
}

// CopyFile with one host service failing: its code, what is left on disk,
// and that no handle stays open.
TEST(CopyFileTest, EachFailureHasItsCodeAndCleanUp) {
  struct Case {
    Op op;
    int nth;
    bool kernel_copy;
    bool sync;
    CopyOutcome code;
    bool destination_stays;
  } cases[] = {
      {Op::kOpen, 1, true, false, CopyOutcome::kOpenSource, false},
      // The one look at the source gives its facts, time and permissions.
      {Op::kGetHandleInfo, 1, true, false, CopyOutcome::kOpenSource, false},
      {Op::kCreate, 1, true, false, CopyOutcome::kOpenDest, false},
      {Op::kRead, 2, false, false, CopyOutcome::kRead, false},
      {Op::kWrite, 1, false, false, CopyOutcome::kWrite, false},
      {Op::kWrite, 3, false, false, CopyOutcome::kWrite, false},
      {Op::kSetFileTime, 1, true, false, CopyOutcome::kSetStamp, false},
      // Permissions a file system cannot hold are no failure.
      {Op::kSetPermissions, 1, true, false, CopyOutcome::kOk, true},
      {Op::kSync, 1, true, true, CopyOutcome::kWrite, false},
      {Op::kSyncEntry, 1, true, true, CopyOutcome::kWrite, false},
      {Op::kClose, 1, true, false, CopyOutcome::kClose, true},
      // A kernel copy that gives up midway hands over to the buffer.
      {Op::kCopyRange, 2, true, false, CopyOutcome::kOk, true},
      {Op::kSync, 1, true, false, CopyOutcome::kOk, true},  // only a move syncs
  };
  const std::string contents(300000, 'x');
  for (const Case& c : cases) {
    TempDir d;
    WriteFile(d / "SRC", contents);
    FaultEnv env;
    env.FailNth(c.op, c.nth);
    env.LimitKernelCopy(65536);
    if (!c.kernel_copy) env.FailAll(Op::kCopyRange, kDosGeneralFailure);
    char buffer[8192];
    CopyOutcome code =
        CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, c.sync);
    SCOPED_TRACE(std::string(testing::OpName(c.op)) + " #" +
                 std::to_string(c.nth));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(PathExists(d / "DST"), c.destination_stays);
    if (code == CopyOutcome::kOk) {
      EXPECT_EQ(ReadFile(d / "DST"), contents);
    }
    EXPECT_EQ(env.OpenHandles(), 0u);
  }
}

// Time and permissions go onto the open destination before it is synced,
// and a read-only copy that fails after that is still removed.
TEST(CopyFileTest, ReadOnlyCopyIsCompleteBeforeSyncAndRemovedOnFailure) {
  TempDir d;
  WriteFile(d / "SRC", "data");
  ASSERT_EQ(chmod((d / "SRC").c_str(), 0444), 0);
  char buffer[8192];
  FaultEnv ok_env;
  ASSERT_EQ(CopyFile(ok_env, d / "SRC", d / "DST", buffer, sizeof buffer, true),
            CopyOutcome::kOk);
  EXPECT_EQ(ok_env.Journal({Op::kSetFileTime, Op::kSetPermissions, Op::kSync,
                            Op::kSyncEntry, Op::kClose}),
            (std::vector<std::string>{
                "SetFileTime " + d / "DST", "SetPermissions " + d / "DST",
                "Sync " + d / "DST", "SyncEntry " + d / "DST",
                "Close " + d / "DST", "Close " + d / "SRC"}));
  ASSERT_EQ(chmod((d / "DST").c_str(), 0644), 0);
  ASSERT_EQ(unlink((d / "DST").c_str()), 0);
  for (Op op : {Op::kSync, Op::kSyncEntry}) {
    FaultEnv env;
    env.FailNth(op, 1);
    EXPECT_EQ(CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, true),
              CopyOutcome::kWrite)
        << testing::OpName(op);
    EXPECT_FALSE(PathExists(d / "DST")) << testing::OpName(op);
  }
}

// A write that takes less than it was given, and a disk that fills up under
// the kernel's copy or the buffer, fail the copy and leave no part of it.
TEST(CopyFileTest, ShortWriteAndFullDiskAreWriteErrors) {
  struct Case {
    const char* what;
    bool kernel_copy;
    std::size_t short_by;
    std::size_t room;
  } cases[] = {
      {"short write", false, 1, SIZE_MAX},
      {"full disk under the buffer", false, 0, 12345},
      {"full disk under the kernel copy", true, 0, 12345},
      {"no room at all", true, 0, 0},
  };
  for (const Case& c : cases) {
    TempDir d;
    WriteFile(d / "SRC", std::string(20000, 'x'));
    FaultEnv env;
    if (!c.kernel_copy) env.FailAll(Op::kCopyRange, kDosGeneralFailure);
    env.ShortWrites(c.short_by);
    if (c.room != SIZE_MAX) env.DiskFull(c.room);
    char buffer[8192];
    EXPECT_EQ(CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, false),
              CopyOutcome::kWrite)
        << c.what;
    EXPECT_FALSE(PathExists(d / "DST")) << c.what;
    EXPECT_EQ(ReadFile(d / "SRC"), std::string(20000, 'x')) << c.what;
  }
}

// A mostly empty file keeps its holes in the copy, by the kernel's copy and
// by the buffer alike, and the copy has the source's length and bytes.
TEST(CopyFileTest, SparseSourceGivesASparseCopy) {
  constexpr off_t kMiB = 1 << 20;
  TempDir d;
  {
    int fd = open((d / "SRC").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(pwrite(fd, "middle", 6, 32 * kMiB), 6);
    ASSERT_EQ(ftruncate(fd, 64 * kMiB), 0);
    close(fd);
  }
  struct stat src;
  ASSERT_EQ(stat((d / "SRC").c_str(), &src), 0);
  if (src.st_blocks * 512 > 8 * kMiB) GTEST_SKIP() << "no holes here";
  for (bool kernel : {true, false}) {
    FaultEnv env;
    if (!kernel) env.FailAll(Op::kCopyRange, kDosGeneralFailure);
    char buffer[8192];
    ASSERT_EQ(CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, true),
              CopyOutcome::kOk);
    struct stat dst;
    ASSERT_EQ(stat((d / "DST").c_str(), &dst), 0);
    EXPECT_EQ(dst.st_size, 64 * kMiB) << kernel;
    EXPECT_LE(dst.st_blocks, src.st_blocks + 64) << kernel;
    EXPECT_TRUE(ReadFile(d / "DST") == ReadFile(d / "SRC")) << kernel;
    unlink((d / "DST").c_str());
  }
}

TEST(CopyFileTest, NeverReplacesAnExistingDestination) {
  TempDir d;
  WriteFile(d / "SRC", "new");
  WriteFile(d / "DST", "old");
  char buffer[8192];
  EXPECT_EQ(CopyFile(*DosEnv::Default(), d / "SRC", d / "DST", buffer,
                     sizeof buffer, false),
            CopyOutcome::kOpenDest);
  EXPECT_EQ(ReadFile(d / "DST"), "old");
}

// Contents, exact modification time and permission bits, by either path.
TEST(CopyFileTest, CopyKeepsTimePermissionsAndReadOnly) {
  for (bool kernel_copy : {true, false}) {
    for (mode_t mode : {0640, 0444, 0751}) {
      TempDir d;
      std::string contents(200000, 'q');
      contents += "end";
      WriteFile(d / "SRC", contents);
      struct timespec times[2] = {{712929601, 500000000},
                                  {712929601, 500000000}};
      ASSERT_EQ(utimensat(AT_FDCWD, (d / "SRC").c_str(), times, 0), 0);
      ASSERT_EQ(chmod((d / "SRC").c_str(), mode), 0);
      FaultEnv env;
      if (!kernel_copy) env.FailAll(Op::kCopyRange, kDosGeneralFailure);
      char buffer[8192];
      ASSERT_EQ(
          CopyFile(env, d / "SRC", d / "DST", buffer, sizeof buffer, false),
          CopyOutcome::kOk);
      struct stat st;
      ASSERT_EQ(stat((d / "DST").c_str(), &st), 0);
      EXPECT_EQ(ReadFile(d / "DST"), contents);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(st.st_mtim.tv_sec, 712929601);
      EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
    }
  }
}

}  // namespace
}  // namespace daytag
