// errno as the POSIX host maps it to DOS codes; no file outside host/posix
// reads errno.
#ifndef DAYTAG_HOST_POSIX_DOS_ERRNO_H_
#define DAYTAG_HOST_POSIX_DOS_ERRNO_H_

#include <string_view>

#include "host/dos_code.h"

namespace daytag {

// What the path given to a failed call names: a file, or a directory that
// the call needed (a directory being searched or synced).
enum class PathKind { kFile, kDirectory };

// The one mapping of errno to a DOS code: no such file 2, no such directory
// or a non-directory in the path 3, too many open files 4, access denied,
// read-only, busy, exists, is a directory 5, bad handle 6, other device 17,
// anything else 31. ENOENT needs the path: for a kFile path it is 3 when
// the directory part is missing (or not a directory), else 2 (also without
// a path); for a kDirectory path it is always 3.
DosCode DosErrorFromErrno(int err, std::string_view path = {},
                          PathKind kind = PathKind::kFile);

// True when the last failed system call of this thread was cut short by a
// signal and may simply be repeated.
bool LastCallInterrupted();

}  // namespace daytag

#endif  // DAYTAG_HOST_POSIX_DOS_ERRNO_H_
