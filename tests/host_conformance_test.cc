// The DOS rules every host keeps, run over each of them: the POSIX host,
// the dry run's preview host over it, the in-memory host of the fuzz
// targets and the test double. The steps of a run rely on these rules on
// whichever host they run, so the hosts must never drift apart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/dos_stamp.h"
#include "daytag/preview/preview_env.h"
#include "daytag/records/record_opens.h"
#include "host/dos_env.h"
#include "host/dos_file.h"
#include "tests/fault_env.h"
#include "tests/fuzz/mem_dos_env.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::TempDir;

constexpr std::uint32_t kStamp = PackStamp({1992, 7, 4, 12, 30, 10});

// The folder of the hosts over the disk, and the files a run finds there.
class DiskFolder {
 public:
  std::string root() const { return dir_.path(); }
  void MakeDir(const std::string& name) {
    ASSERT_EQ(mkdir((dir_ / name).c_str(), 0755), 0);
  }
  void Seed(const std::string& name, const std::string& data,
            std::uint32_t stamp) {
    testing::WriteFile(dir_ / name, data);
    StampFields f = UnpackStamp(stamp);
    testing::SetLocalMtime(dir_ / name, f.year, f.month, f.day, f.hour,
                           f.minute, f.second);
  }

 private:
  TempDir dir_;
};

// Each host under test: env() to call, root() a scratch directory (ending
// in '/'); MakeDir(name) and Seed(name, data, stamp) make a directory and
// a file in it as they stand before a run, behind the host's back.
class PosixHost : public DiskFolder {
 public:
  DosEnv& env() { return *DosEnv::Default(); }
};

class PreviewHost : public DiskFolder {
 public:
  DosEnv& env() { return preview_; }

 private:
  PreviewEnv preview_{DosEnv::Default()};
};

class MemHost {
 public:
  MemHost() { mem_.AddDirectory(root()); }
  DosEnv& env() { return mem_; }
  std::string root() const { return "/WORK/T/"; }
  void MakeDir(const std::string& name) { mem_.AddDirectory(root() + name); }
  void Seed(const std::string& name, const std::string& data,
            std::uint32_t stamp) {
    mem_.AddFile(root() + name, data, stamp);
  }

 private:
  fuzz::MemDosEnv mem_;
};

class FaultHost : public DiskFolder {
 public:
  DosEnv& env() { return fault_; }

 private:
  testing::FaultEnv fault_;
};

template <typename Host>
class HostConformanceTest : public ::testing::Test {
 protected:
  DosEnv& env() { return host_.env(); }
  std::string At(const std::string& name) const { return host_.root() + name; }

  // A file as it stands before the run.
  void Put(const std::string& name, const std::string& data = "data",
           std::uint32_t stamp = kStamp) {
    host_.Seed(name, data, stamp);
  }

  // A file made through the host: data, then the stamp.
  // a name and its contents, as WriteFile takes them
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  void Make(const std::string& name, const std::string& data = "data",
            std::uint32_t stamp = kStamp) {
    DosHandle h = kNoHandle;
    ASSERT_EQ(env().Create(At(name), CreateMode::kNew, &h), kDosOk) << name;
    std::size_t written = 0;
    ASSERT_EQ(env().Write(h, data.data(), data.size(), &written), kDosOk);
    ASSERT_EQ(written, data.size());
    ASSERT_EQ(env().SetStamp(h, stamp), kDosOk);
    ASSERT_EQ(env().Close(h), kDosOk);
  }

  // The contents of a file as the host reads them; "" when it cannot.
  std::string Contents(const std::string& name) {
    DosHandle h = kNoHandle;
    if (env().Open(At(name), OpenMode::kRead, &h) != kDosOk) return "";
    std::string data(4096, '\0');
    std::size_t got = 0;
    env().Read(h, data.data(), data.size(), &got).IgnoreError();
    env().Close(h).IgnoreError();
    data.resize(got);
    return data;
  }

  // The names a search of pattern finds, in the order found.
  std::vector<std::string> Found(const std::string& pattern,
                                 std::uint8_t mask = kAttrAny) {
    std::vector<std::string> names;
    DirSearch search;
    SearchRec rec;
    for (DosCode code = env().FindFirst(At(pattern), mask, &search, &rec);
         code == kDosOk; code = env().FindNext(&search, &rec)) {
      names.push_back(rec.Name.str());
    }
    return names;
  }

  std::uint8_t Attr(const std::string& name) {
    std::uint8_t attr = 0xFF;
    EXPECT_EQ(env().GetAttr(At(name), &attr), kDosOk) << name;
    return attr;
  }

  Host host_;
};

using Hosts = ::testing::Types<PosixHost, PreviewHost, MemHost, FaultHost>;

class HostNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, PosixHost>) return "Posix";
    if (std::is_same_v<T, PreviewHost>) return "Preview";
    if (std::is_same_v<T, MemHost>) return "Memory";
    return "FaultDouble";
  }
};

TYPED_TEST_SUITE(HostConformanceTest, Hosts, HostNames);

TYPED_TEST(HostConformanceTest, RenameNeverReplacesAName) {
  this->Put("A.QWK", "a");
  this->Put("B.QWK", "b");
  DosEnv& env = this->env();
  EXPECT_EQ(env.Rename(this->At("A.QWK"), this->At("B.QWK")), kDosAccessDenied);
  EXPECT_EQ(this->Contents("A.QWK"), "a");
  EXPECT_EQ(this->Contents("B.QWK"), "b");
  EXPECT_EQ(env.Rename(this->At("A.QWK"), this->At("C.QWK")), kDosOk);
  EXPECT_EQ(this->Contents("C.QWK"), "a");
  std::uint8_t attr = 0;
  EXPECT_EQ(env.GetAttr(this->At("A.QWK"), &attr), kDosFileNotFound);
  EXPECT_EQ(env.Rename(this->At("A.QWK"), this->At("D.QWK")), kDosFileNotFound);

  // The same through open directories.
  DosDir d = kNoDir;
  ASSERT_EQ(env.OpenDir(this->At(""), &d), kDosOk);
  EXPECT_EQ(env.RenameAt(d, "B.QWK", d, "C.QWK"), kDosAccessDenied);
  EXPECT_EQ(env.RenameAt(d, "B.QWK", d, "E.QWK"), kDosOk);
  EXPECT_EQ(this->Contents("E.QWK"), "b");
  EXPECT_EQ(env.CloseDir(d), kDosOk);
}

TYPED_TEST(HostConformanceTest, ReadOnlyFileIsNeitherDeletedNorWritten) {
  this->Put("A.QWK", "a");
  DosEnv& env = this->env();
  ASSERT_EQ(env.SetAttr(this->At("A.QWK"), kAttrReadOnly), kDosOk);
  EXPECT_EQ(this->Attr("A.QWK") & (kAttrReadOnly | kAttrDirectory),
            kAttrReadOnly);
  EXPECT_EQ(env.Delete(this->At("A.QWK")), kDosAccessDenied);
  DosDir d = kNoDir;
  ASSERT_EQ(env.OpenDir(this->At(""), &d), kDosOk);
  EXPECT_EQ(env.DeleteAt(d, "A.QWK"), kDosAccessDenied);
  env.CloseDir(d).IgnoreError();
  DosHandle h = kNoHandle;
  EXPECT_EQ(env.Open(this->At("A.QWK"), OpenMode::kReadWrite, &h),
            kDosAccessDenied);
  EXPECT_EQ(this->Contents("A.QWK"), "a");
  // Writable again, it goes.
  ASSERT_EQ(env.SetAttr(this->At("A.QWK"), kAttrArchive), kDosOk);
  EXPECT_EQ(this->Attr("A.QWK") & kAttrReadOnly, 0);
  EXPECT_EQ(env.Delete(this->At("A.QWK")), kDosOk);
  EXPECT_EQ(env.Delete(this->At("A.QWK")), kDosFileNotFound);
}

TYPED_TEST(HostConformanceTest, AttributesTellFilesFromDirectories) {
  this->Put("A.QWK");
  this->host_.MakeDir("SUB");
  EXPECT_EQ(this->Attr("A.QWK") & (kAttrDirectory | kAttrArchive),
            kAttrArchive);
  EXPECT_EQ(this->Attr("SUB") & kAttrDirectory, kAttrDirectory);
  DosEnv& env = this->env();
  // A directory is never deleted or opened as a file.
  EXPECT_EQ(env.Delete(this->At("SUB")), kDosAccessDenied);
  DosHandle h = kNoHandle;
  EXPECT_EQ(env.Open(this->At("SUB"), OpenMode::kRead, &h), kDosAccessDenied);
  FileInfo info;
  ASSERT_EQ(env.GetFileInfo(this->At("A.QWK"), &info), kDosOk);
  EXPECT_EQ(info.size, 4);
  EXPECT_TRUE(info.regular);
  EXPECT_EQ(info.attr, this->Attr("A.QWK"));
  FileId id;
  ASSERT_EQ(env.GetFileId(this->At("A.QWK"), &id), kDosOk);
  EXPECT_EQ(id, info.id);
}

TYPED_TEST(HostConformanceTest, SearchFindsDosNamesSortedWithTheirFacts) {
  this->Put("B.QWK", "bb");
  this->Put("A.QWK", "a");
  this->Put("C.TXT");
  this->Put("LONGNAMEXX.QWK");  // no DOS name: never found
  this->host_.MakeDir("SUB.QWK");
  EXPECT_EQ(this->Found("*.QWK"),
            (std::vector<std::string>{"A.QWK", "B.QWK", "SUB.QWK"}));
  // Without the directory bit in the mask, directories are not found.
  EXPECT_EQ(this->Found("*.QWK", kAttrArchive),
            (std::vector<std::string>{"A.QWK", "B.QWK"}));
  // The folder's own dot entry has a DOS name that "?.*" matches.
  EXPECT_EQ(this->Found("?.*"),
            (std::vector<std::string>{".", "A.QWK", "B.QWK", "C.TXT"}));
  EXPECT_EQ(this->Found("*.*", kAttrArchive),
            (std::vector<std::string>{"A.QWK", "B.QWK", "C.TXT"}));
  DirSearch search;
  SearchRec rec;
  ASSERT_EQ(this->env().FindFirst(this->At("B.*"), kAttrAny, &search, &rec),
            kDosOk);
  EXPECT_EQ(rec.Size, 2u);
  EXPECT_EQ(rec.Time, kStamp);
  EXPECT_EQ(rec.Attr & kAttrArchive, kAttrArchive);
  EXPECT_EQ(this->env().FindNext(&search, &rec), kDosNoMoreFiles);
}

// A search sees the folder as it stood at find-first: names renamed or
// made during the search are not handed over (again).
TYPED_TEST(HostConformanceTest, SearchWorksOnTheSnapshotOfFindFirst) {
  this->Put("A.QWK");
  this->Put("B.QWK");
  DosEnv& env = this->env();
  DirSearch search;
  SearchRec rec;
  ASSERT_EQ(env.FindFirst(this->At("*.QWK"), kAttrAny, &search, &rec), kDosOk);
  EXPECT_EQ(rec.Name.str(), "A.QWK");
  ASSERT_EQ(env.Rename(this->At("A.QWK"), this->At("Z.QWK")), kDosOk);
  this->Make("C.QWK");
  std::vector<std::string> rest;
  while (env.FindNext(&search, &rec) == kDosOk) rest.push_back(rec.Name.str());
  EXPECT_EQ(rest, std::vector<std::string>{"B.QWK"});
}

TYPED_TEST(HostConformanceTest, StampsAndTimesGoOntoOpenFiles) {
  this->Put("A.QWK", "a", kStamp);
  DosEnv& env = this->env();
  DosHandle h = kNoHandle;
  ASSERT_EQ(env.Open(this->At("A.QWK"), OpenMode::kRead, &h), kDosOk);
  std::uint32_t stamp = 0;
  EXPECT_EQ(env.GetStamp(h, &stamp), kDosOk);
  EXPECT_EQ(stamp, kStamp);
  FileTime t;
  EXPECT_EQ(env.GetFileTime(h, &t), kDosOk);
  env.Close(h).IgnoreError();

  DosHandle c = kNoHandle;
  ASSERT_EQ(env.Create(this->At("B.QWK"), CreateMode::kNew, &c), kDosOk);
  t.nsec = 123456789;
  EXPECT_EQ(env.SetFileTime(c, t), kDosOk);
  FileTime back;
  EXPECT_EQ(env.GetFileTime(c, &back), kDosOk);
  EXPECT_EQ(back.sec, t.sec);
  EXPECT_EQ(back.nsec, t.nsec);
  EXPECT_EQ(env.GetStamp(c, &stamp), kDosOk);
  EXPECT_EQ(stamp, kStamp);
  env.Close(c).IgnoreError();
}

TYPED_TEST(HostConformanceTest, ErrorCodesOfMissingFilesAndDirectories) {
  DosEnv& env = this->env();
  this->Put("A.QWK");
  std::uint8_t attr = 0;
  DosHandle h = kNoHandle;
  DosDir d = kNoDir;
  DirSearch search;
  SearchRec rec;
  EXPECT_EQ(env.GetAttr(this->At("MISSING"), &attr), kDosFileNotFound);
  EXPECT_EQ(env.GetAttr(this->At("NODIR/A"), &attr), kDosPathNotFound);
  EXPECT_EQ(env.GetAttr(this->At("A.QWK/A"), &attr), kDosPathNotFound);
  EXPECT_EQ(env.Open(this->At("MISSING"), OpenMode::kRead, &h),
            kDosFileNotFound);
  EXPECT_EQ(env.Open(this->At("NODIR/A"), OpenMode::kRead, &h),
            kDosPathNotFound);
  EXPECT_EQ(env.Create(this->At("A.QWK"), CreateMode::kNew, &h),
            kDosAccessDenied);
  EXPECT_EQ(env.Create(this->At("NODIR/A"), CreateMode::kNew, &h),
            kDosPathNotFound);
  EXPECT_EQ(env.OpenDir(this->At("NODIR/"), &d), kDosPathNotFound);
  EXPECT_EQ(env.OpenDir(this->At("A.QWK/"), &d), kDosPathNotFound);
  EXPECT_EQ(env.FindFirst(this->At("NODIR/*.*"), kAttrAny, &search, &rec),
            kDosPathNotFound);
  EXPECT_EQ(env.FindFirst(this->At("*.ZZZ"), kAttrAny, &search, &rec),
            kDosNoMoreFiles);
  EXPECT_EQ(env.Delete(this->At("MISSING")), kDosFileNotFound);
  EXPECT_EQ(env.Rename(this->At("A.QWK"), this->At("NODIR/A")),
            kDosPathNotFound);
  ASSERT_EQ(env.OpenDir(this->At(""), &d), kDosOk);
  EXPECT_EQ(env.GetAttrAt(d, "MISSING", &attr), kDosFileNotFound);
  EXPECT_EQ(env.DeleteAt(d, "MISSING"), kDosFileNotFound);
  env.CloseDir(d).IgnoreError();
}

// A folder opened by its walk, from the working directory or from another
// open folder, and the calls on a name in it: what is made there is what
// the path names, and the calls tell the same facts.
TYPED_TEST(HostConformanceTest, FoldersOpenOnceAndNamesOpenInThem) {
  DosEnv& env = this->env();
  this->host_.MakeDir("SUB");
  this->host_.MakeDir("SUB/DEEP");
  this->Put("SUB/A.QWK", "abc");
  OpenRefusal refusal = OpenRefusal::kForeignLink;
  DosDir sub = kNoDir;
  DosDir deep = kNoDir;
  DosDir same = kNoDir;
  DosDir none = kNoDir;
  ASSERT_EQ(env.OpenFolder(kWorkingDir, this->At("SUB"), &sub, &refusal),
            kDosOk);
  EXPECT_EQ(refusal, OpenRefusal::kNone);
  ASSERT_EQ(env.OpenFolder(sub, "DEEP", &deep, &refusal), kDosOk);
  ASSERT_EQ(env.OpenFolder(sub, "", &same, &refusal), kDosOk);
  EXPECT_EQ(env.OpenFolder(sub, "NONE", &none, &refusal), kDosPathNotFound);
  EXPECT_EQ(env.OpenFolder(sub, "A.QWK", &none, &refusal), kDosPathNotFound);
  EXPECT_EQ(env.OpenFolder(sub, "NONE/DEEP", &none, &refusal),
            kDosPathNotFound);

  DosHandle h = kNoHandle;
  OpenReply reply;
  const OpenRequest create{OpenKind::kCreate, OpenMode::kReadWrite,
                           CreateMode::kNew};
  ASSERT_EQ(env.OpenAt(deep, "N.QWK", create, &h, &reply), kDosOk);
  std::size_t written = 0;
  ASSERT_EQ(env.Write(h, "made", 4, &written), kDosOk);
  ASSERT_EQ(env.Close(h), kDosOk);
  EXPECT_EQ(env.OpenAt(deep, "N.QWK", create, &h, &reply), kDosAccessDenied);
  FileInfo made;
  ASSERT_EQ(env.GetFileInfo(this->At("SUB/DEEP/N.QWK"), &made), kDosOk);
  EXPECT_EQ(made.size, 4);
  EXPECT_EQ(env.SyncFolder(deep), kDosOk);

  ASSERT_EQ(
      env.OpenAt(same, "A.QWK", {OpenKind::kOpen, OpenMode::kRead}, &h, &reply),
      kDosOk);
  char buf[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(env.Read(h, buf, sizeof buf, &got), kDosOk);
  EXPECT_EQ(std::string(buf, got), "abc");
  ASSERT_EQ(env.Close(h), kDosOk);
  EXPECT_EQ(env.OpenAt(same, "MISSING", {OpenKind::kOpen, OpenMode::kRead}, &h,
                       &reply),
            kDosFileNotFound);

  FileInfo entry;
  FileInfo info;
  std::string target = "stale";
  ASSERT_EQ(env.GetEntryAt(sub, "A.QWK", &entry, &target), kDosOk);
  ASSERT_EQ(env.GetFileInfoAt(sub, "A.QWK", InfoWanted::kAll, &info), kDosOk);
  EXPECT_EQ(target, "");
  EXPECT_TRUE(entry.regular);
  EXPECT_EQ(entry.size, 3);
  EXPECT_EQ(entry.id, info.id);
  EXPECT_EQ(entry.owner, info.owner);
  EXPECT_EQ(env.GetEntryAt(sub, "MISSING", &entry, &target), kDosFileNotFound);
  for (DosDir d : {sub, deep, same}) EXPECT_EQ(env.CloseDir(d), kDosOk);
}

// Permission bits as a copy takes them over, with the read-only bit on top.
TYPED_TEST(HostConformanceTest, PermissionsFollowTheReadOnlyBit) {
  this->Put("A.QWK");
  DosEnv& env = this->env();
  std::uint16_t bits = 0;
  ASSERT_EQ(env.SetAttr(this->At("A.QWK"), kAttrReadOnly), kDosOk);
  ASSERT_EQ(env.GetPermissions(this->At("A.QWK"), &bits), kDosOk);
  EXPECT_EQ(bits & 0222, 0);
  ASSERT_EQ(env.SetAttr(this->At("A.QWK"), kAttrArchive), kDosOk);
  ASSERT_EQ(env.GetPermissions(this->At("A.QWK"), &bits), kDosOk);
  EXPECT_EQ(bits & 0200, 0200);

  DosHandle h = kNoHandle;
  ASSERT_EQ(env.Create(this->At("B.QWK"), CreateMode::kNew, &h), kDosOk);
  EXPECT_EQ(env.SetPermissions(h, 0640, kAttrArchive), kDosOk);
  ASSERT_EQ(env.GetPermissions(this->At("B.QWK"), &bits), kDosOk);
  EXPECT_EQ(bits, 0640);
  EXPECT_EQ(env.SetPermissions(h, 0640, kAttrReadOnly), kDosOk);
  ASSERT_EQ(env.GetPermissions(this->At("B.QWK"), &bits), kDosOk);
  EXPECT_EQ(bits, 0440);
  EXPECT_EQ(this->Attr("B.QWK") & kAttrReadOnly, kAttrReadOnly);
  env.Close(h).IgnoreError();
  EXPECT_EQ(env.GetPermissions(this->At("MISSING"), &bits), kDosFileNotFound);
}

// The journal of an undo's preview opens as the undo's does, for reading
// only: the same refusal of a read-only journal, the same size and bytes.
TYPED_TEST(HostConformanceTest, APreviewsJournalOpensAsTheUndosDoes) {
  this->Put("J", "run\n");
  DosEnv& env = this->env();
  std::int64_t size = -1;
  OpenRefusal refusal = OpenRefusal::kNone;
  {
    DosFile journal(env);
    ASSERT_EQ(OpenRecordAt(&journal, kWorkingDir, this->At("J"),
                           kJournalToPreview, &size, &refusal),
              kDosOk);
    EXPECT_EQ(size, 4);
    char text[8] = {};
    std::size_t got = 0;
    EXPECT_EQ(env.ReadAt(journal.get(), 0, text, sizeof text, &got), kDosOk);
    EXPECT_EQ(std::string(text, got), "run\n");
  }
  ASSERT_EQ(env.SetAttr(this->At("J"), kAttrReadOnly), kDosOk);
  for (bool preview : {true, false}) {
    DosFile journal(env);
    EXPECT_EQ(OpenRecordAt(&journal, kWorkingDir, this->At("J"),
                           preview ? kJournalToPreview : kJournalOpen, &size,
                           &refusal),
              kDosAccessDenied)
        << preview;
  }
  EXPECT_EQ(this->Contents("J"), "run\n");
}

}  // namespace
}  // namespace daytag
