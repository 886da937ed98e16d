// The POSIX host's services as DOS sees them: the directory search, the
// attributes and stamps of entries, the services on an open directory,
// holes, writers and the error codes.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/dos_names.h"
#include "common/dos_stamp.h"
#include "host/dos_env.h"
#include "host/file_exists.h"
#include "host/posix/dos_errno.h"
#include "host/posix/writer_list.h"
#include "tests/posix_env_fixture.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::PosixEnvTest;
using testing::ReadFile;
using testing::SetLocalMtime;
using testing::WriteFile;

// PosixEnvTest: tests/posix_env_fixture.h.

TEST_F(PosixEnvTest, SearchHandsOverSortedMatchesDirectoriesIncluded) {
  // LONGNAME1 has nine characters before the dot and QWKS four after it, so neither name fits
  // DOS's 8.3 form. Both must be missing from every search below, even from *.*.
  for (const char* n : {"B.QWK", "a.qwk", "C.TXT", "LONGNAME1.QWK", "X.QWKS"}) {
    WriteFile(dir / n, "x");
  }
  mkdir((dir / "SUB.QWK").c_str(), 0755);
  // Matching ignores case but sorting doesn't: a.qwk matches *.QWK, keeps its spelling, and comes
  // last because 'a' (0x61) sorts after 'S' (0x53).
  EXPECT_EQ(Search(dir.path() + "*.QWK"),
            (std::vector<std::string>{"B.QWK", "SUB.QWK", "a.qwk"}));
  EXPECT_EQ(Search(dir.path() + "*.*"),
            (std::vector<std::string>{".", "..", "B.QWK", "C.TXT", "SUB.QWK",
                                      "a.qwk"}));
}

TEST_F(PosixEnvTest, SearchRecordCarriesAttributesStampAndSize) {
  WriteFile(dir / "KORVELIN.QWK", "12345");
  // The odd second is deliberate. A DOS stamp counts seconds in units of two, so 31 is stored as
  // 15 units and must come back as 30 in the check of rec.Time.
  SetLocalMtime(dir / "KORVELIN.QWK", 1992, 7, 4, 13, 45, 31);
  mkdir((dir / "SUB").c_str(), 0755);
  WriteFile(dir / "RO.TXT", "");
  // With no write bit left the file counts as read-only. That bit is added to the archive bit,
  // while the directory above carries the directory bit alone.
  chmod((dir / "RO.TXT").c_str(), 0444);

  DirSearch search;
  SearchRec rec;
  ASSERT_EQ(env.FindFirst(dir.path() + "KORVELIN.QWK", kAttrAny, &search, &rec),
            kDosOk);
  EXPECT_EQ(rec.Attr, kAttrArchive);
  EXPECT_EQ(rec.Size, 5u);
  EXPECT_EQ(rec.Time, PackStamp({1992, 7, 4, 13, 45, 30}));
  ASSERT_EQ(env.FindFirst(dir.path() + "SUB", kAttrAny, &search, &rec), kDosOk);
  EXPECT_EQ(rec.Attr, kAttrDirectory);
  ASSERT_EQ(env.FindFirst(dir.path() + "RO.TXT", kAttrAny, &search, &rec),
            kDosOk);
  EXPECT_EQ(rec.Attr, kAttrArchive | kAttrReadOnly);
}

// DOS dates count years from 1980, so the last day of 1979 lies just below the range. Its year
// would be -1, and the record must hold 0 instead of a stamp wrapped round to some later date.
TEST_F(PosixEnvTest, StampOutsideDosRangeIsZero) {
  WriteFile(dir / "OLD.TXT", "");
  SetLocalMtime(dir / "OLD.TXT", 1979, 12, 31);
  DirSearch search;
  SearchRec rec;
  ASSERT_EQ(env.FindFirst(dir.path() + "OLD.TXT", kAttrAny, &search, &rec),
            kDosOk);
  EXPECT_EQ(rec.Time, 0u);
}

// A search that finds nothing in a directory that exists ends with "no more files"; "path not
// found" is kept for a directory part that can't be searched.
TEST_F(PosixEnvTest, SearchCodes) {
  WriteFile(dir / "FILE", "");
  DosCode code;
  Search(dir.path() + "*.QWK", &code);
  EXPECT_EQ(code, kDosNoMoreFiles);
  // An empty pattern counts as a search without matches, not as a bad path.
  Search("", &code);
  EXPECT_EQ(code, kDosNoMoreFiles);
  Search(dir.path() + "MISSING/*.QWK", &code);
  EXPECT_EQ(code, kDosPathNotFound);
  // FILE exists but is no directory, and DOS has no separate code for that, so the answer is the
  // same as for MISSING.
  Search(dir.path() + "FILE/*.QWK", &code);
  EXPECT_EQ(code, kDosPathNotFound);
}

TEST_F(PosixEnvTest, EntriesCreatedDuringTheSearchAreNotFound) {
  WriteFile(dir / "A.QWK", "");
  WriteFile(dir / "B.QWK", "");
  DirSearch search;
  SearchRec rec;
  std::vector<std::string> seen;
  DosCode code = env.FindFirst(dir.path() + "*.QWK", kAttrAny, &search, &rec);
  while (code == kDosOk) {
    seen.push_back(rec.Name.str());
    // Each hit creates a name that matches the pattern too: A.QWK adds NA.QWK, which sorts after
    // B.QWK. A search that went back to the directory for each step would come upon it, so the
    // matches have to be settled when FindFirst returns.
    WriteFile(dir / std::string("N").append(rec.Name.view()), "");
    code = env.FindNext(&search, &rec);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A.QWK", "B.QWK"}));
}

TEST_F(PosixEnvTest, ReadOnlyAttributeMapsToWriteBits) {
  std::string f = dir / "F.TXT";
  WriteFile(f, "");
  // The group's write bit is set at the start so that the two changes can be told apart. Setting
  // read-only takes away every write bit, 0664 to 0444.
  chmod(f.c_str(), 0664);
  ASSERT_EQ(env.SetAttr(f, kAttrReadOnly | kAttrArchive), kDosOk);
  struct stat st;
  stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // Clearing read-only gives back the owner's write bit alone, 0444 to 0644. The group's bit from
  // the first mode isn't remembered, so setting and clearing the attribute doesn't restore 0664.
  ASSERT_EQ(env.SetAttr(f, kAttrArchive), kDosOk);
  stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The services on names in an open directory: the same results and codes
// as their path forms, a missing name is 2, and the handle keeps naming the
// directory it opened.
TEST_F(PosixEnvTest, DirectoryHandleServices) {
  WriteFile(dir / "A.QWK", "a");
  WriteFile(dir / "B.QWK", "b");
  WriteFile(dir / "LONGNAME1.QWK", "x");
  mkdir((dir / "SUB").c_str(), 0755);
  // The link is here for two different views of it: the listing gives the kind of the entry
  // itself, kOther, while GetFileIdAt follows it to A.QWK.
  ASSERT_EQ(symlink("A.QWK", (dir / "LINK").c_str()), 0);
  DosDir d = kNoDir;
  EXPECT_EQ(env.OpenDir(dir / "MISSING/", &d), kDosPathNotFound);
  EXPECT_EQ(env.OpenDir(dir / "A.QWK/", &d), kDosPathNotFound);
  ASSERT_EQ(env.OpenDir(dir.path(), &d), kDosOk);

  std::vector<DosName> names;
  // LONGNAME1.QWK is in the directory but not in this list, as its name is too long for DOS. The
  // names come sorted, with "." and ".." among them.
  ASSERT_EQ(env.ListNames(d, &names), kDosOk);
  std::vector<std::pair<std::string, NameKind>> listed;
  listed.reserve(names.size());
  for (const DosName& n : names) listed.emplace_back(n.view(), n.kind);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, NameKind>>{
                        {".", NameKind::kDirectory},
                        {"..", NameKind::kDirectory},
                        {"A.QWK", NameKind::kFile},
                        {"B.QWK", NameKind::kFile},
                        {"LINK", NameKind::kOther},
                        {"SUB", NameKind::kDirectory}}));

  DirSearch search;
  SearchRec rec;
  // The pattern has no directory part, since the handle stands for it. FindNext then goes on from
  // the search record alone, without the handle being passed again.
  ASSERT_EQ(env.FindFirstIn(d, "*.QWK", kAttrAny, &search, &rec), kDosOk);
  EXPECT_EQ(rec.Name.str(), "A.QWK");
  EXPECT_EQ(rec.Size, 1u);
  ASSERT_EQ(env.FindNext(&search, &rec), kDosOk);
  EXPECT_EQ(rec.Name.str(), "B.QWK");
  EXPECT_EQ(env.FindNext(&search, &rec), kDosNoMoreFiles);
  EXPECT_EQ(env.FindFirstIn(d, "", kAttrAny, &search, &rec), kDosNoMoreFiles);

  std::uint8_t attr = 0;
  EXPECT_EQ(env.GetAttrAt(d, "SUB", &attr), kDosOk);
  EXPECT_EQ(attr, kAttrDirectory);
  EXPECT_EQ(env.GetAttrAt(d, "NONE", &attr), kDosFileNotFound);
  // One file reached by its name, by a link and by an open handle must give equal identities;
  // without that a caller couldn't tell whether a handle and a name mean the same file.
  FileId by_name, by_link, by_handle;
  EXPECT_EQ(env.GetFileIdAt(d, "A.QWK", &by_name), kDosOk);
  EXPECT_EQ(env.GetFileIdAt(d, "LINK", &by_link), kDosOk);
  EXPECT_EQ(by_name, by_link);
  DosHandle h = kNoHandle;
  ASSERT_EQ(env.Open(dir / "A.QWK", OpenMode::kRead, &h), kDosOk);
  EXPECT_EQ(env.GetHandleId(h, &by_handle), kDosOk);
  EXPECT_EQ(by_handle, by_name);
  env.Close(h).IgnoreError();

  DosDir sub = kNoDir;
  ASSERT_EQ(env.OpenDir(dir / "SUB/", &sub), kDosOk);
  // The refused rename must leave A.QWK where it was, because the move into SUB that follows needs
  // it as its source.
  EXPECT_EQ(env.RenameAt(d, "A.QWK", d, "B.QWK"), kDosAccessDenied);
  EXPECT_EQ(ReadFile(dir / "B.QWK"), "b");
  EXPECT_EQ(env.RenameAt(d, "A.QWK", sub, "A.QWK"), kDosOk);
  EXPECT_EQ(ReadFile(dir / "SUB/A.QWK"), "a");
  // A.QWK has just moved to SUB, so the source is missing here while its directory is not: the
  // code is "file not found", not "path not found".
  EXPECT_EQ(env.RenameAt(d, "A.QWK", d, "C.QWK"), kDosFileNotFound);

  // A renamed directory stays the directory of its handle.
  ASSERT_EQ(rename((dir / "SUB").c_str(), (dir / "SUB2").c_str()), 0);
  EXPECT_EQ(env.GetAttrAt(sub, "A.QWK", &attr), kDosOk);
  // The path has to use the new name SUB2, while the calls on the handle go on reaching the same
  // directory.
  chmod((dir / "SUB2/A.QWK").c_str(), 0444);
  // POSIX would allow this deletion, as it goes by the rights on the directory and not on the
  // file. The DOS rule that a read-only file can't be deleted holds for the handle form too.
  EXPECT_EQ(env.DeleteAt(sub, "A.QWK"), kDosAccessDenied);
  chmod((dir / "SUB2/A.QWK").c_str(), 0644);
  EXPECT_EQ(env.DeleteAt(sub, "A.QWK"), kDosOk);
  EXPECT_EQ(env.DeleteAt(sub, "A.QWK"), kDosFileNotFound);
  // SUB2 is empty by now, so the refusal comes from its being a directory and not from anything
  // inside it.
  EXPECT_EQ(env.DeleteAt(d, "SUB2"), kDosAccessDenied);
  EXPECT_EQ(env.CloseDir(sub), kDosOk);
  EXPECT_EQ(env.CloseDir(d), kDosOk);
}

// Holes are found as cp finds them; a file without holes is one stretch.
TEST_F(PosixEnvTest, NextDataSkipsHoles) {
  const std::int64_t kMiB = 1 << 20;
  DosHandle h = kNoHandle;
  ASSERT_EQ(env.Create(dir / "SPARSE", CreateMode::kNew, &h), kDosOk);
  std::size_t written = 0;
  // The file is laid out as a 4 MiB hole, four bytes of data, and a second hole up to 8 MiB, which
  // Truncate makes by growing the file past its end.
  ASSERT_EQ(env.Seek(h, 4 * kMiB), kDosOk);
  ASSERT_EQ(env.Write(h, "data", 4, &written), kDosOk);
  ASSERT_EQ(env.Truncate(h, 8 * kMiB), kDosOk);
  std::int64_t data = 0, end = 0;
  ASSERT_EQ(env.NextData(h, 0, &data, &end), kDosOk);
  // A file system that doesn't report holes calls the whole file data, starting at 0. There is
  // nothing to test then.
  if (data == 0) GTEST_SKIP() << "this file system keeps no holes";
  // The limits are loose because holes are kept in whole blocks: the stretch may start before the
  // four bytes and run on past them, but it must end before the file does.
  EXPECT_LE(data, 4 * kMiB);
  EXPECT_GT(end, 4 * kMiB);
  EXPECT_LT(end, 8 * kMiB);
  // Having no data left is a normal answer, kDosOk with -1, and not an error code.
  ASSERT_EQ(env.NextData(h, end, &data, &end), kDosOk);
  EXPECT_EQ(data, -1);  // only the hole up to the end is left
  env.Close(h).IgnoreError();
  WriteFile(dir / "FULL", "full");
  ASSERT_EQ(env.Open(dir / "FULL", OpenMode::kRead, &h), kDosOk);
  ASSERT_EQ(env.NextData(h, 0, &data, &end), kDosOk);
  EXPECT_EQ(data, 0);
  EXPECT_EQ(end, 4);
  env.Close(h).IgnoreError();
}

// The file is asked first (a lease), with or without a list the caller
// would take: a descriptor of this very process, which the list of
// writers leaves out, is seen so; one opened for reading is no writer.
TEST_F(PosixEnvTest, OpenForWritingAsksTheFileForALease) {
  WriteFile(dir / "A.QWK", "a");
  FileId id;
  ASSERT_EQ(env.GetFileId(dir / "A.QWK", &id), kDosOk);
  struct Case {
    int flags;
    bool ask_file;
    Writers writers;
  } cases[] = {
      {O_RDONLY, true, Writers::kNone},
      {O_WRONLY | O_APPEND, true, Writers::kSome},
      {O_RDWR, true, Writers::kSome},
      {O_RDONLY, false, Writers::kNone},
      {O_WRONLY | O_APPEND, false, Writers::kSome},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + (c.ask_file ? " asked" : ""));
    // The descriptor is the writer to be found, so it stays open across OpenForWriting and is
    // closed only after the checks.
    int fd = open((dir / "A.QWK").c_str(), c.flags);
    ASSERT_GE(fd, 0);
    // Starting from kUnknown, which no row expects, shows that the call itself set the answer.
    Writers writers = Writers::kUnknown;
    EXPECT_EQ(env.OpenForWriting(dir / "A.QWK", id, c.ask_file, &writers),
              kDosOk);
    EXPECT_EQ(writers, c.writers);
    close(fd);
  }
}

// The list of writers, read at once or in small steps, holds a file that
// another process has open for writing, and neither one open for reading
// only nor the same file once that process is gone.
TEST_F(PosixEnvTest, TheListOfWritersHoldsWhatOtherProcessesWrite) {
  using posix_host::WriterList;
  WriteFile(dir / "W.QWK", "w");
  WriteFile(dir / "R.QWK", "r");
  FileId written, read_only;
  ASSERT_EQ(env.GetFileId(dir / "W.QWK", &written), kDosOk);
  ASSERT_EQ(env.GetFileId(dir / "R.QWK", &read_only), kDosOk);
  // Two pipes keep the processes in step: "ready" tells the parent that both files are open, and
  // "go" keeps the child alive, with its files open, until the parent closes its end.
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    // The child must drop its own copy of this write end. While it held one, its read below would
    // never see the end of the pipe, and the parent would wait for it forever.
    close(go[1]);
    const int w = open((dir / "W.QWK").c_str(), O_WRONLY | O_APPEND);
    const int r = open((dir / "R.QWK").c_str(), O_RDONLY);
    char byte = w >= 0 && r >= 0 ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // _exit skips the exit handlers and the buffered output copied from the parent, so the child
    // can't report test results of its own.
    _exit(0);
  }
  // With the parent's copy closed, the read below returns 0 if the child dies before it writes,
  // and the test fails instead of hanging.
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(byte, 1);
  // Advance returns true once the list is complete, so steps counts the calls that left it
  // unfinished. The smallest budget must need several calls, and every budget must lead to the
  // same answers.
  for (std::size_t budget : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
    SCOPED_TRACE(std::to_string(budget));
    WriterList list;
    int steps = 0;
    while (!list.Advance(budget)) ++steps;
    if (budget == 1) {
      EXPECT_GT(steps, 1);
    }
    EXPECT_TRUE(list.Holds(written));
    EXPECT_FALSE(list.Holds(read_only));
    // Only root can look into the open files of all users' processes. For anyone else the list is
    // partial, yet it still holds W.QWK because the child runs as the same user.
    EXPECT_EQ(list.sees_all(), geteuid() == 0);
  }
  // Closing the last write end lets the child's read return 0, and it exits. The wait has to come
  // before the new list is read, or the child might still hold W.QWK open.
  close(go[1]);
  int status = 0;
  waitpid(child, &status, 0);
  WriterList after;
  after.Complete();
  EXPECT_FALSE(after.Holds(written));
}

TEST_F(PosixEnvTest, TheOtherNamesAreEveryNameThatIsNoDosName) {
  // KORJUL04.QWK is the one valid DOS name here and must be left out. The near misses .A.x1.daytag
  // and .A.1.daytagx must be listed, so the set isn't limited to names of one pattern.
  for (const char* name :
       {".KORJUL04.QWK.12.daytag", ".A.1.daytag", "KORJUL04.QWK", ".A.daytag",
        ".A.x1.daytag", ".A.1.daytagx"}) {
    WriteFile(dir / name, "x");
  }
  DosDir d = kNoDir;
  ASSERT_EQ(env.OpenDir(dir.path(), &d), kDosOk);
  std::vector<DirEntry> entries;
  EXPECT_EQ(env.ListEntries(d, NameSet::kOther, &entries), kDosOk);
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  // Sorting first keeps the test independent of the order in which ListEntries returns its
  // entries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".A.1.daytag", ".A.1.daytagx",
                                             ".A.daytag", ".A.x1.daytag",
                                             ".KORJUL04.QWK.12.daytag"}));
  env.CloseDir(d).IgnoreError();
}

// POSIX reports ENOENT both for a missing file and for a missing directory on the way to it, while
// DOS tells them apart as codes 2 and 3. A file standing where a directory is needed counts as a
// missing path.
TEST_F(PosixEnvTest, MissingFileAndMissingDirectoryGiveDifferentCodes) {
  std::uint8_t attr = 0;
  WriteFile(dir / "FILE", "");
  EXPECT_EQ(env.GetAttr(dir / "NONE", &attr), kDosFileNotFound);
  EXPECT_EQ(env.GetAttr(dir / "NODIR/NONE", &attr), kDosPathNotFound);
  EXPECT_EQ(env.GetAttr(dir / "FILE/NONE", &attr), kDosPathNotFound);
  EXPECT_TRUE(FileExists(env, dir / "FILE"));
  // A directory has attributes but is no file, so FileExists must say no to it, as it does to an
  // empty name.
  EXPECT_FALSE(FileExists(env, dir.path()));
  EXPECT_FALSE(FileExists(env, ""));
}

// Only ENOENT depends on the path and its kind. For a file, the folder part decides: dir / "NONE"
// gives "file not found", dir / "NODIR/NONE" "path not found", and a bare or empty name "file not
// found". For kDirectory it is "path not found" even with ".", which exists.
TEST_F(PosixEnvTest, ErrnoMapsToDosCodes) {
  WriteFile(dir / "FILE", "");
  struct Case {
    int err;
    std::string path;
    PathKind kind;
    DosCode code;
  } cases[] = {
      {0, "", PathKind::kFile, kDosOk},
      {ENOENT, "", PathKind::kFile, kDosFileNotFound},
      {ENOENT, dir / "NONE", PathKind::kFile, kDosFileNotFound},
      {ENOENT, "NONE", PathKind::kFile, kDosFileNotFound},
      {ENOENT, dir / "NODIR/NONE", PathKind::kFile, kDosPathNotFound},
      {ENOENT, dir / "FILE/NONE", PathKind::kFile, kDosPathNotFound},
      {ENOENT, dir / "NODIR/", PathKind::kDirectory, kDosPathNotFound},
      {ENOENT, ".", PathKind::kDirectory, kDosPathNotFound},
      {ENOTDIR, "", PathKind::kFile, kDosPathNotFound},
      {ENAMETOOLONG, "", PathKind::kFile, kDosPathNotFound},
      {EMFILE, "", PathKind::kFile, kDosTooManyOpenFiles},
      {ENFILE, "", PathKind::kFile, kDosTooManyOpenFiles},
      {EACCES, "", PathKind::kFile, kDosAccessDenied},
      {EPERM, "", PathKind::kFile, kDosAccessDenied},
      {EROFS, "", PathKind::kFile, kDosAccessDenied},
      {EBUSY, "", PathKind::kFile, kDosAccessDenied},
      {EEXIST, "", PathKind::kFile, kDosAccessDenied},
      {EISDIR, "", PathKind::kFile, kDosAccessDenied},
      {ETXTBSY, "", PathKind::kFile, kDosAccessDenied},
      {ENOTEMPTY, "", PathKind::kFile, kDosAccessDenied},
      {EBADF, "", PathKind::kFile, kDosInvalidHandle},
      {EXDEV, "", PathKind::kFile, kDosNotSameDevice},
      {EIO, "", PathKind::kFile, kDosGeneralFailure},
      {ENOSPC, "", PathKind::kFile, kDosGeneralFailure},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.err, c.path, c.kind), c.code)
        << "errno " << c.err << " path " << c.path;
  }
}

TEST_F(PosixEnvTest, StampSetThroughHandleSetsBothTimes) {
  std::string f = dir / "F";
  WriteFile(f, "x");
  DosHandle h = kNoHandle;
  ASSERT_EQ(env.Open(f, OpenMode::kReadWrite, &h), kDosOk);
  // The even second survives the two-second units of a DOS stamp, so the value read back can be
  // compared exactly.
  std::uint32_t stamp = PackStamp({1992, 7, 4, 8, 30, 10});
  ASSERT_EQ(env.SetStamp(h, stamp), kDosOk);
  std::uint32_t back = 0;
  ASSERT_EQ(env.GetStamp(h, &back), kDosOk);
  env.Close(h).IgnoreError();
  EXPECT_EQ(back, stamp);
  struct stat st;
  stat(f.c_str(), &st);
  // Nothing reads the file's data after SetStamp, which could move the access time, so equal times
  // here show that both were set from the stamp.
  EXPECT_EQ(st.st_atime, st.st_mtime);
}

}  // namespace
}  // namespace daytag
