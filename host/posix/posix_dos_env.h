// The POSIX host's class and the helpers of its two source files
// (posix_dos_env.cc: searches, names and paths; posix_files.cc: open
// files). Only those files include it: they alone know errno, stat and
// file descriptors.
#ifndef DAYTAG_HOST_POSIX_POSIX_DOS_ENV_H_
#define DAYTAG_HOST_POSIX_POSIX_DOS_ENV_H_

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "common/dos_names.h"
#include "common/dos_stamp.h"
#include "common/file_spec.h"
#include "host/dos_env.h"
#include "host/posix/dos_errno.h"
#include "host/posix/folder_walk.h"
#include "host/posix/guarded_open.h"
#include "host/posix/rename_forms.h"
#include "host/posix/writer_list.h"

namespace daytag::posix_host {

inline std::string Path(std::string_view p) { return std::string(p); }

inline std::uint8_t AttrOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) {
    return kAttrDirectory | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly);
  }
  // Archive marks a regular file; a FIFO, socket or device has no bit of
  // its kind.
  std::uint8_t attr = S_ISREG(st.st_mode) ? kAttrArchive : 0;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  return attr;
}

inline DosCode Fail(std::string_view path = {}) {
  return DosErrorFromErrno(errno, path);
}

// Permission bits a copy takes over: rwx of all three classes and the
// sticky bit, never set-user-ID or set-group-ID (the copy has a new owner).
constexpr mode_t kPermissionBits = 01777;

// mode with the read-only bit of attr applied: set clears every write bit,
// clear sets the owner's.
inline mode_t ModeWithAttr(mode_t mode, std::uint8_t attr) {
  return (attr & kAttrReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
}

// A regular file whose owner may not write is read-only, even for root.
inline bool IsReadOnly(const struct stat& st) {
  return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR);
}

inline NameKind KindOf(const struct dirent& e) {
  switch (e.d_type) {
    case DT_DIR:
      return NameKind::kDirectory;
    case DT_LNK:
    case DT_UNKNOWN:
      return NameKind::kOther;
    default:
      return NameKind::kFile;
  }
}

// The descriptor of an open directory (AT_FDCWD for kWorkingDir).
inline int Fd(DosDir d) { return static_cast<int>(d); }
inline int Fd(DosHandle h) { return static_cast<int>(h); }
inline DosHandle HandleOf(int fd) { return static_cast<DosHandle>(fd); }
static_assert(static_cast<int>(kWorkingDir) == AT_FDCWD);

// The DOS code of a failed call on name in d: a path (kWorkingDir) tells
// 2 from 3 by its directory part; a name in an open directory is 2 without
// a look at the directory (it is open, so it exists).
inline DosCode FailAt(DosDir d, std::string_view name) {
  return d == kWorkingDir ? Fail(name) : Fail();
}

// NextData without putting the position back.
inline DosCode FindData(DosHandle h, std::int64_t offset, std::int64_t* data,
                        std::int64_t* end) {
  off_t start = lseek(Fd(h), offset, SEEK_DATA);
  if (start < 0) {
    if (errno == ENXIO) {  // nothing but a hole up to the end
      *data = -1;
      *end = -1;
      return kDosOk;
    }
    if (errno != EINVAL && errno != EOPNOTSUPP) return Fail();
    struct stat st;  // no hole support: everything is data
    if (fstat(Fd(h), &st) != 0) return Fail();
    *data = offset < st.st_size ? offset : -1;
    *end = st.st_size;
    return kDosOk;
  }
  off_t hole = lseek(Fd(h), start, SEEK_HOLE);
  if (hole < 0) return Fail();
  *data = start;
  *end = hole;
  return kDosOk;
}

inline void FillInfo(const struct stat& st, FileInfo* info) {
  info->size = st.st_size;
  info->time = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  info->changed = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  info->id = {st.st_dev, st.st_ino};
  info->attr = AttrOf(st);
  info->regular = S_ISREG(st.st_mode);
  info->links = static_cast<std::uint32_t>(st.st_nlink);
  info->permissions = static_cast<std::uint16_t>(st.st_mode & kPermissionBits);
  info->owner = static_cast<std::uint32_t>(st.st_uid);
}

// The stat and birth time of name in dir (flags as fstatat's; with
// AT_EMPTY_PATH and "" the open file dir), asked with statx: 0 or -1 with
// errno. sync: asked of the file system itself, never of a cache.
inline int StatxAt(int dir, const char* name, int flags, bool sync,
                   FileInfo* info) {
  struct statx sx;
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(dir, name, flags | (sync ? AT_STATX_FORCE_SYNC : 0), mask, &sx) !=
      0) {
    return -1;
  }
  struct stat st = {};
  st.st_mode = sx.stx_mode;
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  FillInfo(st, info);
  info->born_known = (sx.stx_mask & STATX_BTIME) != 0;
  info->born = info->born_known
                   ? FileTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec}
                   : FileTime{};
  return 0;
}

class PosixDosEnv final : public DosEnv {
 public:
  DosCode OpenFolder(DosDir at, std::string_view path, DosDir* d,
                     OpenRefusal* refusal) override;
  DosCode CloseDir(DosDir d) override { return Close(HandleOf(Fd(d))); }
  DosCode ListEntries(DosDir d, NameSet which,
                      std::vector<DirEntry>* entries) override;
  DosCode FindFirstIn(DosDir d, std::string_view name_pattern,
                      std::uint8_t attr_mask, DirSearch* search,
                      SearchRec* found) override;
  DosCode FindNext(DirSearch* search, SearchRec* found) override;
  DosCode GetFileInfoAt(DosDir d, std::string_view name, InfoWanted wanted,
                        FileInfo* info) override;
  DosCode SetAttrAt(DosDir d, std::string_view name,
                    std::uint8_t attr) override;
  DosCode DeleteAt(DosDir d, std::string_view name) override;
  DosCode RenameAt(DosDir from_dir, std::string_view from, DosDir to_dir,
                   std::string_view to) override;
  bool RenameKeepsId(DosDir d) override;
  DosCode SyncEntry(std::string_view path) override;
  DosCode SyncFolder(DosDir d) override;
  DosCode OpenForWriting(std::string_view path, const FileId& id, bool ask_file,
                         Writers* writers) override {
    *writers = writers_.Check(Path(path), id, /*trust_list=*/!ask_file);
    return kDosOk;
  }
  DosCode CheckChange(std::string_view path, ChangeCheck what,
                      OpenRefusal* refusal) override {
    return CheckChangeOnDisk(path, what, refusal);
  }
  DosCode OpenAt(DosDir d, std::string_view name, const OpenRequest& how,
                 DosHandle* handle, OpenReply* reply) override;
  DosCode Lock(DosHandle h) override;
  DosCode TryLock(DosHandle h) override;
  DosCode GetEntryAt(DosDir d, std::string_view name, FileInfo* info,
                     std::string* target) override;
  DosCode MakeLinkAt(std::string_view target, DosDir d,
                     std::string_view name) override;
  DosCode GetOpenFileInfo(DosHandle h, InfoWanted wanted,
                          FileInfo* info) override;
  DosCode SetOpenFileInfo(DosHandle h, const FileChange& change) override;
  DosCode Read(DosHandle h, void* buf, std::size_t n,
               std::size_t* got) override;
  DosCode Write(DosHandle h, const void* buf, std::size_t n,
                std::size_t* written) override;
  DosCode ReadAt(DosHandle h, std::int64_t offset, void* buf, std::size_t n,
                 std::size_t* got) override;
  DosCode Seek(DosHandle h, std::int64_t offset) override;
  DosCode CopyRange(DosHandle from, DosHandle to, std::size_t n,
                    std::size_t* copied) override;
  DosCode NextData(DosHandle h, std::int64_t offset, std::int64_t* data,
                   std::int64_t* end) override;
  DosCode Sync(DosHandle h) override;
  DosCode MapWindow(DosHandle h, std::int64_t offset, std::size_t n,
                    FileWindow* window) override;
  void UnmapWindow(FileWindow* window) override;
  DosCode StoreInWindow(const FileWindow& window, std::size_t at,
                        const void* data, std::size_t n) override;
  DosCode Close(DosHandle h) override;
  DosCode GetMountFacts(DosDir d, MountFacts* facts) override;
  std::uint32_t UserId() override { return RunningUser(); }
  // inotify (folder_watch.cc).
  DosCode WatchFolder(std::string_view dir,
                      std::unique_ptr<FolderEvents>* events) override;
  void GetClock(DosClock* now) override;
  DosCode GetCurrentDir(std::string* dir) override;
  // Landlock (host/posix/landlock.h).
  Confinement Confine(const ConfinePlan& plan) override;

 private:
  // The rename of the host's forms: 0 or an errno (EEXIST for a taken
  // name). The form is remembered for the directory the new name goes to.
  static int NoReplaceRename(int from_dir, const std::string& f, int to_dir,
                             const std::string& t);

  DosCode SetStampOf(DosHandle h, std::uint32_t stamp);

  // The three kinds of OpenAt: an existing file, a new one, the run's
  // own log or journal (name in d; kWorkingDir: a path).
  DosCode CreateFile(DosDir d, std::string_view name, CreateMode mode,
                     DosHandle* handle, OpenReply* reply);
  DosCode OpenGuardedAt(DosDir d, std::string_view name, GuardedKind kind,
                        DosHandle* handle, OpenReply* reply);

  // Open, with the file's stat as the open handle saw it in *st.
  DosCode OpenChecked(DosDir d, std::string_view name, OpenMode mode,
                      DosHandle* handle, struct stat* st, OpenReply* reply);

  // The checks on a file just opened in mode: *st its stat; closes fd
  // when it fails them.
  static DosCode CheckOpened(int fd, OpenMode mode, DosDir d,
                             std::string_view name, struct stat* st);

  // Reads the snapshot of d and the pattern into *search: 0, 18 for an
  // empty pattern, or the code of the failed read.
  DosCode Search(DosDir d, std::string_view name_pattern, SearchState* search);

  // The check for writers, with the list it may have read.
  WriterCheck writers_;
  // The clock as last read, and the second it was read in: a run that
  // asks it for every entry of its log converts each second once.
  DosClock clock_;
  time_t clock_second_ = -1;
};

}  // namespace daytag::posix_host

#endif  // DAYTAG_HOST_POSIX_POSIX_DOS_ENV_H_
