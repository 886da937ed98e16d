#include "host/posix/guarded_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include "host/posix/dos_errno.h"
#include "host/posix/folder_walk.h"

namespace daytag {
namespace {

// A log opens for reading and appending; a symbolic link as its last
// component is followed only after its owner's check.
constexpr int kLogFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

// The code of errno; a missing folder on the way is a missing path (3),
// a missing last name a missing file (2).
DosCode Fail() { return DosErrorFromErrno(errno); }

// True when a user other than root may write the folder d.
bool OthersMayWrite(const struct stat& d) {
  return (d.st_uid != 0 && (d.st_mode & S_IWUSR) != 0) ||
         (d.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The rule of fs.protected_regular, for root: a file of another user than
// root, in a folder others may write, only when it is the folder owner's.
// f: the open file's stat; the folder d is asked only when it decides.
DosCode CheckOwner(const struct stat& f, int dir, OpenRefusal* refusal) {
  if (RunningUser() != 0 || f.st_uid == 0) return kDosOk;
  struct stat d;
  if (fstat(dir, &d) != 0) return Fail();
  if (!OthersMayWrite(d) || f.st_uid == d.st_uid) return kDosOk;
  *refusal = OpenRefusal::kForeignOwner;
  return kDosAccessDenied;
}

// A journal is kept only when it is a regular file; what is kept then
// waits on reads and writes as usual (the open itself never waited: a FIFO
// without a peer).
DosCode CheckRegular(int fd, const struct stat& st, bool probe,
                     OpenRefusal* refusal) {
  if (!S_ISREG(st.st_mode)) {
    *refusal = OpenRefusal::kNotRegular;
    return kDosAccessDenied;
  }
  if (!probe && fcntl(fd, F_SETFL, O_APPEND) != 0) return Fail();
  return kDosOk;
}

// The probe of the last component: the file's own checks without an
// open for writing, and its stat in *st. ELOOP (in errno) when it is a
// symbolic link.
int ProbeAt(int dir, const std::string& name, struct stat* st) {
  int fd = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  ScopedFd file(fd);
  if (fstat(file.get(), st) != 0) return -1;
  if (S_ISLNK(st->st_mode)) {
    errno = ELOOP;
    return -1;
  }
  // The open refuses a folder, and a file whose owner may not write it,
  // even for root.
  if (S_ISDIR(st->st_mode) || !(st->st_mode & S_IWUSR)) {
    errno = EACCES;
    return -1;
  }
  if (faccessat(dir, name.c_str(), R_OK | W_OK, AT_EACCESS) != 0) return -1;
  return file.Release();
}

// The open of a log by its path as it stands, when the walk below would
// keep what it opens without a look at the folder: a user other than root,
// or a file of root's. False (nothing open) for everything else, which the
// walk then decides: a link, a refusal, an error and its code.
bool OpenLogDirectly(int at, const std::string& path, int* fd,
                     struct stat* st) {
  ScopedFd file(openat(at, path.c_str(), kLogFlags));
  if (file.get() < 0 || fstat(file.get(), st) != 0) return false;
  if (RunningUser() == 0 && st->st_uid != 0) return false;
  *fd = file.Release();
  return true;
}

// The folder part of a path under from into *dir: of the path as given
// (given) the kernel's to resolve, as open does; that of a link's text
// walked past others' links.
DosCode OpenFolderPart(int from, const std::string& part, bool given,
                       ScopedFd* dir, OpenRefusal* refusal) {
  if (given) {
    dir->Reset(openat(from, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir->get() >= 0) return kDosOk;
    return errno == ENOENT ? kDosPathNotFound : Fail();
  }
  int opened = -1;
  if (DosCode code = WalkFolder(from, part, &opened, refusal)) return code;
  dir->Reset(opened);
  return kDosOk;
}

// OpenGuarded, or with probe only its checks (*fd and *st stay untouched).
DosCode WalkGuarded(int at, std::string_view path, bool probe, GuardedKind kind,
                    int* fd, struct stat* st, OpenRefusal* refusal) {
  *refusal = OpenRefusal::kNone;
  std::string rest(path);
  if (rest.empty()) return kDosFileNotFound;
  if (!probe && kind == GuardedKind::kLog &&
      OpenLogDirectly(at, rest, fd, st)) {
    return kDosOk;
  }
  // The folder a relative path (or link target) starts from: at, then the
  // folder that held the link.
  ScopedFd base;
  for (int links = 0;; ++links) {
    std::size_t slash = rest.rfind('/');
    std::string dir_part =
        slash == std::string::npos ? "." : rest.substr(0, slash + 1);
    std::string name =
        slash == std::string::npos ? rest : rest.substr(slash + 1);
    int from = base.get() < 0 ? at : base.get();
    ScopedFd dir;
    if (DosCode code =
            OpenFolderPart(from, dir_part, links == 0, &dir, refusal)) {
      return code;
    }
    // A path that ends in a slash names a folder, which never opens as a
    // file.
    if (name.empty()) return kDosAccessDenied;
    // A journal's open never waits (a FIFO); a log opens as it always did.
    // A preview reads, but is refused what the open for writing would be.
    const bool preview = kind == GuardedKind::kRegularToRead;
    const int flags =
        (preview ? (kLogFlags & ~(O_RDWR | O_APPEND)) | O_RDONLY : kLogFlags) |
        (kind == GuardedKind::kLog ? 0 : O_NONBLOCK | O_NOCTTY);
    struct stat f;
    int opened = probe ? ProbeAt(dir.get(), name, &f)
                       : openat(dir.get(), name.c_str(), flags);
    if (opened >= 0 && preview &&
        faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS) != 0) {
      const int err = errno;
      close(opened);
      errno = err;
      opened = -1;
    }
    // A directory never opens for writing, a socket never opens: neither
    // is a regular file.
    if (opened < 0 && kind != GuardedKind::kLog &&
        (errno == EISDIR || errno == ENXIO)) {
      *refusal = OpenRefusal::kNotRegular;
      return kDosAccessDenied;
    }
    if (opened >= 0) {
      ScopedFd file(opened);
      if (!probe && fstat(file.get(), &f) != 0) return Fail();
      DosCode code = kind == GuardedKind::kLog
                         ? kDosOk
                         : CheckRegular(file.get(), f, probe, refusal);
      if (code == kDosOk) code = CheckOwner(f, dir.get(), refusal);
      if (code != kDosOk) return code;
      if (!probe) {
        *fd = file.Release();
        *st = f;
      }
      return kDosOk;
    }
    if (errno != ELOOP) return Fail();
    if (links == kMaxLinks) return kDosGeneralFailure;
    if (DosCode code = ReadOwnLink(dir.get(), name, &rest, refusal)) {
      return code;
    }
    if (rest.empty()) return kDosFileNotFound;
    base.Reset(dir.Release());
  }
}

}  // namespace

DosCode OpenGuarded(int at, std::string_view path, int* fd, struct stat* st,
                    OpenRefusal* refusal, GuardedKind kind) {
  return WalkGuarded(at, path, false, kind, fd, st, refusal);
}

DosCode CheckGuardedOpen(std::string_view path, OpenRefusal* refusal) {
  int unused = -1;
  struct stat st;
  return WalkGuarded(AT_FDCWD, path, true, GuardedKind::kLog, &unused, &st,
                     refusal);
}

}  // namespace daytag

namespace daytag {

DosCode CheckChangeOnDisk(std::string_view path, ChangeCheck what,
                          OpenRefusal* refusal) {
  *refusal = OpenRefusal::kNone;
  if (what == ChangeCheck::kAppend) return CheckGuardedOpen(path, refusal);
  std::string file(path);
  if (file.empty()) return kDosFileNotFound;
  struct stat st;
  if (what == ChangeCheck::kWrite) {
    if (lstat(file.c_str(), &st) != 0) return Fail();
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) {
      return kDosAccessDenied;
    }
    return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 ? kDosOk
                                                                    : Fail();
  }
  std::size_t slash = file.rfind('/');
  std::string dir =
      slash == std::string::npos ? "." : file.substr(0, slash + 1);
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? kDosPathNotFound : Fail();
  }
  // In a sticky folder only the owner of a name, the folder's owner and
  // root may rename or delete it (root and the name's owner are told
  // first: they need no look at the folder).
  struct stat d;
  const uid_t user = RunningUser();
  if (user != 0 && lstat(file.c_str(), &st) == 0 && st.st_uid != user &&
      stat(dir.c_str(), &d) == 0 && (d.st_mode & S_ISVTX) && d.st_uid != user) {
    return kDosAccessDenied;
  }
  return kDosOk;
}

}  // namespace daytag
