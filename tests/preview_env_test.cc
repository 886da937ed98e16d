// The dry run's host: changes seen through it as on disk, the disk itself
// untouched.
#include "daytag/preview/preview_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "daytag/transfer/copy_engine.h"
#include "host/file_exists.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::ListDir;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

class PreviewEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(src_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dst_.c_str(), 0755), 0);
    for (std::string n : {"A.QWK", "B.QWK", "C.QWK"}) {
      WriteFile(src_ + n, n);
      SetLocalMtime(src_ + n, 1992, 7, 4);
    }
  }

  std::vector<std::string> Search(const std::string& pattern) {
    std::vector<std::string> names;
    DirSearch search;
    SearchRec found;
    for (DosCode code = env_.FindFirst(pattern, kAttrAny, &search, &found);
         code == kDosOk; code = env_.FindNext(&search, &found)) {
      names.push_back(found.Name.str());
    }
    return names;
  }

  TempDir root_;
  std::string src_ = root_ / "SRC/";
  std::string dst_ = root_ / "DST/";
  PreviewEnv env_{DosEnv::Default()};
};

TEST_F(PreviewEnvTest, RenamesAndDeletionsShowThroughButNeverReachTheDisk) {
  EXPECT_EQ(env_.Rename(src_ + "A.QWK", src_ + "AJUL04.QWK"), kDosOk);
  EXPECT_EQ(env_.Delete(src_ + "B.QWK"), kDosOk);
  // Another spelling of the same folder meets the same names.
  std::string other = root_ / "DST/../SRC/";
  EXPECT_FALSE(FileExists(env_, other + "A.QWK"));
  EXPECT_TRUE(FileExists(env_, other + "AJUL04.QWK"));
  EXPECT_FALSE(FileExists(env_, src_ + "B.QWK"));
  // Never over an existing name, and a removed name is free again.
  EXPECT_EQ(env_.Rename(src_ + "C.QWK", src_ + "AJUL04.QWK"), kDosAccessDenied);
  EXPECT_EQ(env_.Rename(src_ + "C.QWK", src_ + "B.QWK"), kDosOk);
  EXPECT_EQ(env_.Rename(src_ + "A.QWK", src_ + "X.QWK"), kDosFileNotFound);
  EXPECT_EQ(env_.Rename(src_ + "B.QWK", root_ / "NONE/B.QWK"),
            kDosPathNotFound);

  // A search started now sees the old names the run did not take away;
  // what a name holds comes from the preview.
  EXPECT_EQ(Search(src_ + "*.QWK"), std::vector<std::string>{"B.QWK"});
  FileId b, c_on_disk;
  ASSERT_EQ(env_.GetFileId(src_ + "B.QWK", &b), kDosOk);
  ASSERT_EQ(DosEnv::Default()->GetFileId(src_ + "C.QWK", &c_on_disk), kDosOk);
  EXPECT_EQ(b, c_on_disk);

  EXPECT_EQ(ListDir(src_),
            (std::vector<std::string>{"A.QWK", "B.QWK", "C.QWK"}));
  EXPECT_EQ(ReadFile(src_ + "B.QWK"), "B.QWK");
}

TEST_F(PreviewEnvTest, OpenDirectoriesWorkOnTheNamesThePreviewKeeps) {
  DosDir src = kNoDir;
  DosDir other = kNoDir;
  ASSERT_EQ(env_.OpenDir(src_, &src), kDosOk);
  ASSERT_EQ(env_.OpenDir(root_ / "DST/../SRC", &other), kDosOk);
  FileId a, b;
  ASSERT_EQ(env_.GetFileIdAt(src, ".", &a), kDosOk);
  ASSERT_EQ(env_.GetFileIdAt(other, ".", &b), kDosOk);
  EXPECT_EQ(a, b);  // one folder, two spellings
  EXPECT_EQ(env_.RenameAt(src, "A.QWK", other, "Z.QWK"), kDosOk);
  EXPECT_EQ(env_.DeleteAt(other, "B.QWK"), kDosOk);
  std::vector<DosName> names;
  ASSERT_EQ(env_.ListNames(src, &names), kDosOk);
  std::vector<std::string> listed;
  for (const DosName& n : names) listed.emplace_back(n.view());
  EXPECT_EQ(listed, (std::vector<std::string>{".", "..", "C.QWK", "Z.QWK"}));
  std::uint8_t attr = 0;
  EXPECT_EQ(env_.GetAttrAt(src, "A.QWK", &attr), kDosFileNotFound);
  EXPECT_EQ(env_.GetAttrAt(src, "Z.QWK", &attr), kDosOk);
  EXPECT_EQ(env_.CloseDir(src), kDosOk);
  EXPECT_EQ(env_.CloseDir(other), kDosOk);
  EXPECT_EQ(ListDir(src_),
            (std::vector<std::string>{"A.QWK", "B.QWK", "C.QWK"}));
}

TEST_F(PreviewEnvTest, ASearchSkipsWhatEarlierStepsRemoved) {
  DirSearch search;
  SearchRec found;
  ASSERT_EQ(env_.FindFirst(src_ + "*.QWK", kAttrAny, &search, &found), kDosOk);
  EXPECT_EQ(found.Name.view(), "A.QWK");
  ASSERT_EQ(env_.Delete(src_ + "B.QWK"), kDosOk);
  ASSERT_EQ(env_.FindNext(&search, &found), kDosOk);
  EXPECT_EQ(found.Name.view(), "C.QWK");
  EXPECT_EQ(env_.FindNext(&search, &found), kDosNoMoreFiles);
}

TEST_F(PreviewEnvTest, ACopyExistsOnlyInThePreviewWithTheSourcesFacts) {
  chmod((src_ + "A.QWK").c_str(), 0444);
  char buffer[64];
  ASSERT_EQ(CopyFile(env_, src_ + "A.QWK", dst_ + "A.QWK", buffer,
                     sizeof buffer, /*sync_to_disk=*/true),
            CopyOutcome::kOk);
  FileInfo copy, source;
  ASSERT_EQ(env_.GetFileInfo(dst_ + "A.QWK", &copy), kDosOk);
  ASSERT_EQ(env_.GetFileInfo(src_ + "A.QWK", &source), kDosOk);
  EXPECT_EQ(copy.size, source.size);
  EXPECT_EQ(copy.time.sec, source.time.sec);
  EXPECT_TRUE(copy.attr & kAttrReadOnly);
  EXPECT_FALSE(copy.id == source.id);
  // A second copy to the same name is refused, as on disk.
  EXPECT_EQ(CopyFile(env_, src_ + "A.QWK", dst_ + "A.QWK", buffer,
                     sizeof buffer, true),
            CopyOutcome::kOpenDest);
  // Read-only files refuse deletion and opening for writing.
  EXPECT_EQ(env_.Delete(dst_ + "A.QWK"), kDosAccessDenied);
  DosHandle h;
  EXPECT_EQ(env_.Open(src_ + "A.QWK", OpenMode::kAppend, &h), kDosAccessDenied);
  EXPECT_TRUE(ListDir(dst_).empty());
}

// The preview answers from the folder's listing and keeps only what
// changed: over a long run of renames and deletions, within a folder and
// across to another, its searches, look-ups and results stay those of the
// same steps made for real on a twin of the folders.
TEST_F(PreviewEnvTest, ForeseesWhatTheSameStepsDoOnDisk) {
  // Names of their own case and others (one form in two cases, a short
  // alias, no extension); half of them there at the start.
  std::vector<std::string> pool = {"A.QWK", "a.qwk", "G~1.Q", "D", "E"};
  for (int i = 0; i < 40; ++i) pool.push_back("N" + std::to_string(i) + ".QWK");
  std::vector<std::string> start;
  for (std::size_t i = 0; i < pool.size(); i += 2) start.push_back(pool[i]);
  start.push_back("a.qwk");
  start.insert(start.end(), {"B.QWK", "C.QWK"});  // as SetUp made them
  const std::string twin_src = root_ / "TSRC/";
  const std::string twin_dst = root_ / "TDST/";
  ASSERT_EQ(mkdir(twin_src.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(twin_dst.c_str(), 0755), 0);
  for (const std::string& dir : {src_, twin_src}) {
    for (const std::string& n : start) {
      WriteFile(dir + n, n);
      SetLocalMtime(dir + n, 1992, 7, 4);
    }
  }
  DosEnv& disk = *DosEnv::Default();
  // Every name of dir with what a look at it tells.
  auto listing = [](DosEnv& env, const std::string& dir) {
    std::vector<std::string> seen;
    DosDir d = kNoDir;
    std::vector<DosName> names;
    if (env.OpenDir(dir, &d) != kDosOk) return seen;
    EXPECT_EQ(env.ListNames(d, &names), kDosOk);
    EXPECT_EQ(env.CloseDir(d), kDosOk);
    for (const DosName& n : names) {
      if (n.view() == "." || n.view() == "..") continue;
      FileInfo info;
      EXPECT_EQ(env.GetFileInfoAt(kWorkingDir, dir + std::string(n.view()),
                                  InfoWanted::kAll, &info),
                kDosOk);
      seen.push_back(std::string(n.view()) + " " + std::to_string(info.attr) +
                     " " + std::to_string(info.time.sec) + " " +
                     std::to_string(info.size));
    }
    return seen;
  };
  std::mt19937 random(26);
  auto pick = [&] { return pool[random() % pool.size()]; };
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const bool across = random() % 4 == 0;
    const std::string from = pick();
    const std::string to = pick();
    switch (random() % 5) {
      case 0:
      case 1:
        EXPECT_EQ(
            env_.Rename(src_ + from, (across ? dst_ : src_) + to),
            disk.Rename(twin_src + from, (across ? twin_dst : twin_src) + to));
        break;
      case 2:
        EXPECT_EQ(env_.Rename(dst_ + from, src_ + to),
                  disk.Rename(twin_dst + from, twin_src + to));
        break;
      case 3:
        EXPECT_EQ(env_.Delete((across ? dst_ : src_) + from),
                  disk.Delete((across ? twin_dst : twin_src) + from));
        break;
      default: {
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        EXPECT_EQ(env_.GetAttr(src_ + from, &a),
                  disk.GetAttr(twin_src + from, &b));
        EXPECT_EQ(a, b);
        break;
      }
    }
    if (step % 150 == 0) {
      EXPECT_EQ(listing(env_, src_), listing(disk, twin_src));
      EXPECT_EQ(listing(env_, dst_), listing(disk, twin_dst));
    }
  }
  EXPECT_EQ(listing(env_, src_), listing(disk, twin_src));
  EXPECT_EQ(listing(env_, dst_), listing(disk, twin_dst));
  std::sort(start.begin(), start.end());
  EXPECT_EQ(ListDir(src_), start);  // the disk untouched
  EXPECT_TRUE(ListDir(dst_).empty());
}

}  // namespace
}  // namespace daytag
