// The host's wrappers over any DosEnv: the directory iterator and the
// handles that close what they own, run on the fault-injecting host.
#include "host/dos_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/dir_iterator.h"
#include "host/dos_env.h"
#include "tests/fault_env.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(DirIteratorTest, WalksTheMatchesAndStaysAtItsEnd) {
  TempDir dir;
  WriteFile(dir / "A.QWK", "");
  WriteFile(dir / "B.QWK", "");
  WriteFile(dir / "C.TXT", "");
  testing::FaultEnv env;
  DirIterator search;
  // An iterator that has not begun a search already counts as ended, so a loop on AtEnd() is safe
  // to enter before Begin().
  EXPECT_TRUE(search.AtEnd());
  ASSERT_EQ(search.Begin(env, dir.path() + "*.QWK", kAttrAny), kDosOk);
  // The pattern picks A.QWK and B.QWK, while the snapshot below holds the whole folder: three
  // files and the two dot entries make 5.
  EXPECT_EQ(search.CountMatches(), 2u);
  EXPECT_EQ(search.Snapshot().size(), 5u);  // with "." and ".."
  std::vector<std::string> names;
  DosCode code;
  for (; !search.AtEnd(); code = search.Increment()) {
    names.push_back(search->Name.str());
  }
  EXPECT_EQ(code, kDosNoMoreFiles);
  EXPECT_EQ(names, (std::vector<std::string>{"A.QWK", "B.QWK"}));
  // Taken after the loop has reached the end, so an equal count afterwards shows that Increment()
  // answers from its own state without asking the host again.
  const int calls = env.CallCount(testing::Op::kFindNext);
  EXPECT_EQ(search.Increment(), kDosNoMoreFiles);
  EXPECT_EQ(env.CallCount(testing::Op::kFindNext), calls);  // no call

  // A failure ends the search with its code.
  ASSERT_EQ(search.Begin(env, dir.path() + "*.*", kAttrAny), kDosOk);
  // The count given to FailNth starts here, not at the first call in the log: the loop above has
  // already made its own kFindNext calls.
  env.FailNth(testing::Op::kFindNext, 1, kDosGeneralFailure);
  EXPECT_EQ(search.Increment(), kDosGeneralFailure);
  EXPECT_TRUE(search.AtEnd());
  EXPECT_EQ(search.Begin(env, dir.path() + "NONE/*.*", kAttrAny),
            kDosPathNotFound);
  EXPECT_TRUE(search.AtEnd());
}

// The handles of closes, in order.
std::vector<DosHandle> Closed(const testing::FaultEnv& env) {
  std::vector<DosHandle> handles;
  for (const testing::Call& c : env.calls()) {
    // Closes that report a failure are listed too, since the log holds calls and not results.
    if (c.op == testing::Op::kClose) handles.push_back(c.handle);
  }
  return handles;
}

TEST(DosFileTest, ClosesOwnedHandlesOnceAndReportsTheCode) {
  TempDir dir;
  WriteFile(dir / "F", "x");
  testing::FaultEnv env;
  DosHandle first = kNoHandle;
  {
    DosFile file(env);
    EXPECT_EQ(file.Open(dir / "NONE", OpenMode::kRead), kDosFileNotFound);
    EXPECT_FALSE(file.is_open());
    ASSERT_EQ(file.Open(dir / "F", OpenMode::kRead), kDosOk);
    first = file.get();
    DosFile moved = std::move(file);
    EXPECT_EQ(moved.get(), first);
  }
  // The failed Open() left nothing to close, and of the two objects leaving the scope only the one
  // moved to still held the handle.
  EXPECT_EQ(Closed(env), std::vector<DosHandle>{first});

  DosFile created(env);
  ASSERT_EQ(created.Create(dir / "G", CreateMode::kNew), kDosOk);
  env.FailNth(testing::Op::kClose, 1);
  EXPECT_EQ(created.Close(), kDosAccessDenied);
  EXPECT_EQ(created.Close(), kDosOk);  // nothing held any more
  // One close from the block above and the failed one here; the second Close() made no call. A
  // failed close still gives up the handle, so it is not retried.
  EXPECT_EQ(Closed(env).size(), 2u);
  EXPECT_EQ(env.OpenHandles(), 0u);

  // A handle that is not owned is used but never closed.
  { DosFile out = DosFile::Unowned(env, kStdOutHandle); }
  EXPECT_EQ(Closed(env).size(), 2u);
}

TEST(DosFolderTest, ClosesItsDirectoryOnceUnlessGivenUp) {
  TempDir dir;
  testing::FaultEnv env;
  const auto closes = [&env] { return env.CallCount(testing::Op::kCloseDir); };
  {
    DosFolder folder(env);
    EXPECT_EQ(folder.Open(dir / "NONE/"), kDosPathNotFound);
    EXPECT_FALSE(folder.is_open());
    ASSERT_EQ(folder.Open(dir.path()), kDosOk);
    DosFolder moved = std::move(folder);
    EXPECT_FALSE(folder.is_open());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(moved.is_open());
  }
  EXPECT_EQ(closes(), 1);

  DosFolder kept(env);
  ASSERT_EQ(kept.Open(dir.path()), kDosOk);
  // Ownership passes to the caller, so the Close() below returns kDosOk without reaching the host.
  const DosDir d = kept.TakeHandle();
  EXPECT_FALSE(kept.is_open());
  EXPECT_EQ(kept.Close(), kDosOk);
  EXPECT_EQ(closes(), 1);  // the caller closes it now
  EXPECT_EQ(env.CloseDir(d), kDosOk);

  DosFolder failing(env);
  ASSERT_EQ(failing.Open(dir.path()), kDosOk);
  env.FailNth(testing::Op::kCloseDir, 1);
  EXPECT_EQ(failing.Close(), kDosAccessDenied);
  EXPECT_EQ(failing.Close(), kDosOk);  // nothing held any more
  // One from the moved folder, one made directly on the taken handle and one that failed; the
  // repeated Close() adds none.
  EXPECT_EQ(closes(), 3);
}

}  // namespace
}  // namespace daytag
