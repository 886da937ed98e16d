// DosEnv on POSIX. The only file that knows errno, stat and file
// descriptors.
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
#include <string>
#include <vector>

#include "common/dos_stamp.h"
#include "common/file_spec.h"
#include "host/dos_env.h"
#include "host/dos_names.h"
#include "host/own_file.h"
#include "host/rename_forms.h"

namespace daytag {
namespace {

// The system calls need a terminated string, which a view does not promise.
std::string Path(std::string_view p) { return std::string(p); }

// An empty path means the current directory, as SplitFileSpec's folder part may be empty for a
// bare name. stat follows links, so a link to a directory counts as one.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// Only the owner's write bit decides read-only: a file of mode 0444 gets archive and read-only,
// one of mode 0644 archive alone, a directory of mode 0755 the directory bit alone.
std::uint8_t AttrOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) {
    return kAttrDirectory | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly);
  }
  // Archive marks a regular file; a FIFO, socket or device has no bit of
  // its kind.
  std::uint8_t attr = S_ISREG(st.st_mode) ? kAttrArchive : 0;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  return attr;
}

std::uint32_t StampOf(time_t t) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return 0;
  int year = tm.tm_year + 1900;
  // A DOS stamp counts years from 1980 in seven bits, so 1980 + 127 = 2107 is the last it can
  // hold. Times outside that range give 0, the same as a failed conversion.
  if (year < 1980 || year > 2107) return 0;
  return PackStamp(
      {year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

// Reads errno, so it has to come straight after the failed call, before anything else can change
// it. The path helps only with ENOENT, where it tells a missing file from a missing folder;
// without one the answer is file not found.
std::uint16_t Fail(std::string_view path = {}) {
  return DosErrorFromErrno(errno, path);
}

// Permission bits a copy takes over: rwx of all three classes and the
// sticky bit, never set-user-ID or set-group-ID (the copy has a new owner).
constexpr mode_t kPermissionBits = 01777;

// mode with the read-only bit of attr applied: set clears every write bit,
// clear sets the owner's.
mode_t ModeWithAttr(mode_t mode, std::uint8_t attr) {
  // With read-only set 0644 becomes 0444; with it clear 0444 becomes 0644, as group and others do
  // not get their write bits back.
  return (attr & kAttrReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
}

// A regular file whose owner may not write is read-only, even for root.
bool IsReadOnly(const struct stat& st) {
  return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// The kind comes from the directory entry alone, without a stat. A link may lead to anything and
// some file systems leave the type unknown, so both become kOther; FIFOs, sockets and devices fall
// under kFile.
NameKind KindOf(const struct dirent& e) {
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

// stat of name in the open directory d; a missing name is 2 without a
// look at the directory (it is open, so it exists).
std::uint16_t StatAt(DosDir d, std::string_view name, struct stat* st) {
  std::string n = Path(name);
  if (n.empty()) return kDosFileNotFound;
  if (fstatat(d, n.c_str(), st, 0) != 0) return Fail();
  return kDosOk;
}

// NextData without putting the position back.
std::uint16_t FindData(DosHandle h, std::int64_t offset, std::int64_t* data,
                       std::int64_t* end) {
  // SEEK_DATA gives the first data at or after offset. In a file with data in its first 4096
  // bytes, then a hole up to 1048576 and data again, offset 4096 gives 1048576. The handle's
  // position moves with it, which NextData undoes.
  off_t start = lseek(h, offset, SEEK_DATA);
  if (start < 0) {
    if (errno == ENXIO) {  // nothing but a hole up to the end
      *data = -1;
      *end = -1;
      return kDosOk;
    }
    // The whole file then counts as one stretch: for 100 bytes, offset 40 gives data 40 and end
    // 100, while offset 100 gives data -1.
    if (errno != EINVAL && errno != EOPNOTSUPP) return Fail();
    struct stat st;  // no hole support: everything is data
    if (fstat(h, &st) != 0) return Fail();
    *data = offset < st.st_size ? offset : -1;
    *end = st.st_size;
    return kDosOk;
  }
  // The end of a file counts as a hole, so a file without holes gives its size here.
  off_t hole = lseek(h, start, SEEK_HOLE);
  if (hole < 0) return Fail();
  *data = start;
  *end = hole;
  return kDosOk;
}

// GetHandleInfo fills a stat by hand with just the fields read here and in AttrOf and StampOf's
// callers do not use it; a field added here must be filled there too.
void FillInfo(const struct stat& st, FileInfo* info) {
  info->size = st.st_size;
  info->time = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  info->changed = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  info->id = {st.st_dev, st.st_ino};
  info->attr = AttrOf(st);
  info->regular = S_ISREG(st.st_mode);
}

// An empty text is refused, so a private name with nothing between its last two dots does not
// pass.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// ".NAME.<digits>.daytag" with a DOS name for NAME.
bool IsPrivateName(std::string_view name) {
  constexpr std::string_view kTail = ".daytag";
  // The length check comes first: it keeps the length worked out for middle below from wrapping
  // round.
  if (name.size() < 2 + kTail.size() || name[0] != '.' ||
      !name.ends_with(kTail)) {
    return false;
  }
  std::string_view middle = name.substr(1, name.size() - 1 - kTail.size());
  // The last dot parts the number from the name, which may have a dot of its own:
  // ".REPORT.TXT.123.daytag" gives the middle "REPORT.TXT.123", then "REPORT.TXT" and "123".
  std::size_t dot = middle.rfind('.');
  return dot != std::string_view::npos && dot > 0 &&
         AllDigits(middle.substr(dot + 1)) && IsDosName(middle.substr(0, dot));
}

// The regular files that the processes this one may look at (all of them
// for root) hold open for writing, sorted: a link in /proc/PID/fd carries
// the mode of its descriptor in its owner bits. This process is left out.
std::vector<FileId> ListWrittenFiles() {
  // The result is a snapshot of what could be read: processes that end during the scan or are
  // closed to this user are passed over, so a file missing from it may still have a writer.
  std::vector<FileId> ids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return ids;
  const std::string self = std::to_string(getpid());
  while (struct dirent* e = readdir(proc)) {
    if (!AllDigits(e->d_name) || self == e->d_name) continue;
    std::string fds = std::string("/proc/") + e->d_name + "/fd";
    int d = open(fds.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) continue;  // gone, or not ours to look at
    // On success the stream owns d and closedir closes it; d may still be used for fstatat until
    // then. On failure d is still ours to close.
    DIR* stream = fdopendir(d);
    if (stream == nullptr) {
      close(d);
      continue;
    }
    while (struct dirent* f = readdir(stream)) {
      struct stat link;
      struct stat st;
      // Two looks at each entry: the first does not follow the link and reads the descriptor's
      // mode from it, the second follows it to the open file. Pipes, sockets and devices are
      // dropped by the last test.
      if (f->d_name[0] == '.' ||
          fstatat(d, f->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0 ||
          !(link.st_mode & S_IWUSR) || fstatat(d, f->d_name, &st, 0) != 0 ||
          !S_ISREG(st.st_mode)) {
        continue;
      }
      ids.push_back({st.st_dev, st.st_ino});
    }
    closedir(stream);
  }
  closedir(proc);
  auto less = [](const FileId& a, const FileId& b) {
    return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
  };
  // OpenForWriting searches this list by halves with the same order, device first and then inode;
  // the two comparisons must stay alike.
  std::sort(ids.begin(), ids.end(), less);
  return ids;
}

// What a read lease on a file tells of its writers.
enum class Lease {
  kGranted,     // no writer (the lease was given back at once)
  kRefused,     // a writer holds the file open
  kCannotTell,  // no lease for this owner, or none on this file system
};

Lease AskLease(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // O_NONBLOCK makes the open fail at once when another process holds a conflicting lease,
    // instead of waiting for it to be given up.
    return errno == EWOULDBLOCK ? Lease::kRefused : Lease::kCannotTell;
  }
  Lease lease = Lease::kGranted;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
  } else {
    // The kernel answers EAGAIN when the file is open for writing. Other errors, such as EACCES
    // for a file of another owner, say nothing of writers.
    lease = errno == EAGAIN ? Lease::kRefused : Lease::kCannotTell;
  }
  close(fd);
  return lease;
}

class PosixDosEnv final : public DosEnv {
 public:
  // All names are read and the folder closed before the first match is looked for, so a search
  // keeps no descriptor open between calls. FindNext then looks each name up by its path.
  std::uint16_t FindFirst(std::string_view pattern, std::uint8_t attr_mask,
                          DirSearch* search, SearchRec* found) override {
    *search = DirSearch();
    search->mask = attr_mask;
    if (pattern.empty()) return kDosNoMoreFiles;
    FileSpecParts parts = SplitFileSpec(pattern);
    DosDir d = kNoDir;
    if (std::uint16_t code = OpenDir(parts.dir, &d)) return code;
    std::uint16_t code = Search(d, parts.name, search);
    CloseDir(d);
    // FindNext puts the name straight after this text, so it has to keep its closing separator.
    search->dir = std::string(parts.dir);
    if (code != kDosOk) return code;
    return FindNext(search, found);
  }

  std::uint16_t FindFirstIn(DosDir d, std::string_view name_pattern,
                            std::uint8_t attr_mask, DirSearch* search,
                            SearchRec* found) override {
    *search = DirSearch();
    search->mask = attr_mask;
    if (std::uint16_t code = Search(d, name_pattern, search)) return code;
    // The handle is borrowed: the caller must keep d open for as long as it goes on with FindNext,
    // and closes it itself.
    search->handle = d;
    return FindNext(search, found);
  }

  std::uint16_t FindNext(DirSearch* search, SearchRec* found) override {
    while (search->next < search->names.size()) {
      // The index moves on before the tests, so an entry that is skipped is not looked at again.
      const DosName& entry = search->names[search->next++];
      if (!MatchesPattern(entry.view(), search->form)) continue;
      struct stat st;
      if (search->handle != kNoDir) {
        std::string name(entry.view());
        // The name comes from the snapshot and may have been deleted since, or be a link that
        // leads nowhere; the search goes on with the next.
        if (fstatat(search->handle, name.c_str(), &st, 0) != 0) continue;
      } else {
        std::string path = search->dir;
        path += entry.view();
        if (stat(path.c_str(), &st) != 0) continue;  // gone since find-first
      }
      std::uint8_t attr = AttrOf(st);
      // The directory bit is the one part of the mask that filters: with a mask of 0 read-only
      // files are still found, but directories are not.
      if ((attr & kAttrDirectory) && !(search->mask & kAttrDirectory)) {
        continue;
      }
      found->Attr = attr;
      found->Time = StampOf(st.st_mtime);
      // The size field has 32 bits, so larger files show the highest value: 5 GiB gives 0xFFFFFFFF
      // instead of wrapping to 1 GiB.
      found->Size = st.st_size > 0xFFFFFFFFLL
                        ? 0xFFFFFFFFu
                        : static_cast<std::uint32_t>(st.st_size);
      found->Name = entry.view();
      found->Id = {static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino)};
      return kDosOk;
    }
    return kDosNoMoreFiles;
  }

  std::uint16_t OpenDir(std::string_view dir, DosDir* d) override {
    std::string p = dir.empty() ? std::string(".") : Path(dir);
    int fd = open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The kind makes a missing directory "path not found", where the same errno for a file would
    // be "file not found".
    if (fd < 0) return DosErrorFromErrno(errno, p, PathKind::kDirectory);
    *d = fd;
    return kDosOk;
  }

  std::uint16_t CloseDir(DosDir d) override { return Close(d); }

  std::uint16_t ListNames(DosDir d, std::vector<DosName>* names) override {
    names->clear();
    // A second handle of its own: a directory stream moves its offset.
    int fd = openat(d, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno, {}, PathKind::kDirectory);
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
      int err = errno;
      close(fd);
      return DosErrorFromErrno(err);
    }
    // readdir returns null both at the end and on an error. Clearing errno first tells the two
    // apart, and it is saved below before closedir can change it.
    errno = 0;
    while (struct dirent* e = readdir(stream)) {
      std::string_view name(e->d_name);
      // Names that IsDosName refuses are left out, so FindFirst and FindFirstIn do not show them
      // either.
      if (IsDosName(name)) names->push_back(DosName::Of(name, KindOf(*e)));
    }
    int err = errno;
    closedir(stream);
    if (err != 0) return DosErrorFromErrno(err, {}, PathKind::kDirectory);
    // readdir promises no order; sorting by name makes searches give their matches in the same
    // order whatever the file system.
    std::sort(
        names->begin(), names->end(),
        [](const DosName& a, const DosName& b) { return a.view() < b.view(); });
    return kDosOk;
  }

  std::uint16_t GetAttrAt(DosDir d, std::string_view name,
                          std::uint8_t* attr) override {
    struct stat st;
    if (std::uint16_t code = StatAt(d, name, &st)) return code;
    *attr = AttrOf(st);
    return kDosOk;
  }

  std::uint16_t GetFileIdAt(DosDir d, std::string_view name,
                            FileId* id) override {
    struct stat st;
    if (std::uint16_t code = StatAt(d, name, &st)) return code;
    id->dev = st.st_dev;
    id->ino = st.st_ino;
    return kDosOk;
  }

  std::uint16_t DeleteAt(DosDir d, std::string_view name) override {
    std::string n = Path(name);
    struct stat st;
    if (n.empty()) return kDosFileNotFound;
    // The link itself is judged, not its target, since unlinkat removes the link. A link that
    // leads nowhere can thus be deleted.
    if (fstatat(d, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail();
    // unlinkat asks for write permission on the folder, not on the file, so without this test a
    // read-only file would be deleted.
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return kDosAccessDenied;
    if (unlinkat(d, n.c_str(), 0) != 0) return Fail();
    return kDosOk;
  }

  std::uint16_t RenameAt(DosDir from_dir, std::string_view from, DosDir to_dir,
                         std::string_view to) override {
    std::string f = Path(from), t = Path(to);
    if (f.empty() || t.empty()) return kDosFileNotFound;
    // A taken name gives EEXIST, which DosErrorFromErrno turns into access denied; the file
    // already there stays.
    int err = NoReplaceRename(from_dir, f, to_dir, t);
    return err == 0 ? kDosOk : DosErrorFromErrno(err);
  }

  std::uint16_t GetHandleId(DosHandle h, FileId* id) override {
    struct stat st;
    if (fstat(h, &st) != 0) return Fail();
    id->dev = st.st_dev;
    id->ino = st.st_ino;
    return kDosOk;
  }

  std::uint16_t NextData(DosHandle h, std::int64_t offset, std::int64_t* data,
                         std::int64_t* end) override {
    // lseek moves the position, which the copy goes on from: put it back.
    const off_t here = lseek(h, 0, SEEK_CUR);
    // A handle without a position, such as a pipe, fails here before anything has moved.
    if (here < 0) return Fail();
    std::uint16_t code = FindData(h, offset, data, end);
    // The position is put back even when the search failed, but the first error is the one
    // reported.
    if (lseek(h, here, SEEK_SET) < 0 && code == kDosOk) return Fail();
    return code;
  }

  std::uint16_t GetAttr(std::string_view path, std::uint8_t* attr) override {
    std::string p = Path(path);
    struct stat st;
    if (p.empty() || stat(p.c_str(), &st) != 0) {
      return p.empty() ? kDosFileNotFound : Fail(path);
    }
    *attr = AttrOf(st);
    return kDosOk;
  }

  std::uint16_t SetAttr(std::string_view path, std::uint8_t attr) override {
    std::string p = Path(path);
    struct stat st;
    if (p.empty()) return kDosFileNotFound;
    if (stat(p.c_str(), &st) != 0) return Fail(path);
    // Of attr only the read-only bit has an effect. The other mode bits are kept, set-user-ID
    // among them: 04755 made read-only becomes 04555.
    if (chmod(p.c_str(), ModeWithAttr(st.st_mode & 07777, attr)) != 0) {
      return Fail(path);
    }
    return kDosOk;
  }

  std::uint16_t GetFileId(std::string_view path, FileId* id) override {
    std::string p = Path(path);
    struct stat st;
    if (p.empty()) return kDosFileNotFound;
    if (stat(p.c_str(), &st) != 0) return Fail(path);
    id->dev = st.st_dev;
    id->ino = st.st_ino;
    return kDosOk;
  }

  std::uint16_t GetFileInfo(std::string_view path, FileInfo* info) override {
    std::string p = Path(path);
    struct stat st;
    if (p.empty()) return kDosFileNotFound;
    if (stat(p.c_str(), &st) != 0) return Fail(path);
    FillInfo(st, info);
    return kDosOk;
  }

  std::uint16_t GetHandleInfo(DosHandle h, FileInfo* info) override {
    // Asked of the file system itself: a FUSE or network file system may
    // otherwise answer from a cache that predates the last change.
    struct statx sx;
    struct stat st = {};
    // With an empty name and AT_EMPTY_PATH statx describes the open handle itself. If the call
    // fails, the plain fstat below answers instead.
    if (statx(h, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS,
              &sx) == 0) {
      st.st_mode = sx.stx_mode;
      st.st_size = static_cast<off_t>(sx.stx_size);
      // Device numbers come in two parts here; put together they equal st_dev, so the identity
      // compares equal to the one GetFileId gives.
      st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
      st.st_ino = sx.stx_ino;
      st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
      st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    } else if (fstat(h, &st) != 0) {
      return Fail();
    }
    FillInfo(st, info);
    return kDosOk;
  }

  std::uint16_t OpenForWriting(std::string_view path, const FileId& id,
                               bool ask_file, bool* writing) override {
    *writing = false;
    // The scan of /proc is made at the first question and its list answers for the rest of the
    // run. Writers that come later are seen only through the lease.
    if (!written_listed_) {
      written_ = ListWrittenFiles();
      written_listed_ = true;
    }
    const bool listed = std::binary_search(
        written_.begin(), written_.end(), id,
        [](const FileId& a, const FileId& b) {
          return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
        });
    // Without ask_file an unlisted file is taken as free at the cost of a search in memory, with
    // no system call.
    if (!listed && !ask_file) return kDosOk;
    // A listed file is asked too: the list may be older than the file (an
    // inode used again), and a granted lease shows the writer has gone.
    const Lease lease = AskLease(Path(path));
    *writing =
        lease == Lease::kRefused || (listed && lease == Lease::kCannotTell);
    return kDosOk;
  }

  std::uint16_t ListPrivateNames(DosDir d,
                                 std::vector<std::string>* names) override {
    // The names are kept as plain strings because the leading dot and the long tail do not fit the
    // DOS form that ListNames filters for.
    names->clear();
    int fd = openat(d, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno, {}, PathKind::kDirectory);
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
      int err = errno;
      close(fd);
      return DosErrorFromErrno(err);
    }
    while (struct dirent* e = readdir(stream)) {
      if (IsPrivateName(e->d_name)) names->emplace_back(e->d_name);
    }
    closedir(stream);
    std::sort(names->begin(), names->end());
    return kDosOk;
  }

  std::uint16_t GetPermissions(std::string_view path,
                               std::uint16_t* bits) override {
    std::string p = Path(path);
    struct stat st;
    if (p.empty()) return kDosFileNotFound;
    if (stat(p.c_str(), &st) != 0) return Fail(path);
    *bits = static_cast<std::uint16_t>(st.st_mode & kPermissionBits);
    return kDosOk;
  }

  std::uint16_t SetPermissions(DosHandle h, std::uint16_t bits,
                               std::uint8_t attr) override {
    // The attribute has the last word over the bits: 04755 loses its set-user-ID bit to become
    // 0755, and with read-only set ends as 0555.
    if (fchmod(h, ModeWithAttr(bits & kPermissionBits, attr)) == 0) {
      return kDosOk;
    }
    // A file system that holds no Unix permissions (FAT) refuses them all.
    if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == EINVAL) {
      return kDosOk;
    }
    return Fail();
  }

  std::uint16_t Rename(std::string_view from, std::string_view to) override {
    std::string f = Path(from), t = Path(to);
    if (f.empty() || t.empty()) return kDosFileNotFound;
    // AT_FDCWD makes relative names start from the current directory, as the path calls do.
    int err = NoReplaceRename(AT_FDCWD, f, AT_FDCWD, t);
    if (err == 0) return kDosOk;
    // A missing new directory is "path not found" for the new name.
    struct stat st;
    // ENOENT does not say which name it means. If the old one exists, the new name's folder must
    // be missing, so the new path is the one to explain the error with.
    bool from_exists = lstat(f.c_str(), &st) == 0;
    return DosErrorFromErrno(err, err == ENOENT && from_exists ? to : from);
  }

  std::uint16_t Delete(std::string_view path) override {
    std::string p = Path(path);
    struct stat st;
    if (p.empty()) return kDosFileNotFound;
    if (lstat(p.c_str(), &st) != 0) return Fail(path);
    // The same rule as in DeleteAt: directories and read-only files are refused here, as unlink
    // does not look at the file's write bits.
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return kDosAccessDenied;
    if (unlink(p.c_str()) != 0) return Fail(path);
    return kDosOk;
  }

  std::uint16_t Open(std::string_view path, OpenMode mode,
                     DosHandle* handle) override {
    struct stat st;
    return OpenChecked(path, mode, handle, &st);
  }

  std::uint16_t OpenAppend(std::string_view path, DosHandle* handle,
                           std::int64_t* size, OpenRefusal* refusal) override {
    int fd = -1;
    if (std::uint16_t code = OpenOwnFile(path, &fd, refusal)) return code;
    struct stat st;
    // CheckOpened closes fd when it refuses the file, so nothing is left to close here, and the
    // handle and size are set only on success.
    std::uint16_t code = CheckOpened(fd, OpenMode::kAppend, path, &st);
    if (code == kDosOk) {
      *handle = fd;
      *size = st.st_size;
    }
    return code;
  }

  std::uint16_t Create(std::string_view path, CreateMode mode,
                       DosHandle* handle) override {
    std::string p = Path(path);
    if (p.empty()) return kDosFileNotFound;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == CreateMode::kNew) {
      // With O_EXCL the kernel tests and creates in one step, so an existing name is refused even
      // if it appeared a moment ago.
      flags |= O_EXCL;
    } else {
      struct stat st;
      // This has to come before the open, since O_TRUNC empties the file at once and root could
      // open a read-only one. A failed stat is passed over: the name may be new, and the open
      // reports other errors.
      if (stat(p.c_str(), &st) == 0 &&
          (S_ISDIR(st.st_mode) || IsReadOnly(st))) {
        return kDosAccessDenied;
      }
      flags |= O_TRUNC;
    }
    int fd = open(p.c_str(), flags, 0666);
    if (fd < 0) return Fail(path);
    *handle = fd;
    return kDosOk;
  }

  std::uint16_t Read(DosHandle h, void* buf, std::size_t n,
                     std::size_t* got) override {
    *got = 0;
    while (true) {
      // One successful read is enough, so fewer bytes than asked may come back; 0 means the end of
      // the file. A call interrupted by a signal before it read anything is made again.
      ssize_t r = read(h, buf, n);
      if (r >= 0) {
        *got = static_cast<std::size_t>(r);
        return kDosOk;
      }
      if (errno != EINTR) return Fail();
    }
  }

  std::uint16_t Write(DosHandle h, const void* buf, std::size_t n,
                      std::size_t* written) override {
    *written = 0;
    const char* p = static_cast<const char*>(buf);
    // write may take a part, so the loop goes on from what is done. If 4096 of 10000 bytes fit
    // before the disk is full, the result is kDosOk with 4096 written: callers must compare the
    // count, not just the code.
    while (*written < n) {
      ssize_t r = write(h, p + *written, n - *written);
      if (r < 0) {
        if (errno == EINTR) continue;
        // A full disk is a short write (possibly of nothing), not an error,
        // as DOS reports it.
        if (errno == ENOSPC || errno == EDQUOT) break;
        return Fail();
      }
      if (r == 0) break;
      *written += static_cast<std::size_t>(r);
    }
    return kDosOk;
  }

  std::uint16_t ReadAt(DosHandle h, std::int64_t offset, void* buf,
                       std::size_t n, std::size_t* got) override {
    *got = 0;
    while (true) {
      // pread leaves the handle's position alone, so it can be mixed with Read and Write without a
      // Seek back.
      ssize_t r = pread(h, buf, n, offset);
      if (r >= 0) {
        *got = static_cast<std::size_t>(r);
        return kDosOk;
      }
      if (errno != EINTR) return Fail();
    }
  }

  std::uint16_t Seek(DosHandle h, std::int64_t offset) override {
    // A position past the end is allowed; a write there leaves a hole that reads as zeros.
    if (lseek(h, offset, SEEK_SET) < 0) return Fail();
    return kDosOk;
  }

  std::uint16_t FileSize(DosHandle h, std::int64_t* size) override {
    struct stat st;
    if (fstat(h, &st) != 0) return Fail();
    *size = st.st_size;
    return kDosOk;
  }

  std::uint16_t Truncate(DosHandle h, std::int64_t size) override {
    // The file may also grow this way, the new part reading as zeros. The position is not moved,
    // even when it ends up past the new end.
    if (ftruncate(h, size) != 0) return Fail();
    return kDosOk;
  }

  std::uint16_t GetStamp(DosHandle h, std::uint32_t* stamp) override {
    struct stat st;
    if (fstat(h, &st) != 0) return Fail();
    *stamp = StampOf(st.st_mtime);
    return kDosOk;
  }

  std::uint16_t SetStamp(DosHandle h, std::uint32_t stamp) override {
    StampFields f = UnpackStamp(stamp);
    struct tm tm = {};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    // A stamp holds local time without a word on summer time; -1 lets mktime work out which
    // applies on that date.
    tm.tm_isdst = -1;
    // mktime carries fields that are out of range over instead of refusing them: month 13 of 2000
    // becomes January 2001.
    time_t t = mktime(&tm);
    // As a time, -1 is the second before 1970, earlier than DOS dates begin, so here it can be
    // read as failure.
    if (t == static_cast<time_t>(-1)) return kDosGeneralFailure;
    // The access time is set along with the write time, and the nanoseconds to 0, as a stamp has
    // none.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    if (futimens(h, times) != 0) return Fail();
    return kDosOk;
  }

  std::uint16_t GetFileTime(DosHandle h, FileTime* t) override {
    struct stat st;
    if (fstat(h, &st) != 0) return Fail();
    t->sec = st.st_mtim.tv_sec;
    t->nsec = st.st_mtim.tv_nsec;
    return kDosOk;
  }

  std::uint16_t SetFileTime(DosHandle h, FileTime t) override {
    // Unlike SetStamp this keeps the nanoseconds, so a time read with GetFileTime can be put back
    // as it was, as far as the file system can store it.
    struct timespec times[2] = {{static_cast<time_t>(t.sec), t.nsec},
                                {static_cast<time_t>(t.sec), t.nsec}};
    if (futimens(h, times) != 0) return Fail();
    return kDosOk;
  }

  std::uint16_t CopyRange(DosHandle from, DosHandle to, std::size_t n,
                          std::size_t* copied) override {
    *copied = 0;
    while (true) {
      // With null offsets both handles are used from their positions and moved on by what was
      // copied. It may be less than n, and 0 means the end of the source, so a caller has to go on
      // until it has all.
      ssize_t r = copy_file_range(from, nullptr, to, nullptr, n, 0);
      if (r >= 0) {
        *copied = static_cast<std::size_t>(r);
        return kDosOk;
      }
      if (errno != EINTR) return Fail();
    }
  }

  std::uint16_t Sync(DosHandle h) override {
    if (fsync(h) != 0) return Fail();
    return kDosOk;
  }

  // Syncs the folder that holds path, not the file: a new or renamed name is stored in the folder,
  // and only this brings it to the disk. The file's contents need Sync.
  std::uint16_t SyncEntry(std::string_view path) override {
    std::string_view part = SplitFileSpec(path).dir;
    std::string dir(part.empty() ? std::string_view(".") : part);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno, dir, PathKind::kDirectory);
    int r = fsync(fd);
    // Saved before the close, which may change errno.
    int err = errno;
    close(fd);
    // Some file systems cannot sync a directory and answer EINVAL; that counts as done.
    if (r != 0 && err != EINVAL) return DosErrorFromErrno(err);
    return kDosOk;
  }

  std::uint16_t Close(DosHandle h) override {
    // Linux frees the descriptor even when close is interrupted, so EINTR counts as closed. A
    // second close could hit another file that has been given the number since.
    if (close(h) != 0 && errno != EINTR) return Fail();
    return kDosOk;
  }

  void GetDate(int* year, int* month, int* day) override {
    time_t now = time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    *year = tm.tm_year + 1900;
    *month = tm.tm_mon + 1;
    *day = tm.tm_mday;
  }

  std::uint16_t GetCurrentDir(std::string* dir) override {
    std::vector<char> buf(4096);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
      // ERANGE means the path did not fit; the buffer is doubled, 4096 to 8192 and so on, until it
      // does.
      if (errno != ERANGE) return Fail();
      buf.resize(buf.size() * 2);
    }
    *dir = buf.data();
    return kDosOk;
  }

  void GetTime(int* hour, int* minute, int* second) override {
    time_t now = time(nullptr);
    struct tm tm = {};
    localtime_r(&now, &tm);
    *hour = tm.tm_hour;
    *minute = tm.tm_min;
    *second = tm.tm_sec;
  }

 private:
  // The rename of the host's forms: 0 or an errno (EEXIST for a taken
  // name). The form is remembered for the directory the new name goes to.
  static int NoReplaceRename(int from_dir, const std::string& f, int to_dir,
                             const std::string& t) {
    // Called back only when RenameForms needs to know the folder, so usually no stat is paid for.
    // It holds references to locals, which is enough because Rename does not keep it after
    // returning.
    auto key_of = [&](DirKey* key) {
      struct stat st;
      // The folder is taken from the new name: "A/B.TXT" gives "A", "/B.TXT" gives "/", and a bare
      // "B.TXT" gives the current directory, or to_dir itself when that is an open folder.
      const std::size_t slash = t.rfind('/');
      const std::string dir = slash == std::string::npos ? std::string(".")
                              : slash == 0               ? std::string("/")
                                                         : t.substr(0, slash);
      const int r = slash == std::string::npos && to_dir != AT_FDCWD
                        ? fstat(to_dir, &st)
                        : fstatat(to_dir, dir.c_str(), &st, 0);
      if (r != 0) return errno;
      *key = {st.st_dev, st.st_ino};
      return 0;
    };
    // The forms and calls are shared by the whole process, so a form learnt through RenameAt also
    // serves Rename in the same folder.
    return HostRenameForms().Rename(HostRenameCalls(), key_of, from_dir,
                                    f.c_str(), to_dir, t.c_str());
  }

  // Open, with the file's stat as the open handle saw it in *st.
  std::uint16_t OpenChecked(std::string_view path, OpenMode mode,
                            DosHandle* handle, struct stat* st) {
    std::string p = Path(path);
    if (p.empty()) return kDosFileNotFound;
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead:
        // Opening a FIFO without a writer would block (and every signal
        // with it): the type is checked on the open handle, which
        // O_NONBLOCK keeps from waiting; O_NOCTTY keeps a terminal from
        // becoming ours.
        flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY;
        break;
      case OpenMode::kReadWrite:
        // Without O_CREAT a missing file is an error; Create is the way to make one.
        flags |= O_RDWR;
        break;
      case OpenMode::kAppend:
        // O_APPEND sends each write to the end of the file, wherever Seek has put the position.
        flags |= O_RDWR | O_APPEND;
        break;
    }
    int fd = open(p.c_str(), flags);
    if (fd < 0) return Fail(path);
    // The tests are made on the open handle rather than on the path beforehand, so they hold for
    // the very file that was opened even if the name is changed meanwhile.
    std::uint16_t code = CheckOpened(fd, mode, path, st);
    if (code == kDosOk) *handle = fd;
    return code;
  }

  // The checks on a file just opened in mode: *st its stat; closes fd
  // when it fails them.
  static std::uint16_t CheckOpened(int fd, OpenMode mode, std::string_view path,
                                   struct stat* st) {
    if (fstat(fd, st) != 0) {
      int err = errno;
      close(fd);
      return DosErrorFromErrno(err, path);
    }
    // Root passes the open of a read-only file, so the write modes test for it here. Reading asks
    // for a regular file; writing does not, so a device with the owner's write bit can be opened
    // for output.
    if (S_ISDIR(st->st_mode) || (mode != OpenMode::kRead && IsReadOnly(*st)) ||
        (mode == OpenMode::kRead && !S_ISREG(st->st_mode))) {
      close(fd);
      return kDosAccessDenied;
    }
    // No status flag left: reads of the regular file wait as usual.
    if (mode == OpenMode::kRead && fcntl(fd, F_SETFL, 0) != 0) {
      int err = errno;
      close(fd);
      return DosErrorFromErrno(err, path);
    }
    return kDosOk;
  }

  // Reads the snapshot of d and the pattern into *search: 0, 18 for an
  // empty pattern, or the code of the failed read.
  std::uint16_t Search(DosDir d, std::string_view name_pattern,
                       DirSearch* search) {
    if (name_pattern.empty()) return kDosNoMoreFiles;
    // The pattern is prepared once here and FindNext matches each name against that form.
    search->form = PatternForm(name_pattern);
    return ListNames(d, &search->names);
  }

  // The files held open for writing at the first OpenForWriting.
  std::vector<FileId> written_;
  bool written_listed_ = false;
};

}  // namespace

// The err passed in is a copy, so the stat made for ENOENT, which may change errno, does not
// disturb the result.
std::uint16_t DosErrorFromErrno(int err, std::string_view path, PathKind kind) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT: {
      if (kind == PathKind::kDirectory) return kDosPathNotFound;
      // For "A/B.TXT" the answer is file not found when A is a directory and path not found when
      // it is not. An empty path has no folder to ask about and gives file not found.
      std::string dir(SplitFileSpec(path).dir);
      return (path.empty() || IsDirectory(dir)) ? kDosFileNotFound
                                                : kDosPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    // This is how a taken name reaches the caller of Rename or Create, so it cannot be told from a
    // missing permission by the code alone.
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case EXDEV:
      return kDosNotSameDevice;
    // Errors without a DOS counterpart in this list, a full disk or EIO among them, end up here.
    default:
      return kDosGeneralFailure;
  }
}

// Looks at errno as the last failed call left it, so it must be asked straight after that failure,
// before another call can change it.
bool LastCallInterrupted() { return errno == EINTR; }

DosEnv* DosEnv::Default() {
  // One object serves the whole process, and with it the one list of written files that
  // OpenForWriting keeps.
  static PosixDosEnv env;
  return &env;
}

}  // namespace daytag
