// The dry run's host: changes seen through it as on disk, the disk itself
// untouched.
#include "daytag/preview_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "daytag/copy_engine.h"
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

}  // namespace
}  // namespace daytag
