// The walk that opens a folder, or a name in a folder, so that no symbolic
// link of another user steers it: the POSIX side of DosEnv::OpenFolder and
// DosEnv::OpenAt. Only the POSIX host's files include it.
#ifndef DAYTAG_HOST_POSIX_FOLDER_WALK_H_
#define DAYTAG_HOST_POSIX_FOLDER_WALK_H_

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/dos_env.h"

namespace daytag {

// A descriptor closed when it goes out of scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() { Reset(-1); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// As many links in a row as the kernel itself follows.
inline constexpr int kMaxLinks = 40;

// The effective user, asked once: the program never changes it.
uid_t RunningUser();

// True when a link of owner uid may be followed: the running user's or
// root's.
bool MayFollow(uid_t uid);

// Reads the symbolic link name in the folder dir, from the link itself
// once its owner passed MayFollow: the check and the read look at one
// inode, whatever replaces the name. 5 with *refusal = kForeignLink for a
// link of another user, 5 when name is no link (any more).
DosCode ReadOwnLink(int dir, const std::string& name, std::string* target,
                    OpenRefusal* refusal);

// Opens the folder path relative to the folder descriptor at (AT_FDCWD:
// the current directory; "/" for an absolute path) as DosEnv::OpenFolder
// does: *fd for reading (or, where the folder may be searched but not
// read, for the calls on its names only). *refusal is kNone unless a link
// was refused.
DosCode WalkFolder(int at, std::string_view path, int* fd,
                   OpenRefusal* refusal);

// openat(dir, name, flags | O_NOFOLLOW, mode) where a symbolic link as the
// last component is followed by hand when MayFollow passes its owner (its
// folder part walked by WalkFolder from the link's folder, up to kMaxLinks
// links). A name with a folder part (dir AT_FDCWD: a whole path) has that
// part resolved by the kernel, as open does. Returns the descriptor, or -1
// with errno set: EACCES with *refusal = kForeignLink for a refused link,
// ELOOP for too many links.
int OpenNameAt(int dir, std::string_view name, int flags, mode_t mode,
               OpenRefusal* refusal);

}  // namespace daytag

#endif  // DAYTAG_HOST_POSIX_FOLDER_WALK_H_
