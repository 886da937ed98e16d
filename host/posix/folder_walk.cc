#include "host/posix/folder_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "host/posix/dos_errno.h"

namespace daytag {
namespace {

// One step of the walk: a folder under the last one, no link followed.
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The whole of path under dir in one call where the kernel has openat2: a
// path without links (the common case) costs one call. -1 with errno
// ELOOP when a link is on the way (or the kernel has no openat2: ENOSYS).
int OpenWithoutLinks(int dir, const std::string& path) {
#ifdef SYS_openat2
  static bool missing = false;
  if (!missing) {
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) {
      return static_cast<int>(fd);
    }
    missing = true;  // a seccomp filter or an old kernel
  }
#endif
  errno = ENOSYS;
  return -1;
}

// True when name in dir is a symbolic link.
bool IsLink(int dir, const std::string& name) {
  struct stat st;
  return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode);
}

// The code of a walk's failure: a missing component or one that is no
// folder is a missing path (3).
DosCode WalkFailure(int err) {
  return DosErrorFromErrno(err, {}, PathKind::kDirectory);
}

// The folder the walk ended in, for reading where it may be read (else as
// it was opened, for the calls on its names).
DosCode Finish(int dir, int* fd) {
  int opened = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0 && errno == EACCES) {
    opened = openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (opened < 0) return WalkFailure(errno);
  *fd = opened;
  return kDosOk;
}

// -1 with errno set for a failed step of OpenNameAt: a refusal is EACCES,
// anything else a missing name.
int FailWith(DosCode code) {
  errno = code == kDosAccessDenied ? EACCES : ENOENT;
  return -1;
}

}  // namespace

uid_t RunningUser() {
  static const uid_t user = geteuid();
  return user;
}

bool MayFollow(uid_t uid) { return uid == RunningUser() || uid == 0; }

DosCode ReadOwnLink(int dir, const std::string& name, std::string* target,
                    OpenRefusal* refusal) {
  ScopedFd link(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (link.get() < 0) return DosErrorFromErrno(errno);
  struct stat st;
  if (fstatat(link.get(), "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
    return DosErrorFromErrno(errno);
  }
  // Replaced by something else since the open saw a link: that open is
  // the one that counts, and a name that changes under the run is refused.
  if (!S_ISLNK(st.st_mode)) return kDosAccessDenied;
  if (!MayFollow(st.st_uid)) {
    *refusal = OpenRefusal::kForeignLink;
    return kDosAccessDenied;
  }
  char buf[PATH_MAX];
  ssize_t n = readlinkat(link.get(), "", buf, sizeof buf);
  if (n < 0) return DosErrorFromErrno(errno);
  if (static_cast<std::size_t>(n) == sizeof buf) return kDosPathNotFound;
  target->assign(buf, static_cast<std::size_t>(n));
  return kDosOk;
}

DosCode WalkFolder(int at, std::string_view path, int* fd,
                   OpenRefusal* refusal) {
  *refusal = OpenRefusal::kNone;
  std::string rest(path);
  ScopedFd here;  // the folder walked to so far (-1: at itself)
  auto base = [&] { return here.get() >= 0 ? here.get() : at; };
  int links = 0;
  while (true) {
    if (!rest.empty() && rest.front() == '/') {
      here.Reset(open("/", kStepFlags));
      if (here.get() < 0) return WalkFailure(errno);
      rest.erase(0, rest.find_first_not_of('/'));
    }
    if (rest.empty()) return Finish(base(), fd);
    const int whole = OpenWithoutLinks(base(), rest);
    if (whole >= 0) {
      here.Reset(whole);
      return Finish(here.get(), fd);
    }
    if (errno != ELOOP && errno != ENOSYS) return WalkFailure(errno);
    // Component by component up to the next link.
    const std::size_t slash = rest.find('/');
    std::string name = rest.substr(0, slash);
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    const int step = openat(base(), name.c_str(), kStepFlags);
    if (step >= 0) {
      here.Reset(step);
      continue;
    }
    const int err = errno;
    if ((err != ELOOP && err != ENOTDIR) || !IsLink(base(), name)) {
      return WalkFailure(err);
    }
    if (++links > kMaxLinks) return WalkFailure(ELOOP);
    std::string text;
    if (DosCode code = ReadOwnLink(base(), name, &text, refusal)) return code;
    if (text.empty()) return kDosPathNotFound;
    // The link's text is walked from the folder that holds the link.
    if (!rest.empty()) {
      text += '/';
      text += rest;
    }
    rest = std::move(text);
  }
}

int OpenNameAt(int dir, std::string_view name, int flags, mode_t mode,
               OpenRefusal* refusal) {
  *refusal = OpenRefusal::kNone;
  std::string rest(name);
  ScopedFd folder;  // the folder of a link's text (-1: dir)
  for (int links = 0;; ++links) {
    const int from = folder.get() >= 0 ? folder.get() : dir;
    const int fd = openat(from, rest.c_str(), flags | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != ELOOP) return fd;
    // The last component is a link: its folder, then its text from there.
    const std::size_t slash = rest.rfind('/');
    ScopedFd holder;
    if (slash != std::string::npos) {
      const std::string part = rest.substr(0, slash + 1);
      // The folder part of the name as given goes through the kernel; that
      // of a link's text through the walk.
      int opened = -1;
      if (links == 0) {
        opened = openat(from, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      } else if (DosCode code = WalkFolder(from, part, &opened, refusal)) {
        return FailWith(code);
      }
      if (opened < 0) return -1;
      holder.Reset(opened);
    }
    const int link_dir = holder.get() >= 0 ? holder.get() : from;
    const std::string last =
        slash == std::string::npos ? rest : rest.substr(slash + 1);
    if (links == kMaxLinks || !IsLink(link_dir, last)) {
      errno = ELOOP;
      return -1;
    }
    std::string text;
    if (DosCode code = ReadOwnLink(link_dir, last, &text, refusal)) {
      return FailWith(code);
    }
    if (text.empty()) return FailWith(kDosPathNotFound);
    rest = std::move(text);
    if (holder.get() >= 0) folder.Reset(holder.Release());
  }
}

}  // namespace daytag
