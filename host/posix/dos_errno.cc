// The one mapping of errno to DOS codes, and the reason texts of codes.
#include "host/posix/dos_errno.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/file_spec.h"

namespace daytag {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// The DOS code of err, without its cause.
DosCode DosCodeOfErrno(int err, std::string_view path, PathKind kind) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT: {
      if (kind == PathKind::kDirectory) return kDosPathNotFound;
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
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case EXDEV:
      return kDosNotSameDevice;
    default:
      return kDosGeneralFailure;
  }
}

}  // namespace

DosCode DosErrorFromErrno(int err, std::string_view path, PathKind kind) {
  return DosCodeOfErrno(err, path, kind).WithCause(err);
}

std::string DosCode::Reason() const {
  if (cause_ != 0) {
    char buffer[256];
    // GNU strerror_r: the text may be a static one instead of the buffer.
    return strerror_r(cause_, buffer, sizeof(buffer));
  }
  switch (number_) {
    case 0:
      return "";
    case 2:
    case 3:
      return "No such file or directory";
    case 4:
      return "Too many open files";
    case 5:
      return "Permission denied";
    case 17:
      return "Invalid cross-device link";
    default:
      return "error " + std::to_string(number_);
  }
}

bool LastCallInterrupted() { return errno == EINTR; }

}  // namespace daytag
