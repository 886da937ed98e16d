// DosEnv on POSIX: the open files (posix_dos_env.cc: searches, names and
// paths).
#include <sys/file.h>

#include "host/interrupts.h"
#include "host/posix_dos_env.h"

namespace daytag::posix_host {

// Opens the journal with OpenOwnFile, then has CheckOpened look at the open descriptor. The size
// comes from the stat that check filled in, and *handle and *size are written only when both steps
// return kDosOk.
std::uint16_t PosixDosEnv::OpenJournal(std::string_view path, bool strict,
                                       DosHandle* handle, std::int64_t* size,
                                       OpenRefusal* refusal) {
  int fd = -1;
  const OwnFileKind kind =
      strict ? OwnFileKind::kUndoJournal : OwnFileKind::kJournal;
  if (std::uint16_t code = OpenOwnFile(path, &fd, refusal, kind)) return code;
  struct stat st;
  std::uint16_t code = CheckOpened(fd, OpenMode::kAppend, path, &st);
  if (code == kDosOk) {
    *handle = fd;
    *size = st.st_size;
  }
  return code;
}

// Asked again every 20 ms rather than waited for in the kernel: an
// interrupt ends the wait (a deferred signal restarts a blocked flock).
std::uint16_t PosixDosEnv::Lock(DosHandle h) {
  // A flock belongs to the open file description, so a second open of the same file conflicts even
  // within one process. A free lock is taken on the first try without a look at pending
  // interrupts.
  while (flock(h, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return Fail();
    if (PendingInterrupt() != 0) return kDosGeneralFailure;
    struct timespec pause = {0, 20'000'000};
    // A signal may cut the sleep short; that needs no handling, as the loop simply tries the lock
    // again and then looks for an interrupt.
    nanosleep(&pause, nullptr);
  }
  return kDosOk;
}

std::uint16_t PosixDosEnv::GetEntry(std::string_view path, FileInfo* info,
                                    std::string* target) {
  std::string p(path);
  struct stat st;
  // Cleared before the first return, so a non-empty target is only ever seen for a link that was
  // read in full.
  target->clear();
  if (p.empty()) return kDosFileNotFound;
  if (lstat(p.c_str(), &st) != 0) return Fail(path);
  FillInfo(st, info);
  if (!S_ISLNK(st.st_mode)) return kDosOk;
  // readlink neither ends the text with a NUL nor reports that it cut it off. The spare byte shows
  // this: for a 9-byte target the buffer holds 10, so n = 9 is the whole text and n = 10 means
  // there may be more.
  std::string buf(static_cast<std::size_t>(st.st_size) + 1, '\0');
  ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
  if (n < 0) return Fail(path);
  // Grown since the lstat: another link now, not the one asked about.
  if (static_cast<std::size_t>(n) == buf.size()) return kDosAccessDenied;
  target->assign(buf.data(), static_cast<std::size_t>(n));
  return kDosOk;
}

std::uint16_t PosixDosEnv::MakeLink(std::string_view target,
                                    std::string_view path) {
  std::string t(target);
  std::string p(path);
  if (p.empty()) return kDosFileNotFound;
  // The target is stored as text and need not exist. An entry already at path makes the call fail;
  // it is not replaced.
  if (symlink(t.c_str(), p.c_str()) != 0) return Fail(path);
  return kDosOk;
}

std::uint16_t PosixDosEnv::GetHandleId(DosHandle h, FileId* id) {
  struct stat st;
  if (fstat(h, &st) != 0) return Fail();
  // An inode number is unique only within its file system, so the two fields identify a file only
  // as a pair.
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  return kDosOk;
}

std::uint16_t PosixDosEnv::NextData(DosHandle h, std::int64_t offset,
                                    std::int64_t* data, std::int64_t* end) {
  // lseek moves the position, which the copy goes on from: put it back.
  const off_t here = lseek(h, 0, SEEK_CUR);
  if (here < 0) return Fail();
  std::uint16_t code = FindData(h, offset, data, end);
  // The position is put back even when FindData failed, and that earlier error is the one
  // returned.
  if (lseek(h, here, SEEK_SET) < 0 && code == kDosOk) return Fail();
  return code;
}

std::uint16_t PosixDosEnv::GetHandleInfo(DosHandle h, FileInfo* info) {
  // Asked of the file system itself: a FUSE or network file system may
  // otherwise answer from a cache that predates the last change.
  struct statx sx;
  // Zeroed because the statx branch fills only some fields; the others must not hold garbage when
  // FillInfo gets the struct.
  struct stat st = {};
  // The empty path with AT_EMPTY_PATH asks about h itself. Any statx failure falls back to fstat.
  if (statx(h, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS,
            &sx) == 0) {
    st.st_mode = sx.stx_mode;
    st.st_size = static_cast<off_t>(sx.stx_size);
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

std::uint16_t PosixDosEnv::SetPermissions(DosHandle h, std::uint16_t bits,
                                          std::uint8_t attr) {
  if (fchmod(h, ModeWithAttr(bits & kPermissionBits, attr)) == 0) {
    return kDosOk;
  }
  // A file system that holds no Unix permissions (FAT) refuses them all.
  if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP ||
      errno == EINVAL) {
    // To the caller this looks the same as a mode that was set, so kDosOk does not prove that the
    // permissions changed.
    return kDosOk;
  }
  return Fail();
}

std::uint16_t PosixDosEnv::Read(DosHandle h, void* buf, std::size_t n,
                                std::size_t* got) {
  *got = 0;
  while (true) {
    // One successful read is enough, so *got may be less than n; for a nonzero n, 0 means end of
    // file. EINTR comes only before any byte was moved, so the retry loses nothing.
    ssize_t r = read(h, buf, n);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return kDosOk;
    }
    if (errno != EINTR) return Fail();
  }
}

std::uint16_t PosixDosEnv::Write(DosHandle h, const void* buf, std::size_t n,
                                 std::size_t* written) {
  *written = 0;
  const char* p = static_cast<const char*>(buf);
  // Goes on after partial writes: with n = 10000 and 4096 taken, the next call starts at p + 4096
  // with 5904 left. Since a full disk also gives kDosOk, callers must compare *written with n.
  while (*written < n) {
    ssize_t r = write(h, p + *written, n - *written);
    if (r < 0) {
      if (errno == EINTR) continue;
      // A full disk is a short write (possibly of nothing), not an error,
      // as DOS reports it.
      if (errno == ENOSPC || errno == EDQUOT) break;
      return Fail();
    }
    // Without this, a write that keeps taking nothing would loop forever.
    if (r == 0) break;
    *written += static_cast<std::size_t>(r);
  }
  return kDosOk;
}

std::uint16_t PosixDosEnv::ReadAt(DosHandle h, std::int64_t offset, void* buf,
                                  std::size_t n, std::size_t* got) {
  *got = 0;
  while (true) {
    // pread leaves the handle's position alone, so this can be mixed with Read and Write without a
    // Seek back.
    ssize_t r = pread(h, buf, n, offset);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return kDosOk;
    }
    if (errno != EINTR) return Fail();
  }
}

std::uint16_t PosixDosEnv::Seek(DosHandle h, std::int64_t offset) {
  if (lseek(h, offset, SEEK_SET) < 0) return Fail();
  return kDosOk;
}

std::uint16_t PosixDosEnv::FileSize(DosHandle h, std::int64_t* size) {
  struct stat st;
  if (fstat(h, &st) != 0) return Fail();
  *size = st.st_size;
  return kDosOk;
}

std::uint16_t PosixDosEnv::Truncate(DosHandle h, std::int64_t size) {
  // Also lengthens a file, the new part reading as zeros. The handle's position does not move.
  if (ftruncate(h, size) != 0) return Fail();
  return kDosOk;
}

std::uint16_t PosixDosEnv::GetStamp(DosHandle h, std::uint32_t* stamp) {
  struct stat st;
  if (fstat(h, &st) != 0) return Fail();
  *stamp = LocalStamp(st.st_mtime);
  return kDosOk;
}

std::uint16_t PosixDosEnv::SetStamp(DosHandle h, std::uint32_t stamp) {
  StampFields f = UnpackStamp(stamp);
  struct tm tm = {};
  // struct tm counts years from 1900 and months from 0: March 1995 becomes 95 and 2. mktime
  // carries over a day past the month's end instead of failing, so 31 February 2023 becomes 3
  // March.
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  // Lets mktime decide from the time zone's rules whether daylight saving applied at that local
  // time.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return kDosGeneralFailure;
  struct timespec times[2] = {{t, 0}, {t, 0}};
  if (futimens(h, times) != 0) return Fail();
  return kDosOk;
}

std::uint16_t PosixDosEnv::GetFileTime(DosHandle h, FileTime* t) {
  struct stat st;
  if (fstat(h, &st) != 0) return Fail();
  t->sec = st.st_mtim.tv_sec;
  t->nsec = st.st_mtim.tv_nsec;
  return kDosOk;
}

std::uint16_t PosixDosEnv::SetFileTime(DosHandle h, FileTime t) {
  // futimens takes the access time first, then the modification time; both are set to t.
  struct timespec times[2] = {{static_cast<time_t>(t.sec), t.nsec},
                              {static_cast<time_t>(t.sec), t.nsec}};
  if (futimens(h, times) != 0) return Fail();
  return kDosOk;
}

std::uint16_t PosixDosEnv::CopyRange(DosHandle from, DosHandle to,
                                     std::size_t n, std::size_t* copied) {
  *copied = 0;
  while (true) {
    // Null offsets make the kernel use and advance the positions of both handles, so successive
    // calls continue where the last ended. *copied may be less than n, and 0 for a nonzero n means
    // the source is at its end.
    ssize_t r = copy_file_range(from, nullptr, to, nullptr, n, 0);
    if (r >= 0) {
      *copied = static_cast<std::size_t>(r);
      return kDosOk;
    }
    if (errno != EINTR) return Fail();
  }
}

std::uint16_t PosixDosEnv::Sync(DosHandle h) {
  if (fsync(h) != 0) return Fail();
  return kDosOk;
}

std::uint16_t PosixDosEnv::Close(DosHandle h) {
  // Linux has released the descriptor even when close reports EINTR. A retry could close an
  // unrelated file that was given the same number meanwhile.
  if (close(h) != 0 && errno != EINTR) return Fail();
  return kDosOk;
}

void PosixDosEnv::GetDate(int* year, int* month, int* day) {
  time_t now = time(nullptr);
  struct tm tm = {};
  localtime_r(&now, &tm);
  *year = tm.tm_year + 1900;
  *month = tm.tm_mon + 1;
  *day = tm.tm_mday;
}

std::uint16_t PosixDosEnv::GetCurrentDir(std::string* dir) {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means only that the path did not fit, so the buffer doubles, 4096 to 8192 and so on;
    // other errors end the loop.
    if (errno != ERANGE) return Fail();
    buf.resize(buf.size() * 2);
  }
  *dir = buf.data();
  return kDosOk;
}

void PosixDosEnv::GetTime(int* hour, int* minute, int* second) {
  // Reads the clock anew, separately from GetDate, so the two results can fall on either side of
  // midnight.
  time_t now = time(nullptr);
  struct tm tm = {};
  localtime_r(&now, &tm);
  *hour = tm.tm_hour;
  *minute = tm.tm_min;
  *second = tm.tm_sec;
}

}  // namespace daytag::posix_host
