// The opens of OpenGuard, so that no other user steers them to a file of
// their choice.
#ifndef DAYTAG_HOST_POSIX_GUARDED_OPEN_H_
#define DAYTAG_HOST_POSIX_GUARDED_OPEN_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos_env.h"

namespace daytag {

// Opens path for reading and appending (O_RDWR | O_APPEND). A symbolic
// link as the last component is followed only when the running user or
// root owns it, up to 40 links in a chain, each checked on the link it
// reads; as root, a file that neither root nor the owner of its folder
// owns, in a folder someone other than root may write, is not kept. Returns
// 0 with *fd open and *st its fstat, or the DOS code (5 with *refusal
// telling the reason of a refusal). *refusal is kNone unless a refusal
// happened. A log that needs no look at its folder (the user is not root,
// or root owns it) is opened by its path in one call.
// kRegular: only a regular file (else kNotRegular), and the open never
// waits (a FIFO); kRegularToRead: the same checks, and one that the user
// may write, but opened for reading only (OpenGuard::kRegular). The path
// is taken relative to the folder descriptor at (AT_FDCWD: the current
// directory).
enum class GuardedKind { kLog, kRegular, kRegularToRead };
DosCode OpenGuarded(int at, std::string_view path, int* fd, struct stat* st,
                    OpenRefusal* refusal, GuardedKind kind = GuardedKind::kLog);

// What OpenGuarded of path would give, without opening the file for
// writing: the same walk of its links, then the checks of the open (the
// file's read and write permission, a directory or read-only file refused
// with 5) and of its owner. 0 when the open would succeed.
DosCode CheckGuardedOpen(std::string_view path, OpenRefusal* refusal);

// DosEnv::CheckChange on the disk.
DosCode CheckChangeOnDisk(std::string_view path, ChangeCheck what,
                          OpenRefusal* refusal);

}  // namespace daytag

#endif  // DAYTAG_HOST_POSIX_GUARDED_OPEN_H_
