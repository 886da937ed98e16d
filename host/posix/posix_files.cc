// DosEnv on POSIX: the open files (posix_dos_env.cc: searches, names and
// paths).
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>

#include <cstring>

#include "host/interrupts.h"
#include "host/posix/posix_dos_env.h"

namespace daytag::posix_host {

// Asked again every 20 ms rather than waited for in the kernel: an
// interrupt ends the wait (a deferred signal restarts a blocked flock).
DosCode PosixDosEnv::Lock(DosHandle h) {
  while (flock(Fd(h), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return Fail();
    if (PendingInterrupt() != 0) return kDosGeneralFailure;
    struct timespec pause = {0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
  return kDosOk;
}

DosCode PosixDosEnv::TryLock(DosHandle h) {
  while (flock(Fd(h), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return kDosAccessDenied;
    if (errno != EINTR) return Fail();
  }
  return kDosOk;
}

DosCode PosixDosEnv::GetEntryAt(DosDir d, std::string_view name, FileInfo* info,
                                std::string* target) {
  std::string n(name);
  target->clear();
  if (n.empty()) return kDosFileNotFound;
  if (StatxAt(Fd(d), n.c_str(), AT_SYMLINK_NOFOLLOW, false, info) != 0) {
    return FailAt(d, name);
  }
  if (!IsSpecialFile(info->attr)) return kDosOk;  // no link
  struct stat st;
  if (fstatat(Fd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailAt(d, name);
  }
  if (!S_ISLNK(st.st_mode)) return kDosOk;
  std::string buf(static_cast<std::size_t>(st.st_size) + 1, '\0');
  ssize_t r = readlinkat(Fd(d), n.c_str(), buf.data(), buf.size());
  if (r < 0) return FailAt(d, name);
  // Grown since the look: another link now, not the one asked about.
  if (static_cast<std::size_t>(r) == buf.size()) return kDosAccessDenied;
  target->assign(buf.data(), static_cast<std::size_t>(r));
  return kDosOk;
}

// target, then the link's folder and name, as symlinkat takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
DosCode PosixDosEnv::MakeLinkAt(std::string_view target, DosDir d,
                                std::string_view name) {
  std::string t(target);
  std::string n(name);
  if (n.empty()) return kDosFileNotFound;
  if (symlinkat(t.c_str(), Fd(d), n.c_str()) != 0) return FailAt(d, name);
  return kDosOk;
}

DosCode PosixDosEnv::NextData(DosHandle h, std::int64_t offset,
                              std::int64_t* data, std::int64_t* end) {
  // lseek moves the position, which the copy goes on from: put it back.
  const off_t here = lseek(Fd(h), 0, SEEK_CUR);
  if (here < 0) return Fail();
  DosCode code = FindData(h, offset, data, end);
  if (lseek(Fd(h), here, SEEK_SET) < 0 && code == kDosOk) return Fail();
  return code;
}

DosCode PosixDosEnv::GetOpenFileInfo(DosHandle h, InfoWanted wanted,
                                     FileInfo* info) {
  struct stat st = {};
  if (wanted != InfoWanted::kAll) {
    if (fstat(Fd(h), &st) != 0) return Fail();
    FillInfo(st, info);
    if (wanted == InfoWanted::kStamp) info->stamp = LocalStamp(st.st_mtime);
    return kDosOk;
  }
  // Asked of the file system itself: a FUSE or network file system may
  // otherwise answer from a cache that predates the last change.
  if (StatxAt(Fd(h), "", AT_EMPTY_PATH, true, info) == 0) return kDosOk;
  if (fstat(Fd(h), &st) != 0) return Fail();
  FillInfo(st, info);
  return kDosOk;
}

DosCode PosixDosEnv::SetOpenFileInfo(DosHandle h, const FileChange& change) {
  switch (change.what) {
    case FileChange::What::kSize:
      if (ftruncate(Fd(h), change.size) != 0) return Fail();
      return kDosOk;
    case FileChange::What::kStamp:
      return SetStampOf(h, change.stamp);
    case FileChange::What::kTime: {
      const auto sec = static_cast<time_t>(change.time.sec);
      struct timespec times[2] = {{sec, change.time.nsec},
                                  {sec, change.time.nsec}};
      if (futimens(Fd(h), times) != 0) return Fail();
      return kDosOk;
    }
    case FileChange::What::kPermissions:
      break;
  }
  if (fchmod(Fd(h), ModeWithAttr(change.bits & kPermissionBits, change.attr)) ==
      0) {
    return kDosOk;
  }
  // A file system that holds no Unix permissions (FAT) refuses them all.
  if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP ||
      errno == EINVAL) {
    return kDosOk;
  }
  return Fail();
}

// The access and modification time of h set to a packed stamp, in local
// time.
DosCode PosixDosEnv::SetStampOf(DosHandle h, std::uint32_t stamp) {
  StampFields f = UnpackStamp(stamp);
  struct tm tm = {};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;
  time_t sec = mktime(&tm);
  if (sec == static_cast<time_t>(-1)) return kDosGeneralFailure;
  struct timespec times[2] = {{sec, 0}, {sec, 0}};
  if (futimens(Fd(h), times) != 0) return Fail();
  return kDosOk;
}

DosCode PosixDosEnv::Read(DosHandle h, void* buf, std::size_t n,
                          std::size_t* got) {
  *got = 0;
  while (true) {
    ssize_t r = read(Fd(h), buf, n);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return kDosOk;
    }
    if (errno != EINTR) return Fail();
  }
}

DosCode PosixDosEnv::Write(DosHandle h, const void* buf, std::size_t n,
                           std::size_t* written) {
  *written = 0;
  const char* p = static_cast<const char*>(buf);
  while (*written < n) {
    ssize_t r = write(Fd(h), p + *written, n - *written);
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

DosCode PosixDosEnv::ReadAt(DosHandle h, std::int64_t offset, void* buf,
                            std::size_t n, std::size_t* got) {
  *got = 0;
  while (true) {
    ssize_t r = pread(Fd(h), buf, n, offset);
    if (r >= 0) {
      *got = static_cast<std::size_t>(r);
      return kDosOk;
    }
    if (errno != EINTR) return Fail();
  }
}

DosCode PosixDosEnv::Seek(DosHandle h, std::int64_t offset) {
  if (lseek(Fd(h), offset, SEEK_SET) < 0) return Fail();
  return kDosOk;
}

DosCode PosixDosEnv::CopyRange(DosHandle from, DosHandle to, std::size_t n,
                               std::size_t* copied) {
  *copied = 0;
  while (true) {
    ssize_t r = copy_file_range(Fd(from), nullptr, Fd(to), nullptr, n, 0);
    if (r >= 0) {
      *copied = static_cast<std::size_t>(r);
      return kDosOk;
    }
    if (errno != EINTR) return Fail();
  }
}

DosCode PosixDosEnv::Sync(DosHandle h) {
  if (fsync(Fd(h)) != 0) return Fail();
  return kDosOk;
}

namespace {

// Where a store into a window goes on when the file under it was cut short
// (the store raises SIGBUS); none outside such a store.
thread_local sigjmp_buf* store_guard = nullptr;

void OnBusError(int sig) {
  if (store_guard != nullptr) siglongjmp(*store_guard, 1);
  // A fault of another kind: the faulting access, made again on return,
  // ends the process as it would have.
  signal(sig, SIG_DFL);
}

void CatchBusErrors() {
  static const bool caught = [] {
    struct sigaction sa = {};
    sa.sa_handler = OnBusError;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER;
    return sigaction(SIGBUS, &sa, nullptr) == 0;
  }();
  (void)caught;
}

}  // namespace

DosCode PosixDosEnv::StoreInWindow(const FileWindow& window, std::size_t at,
                                   const void* data, std::size_t n) {
  CatchBusErrors();
  sigjmp_buf guard;
  // No mask to save: SA_NODEFER leaves SIGBUS unblocked in the handler.
  if (sigsetjmp(guard, 0) != 0) {
    store_guard = nullptr;
    return kDosDiskWriteError;
  }
  store_guard = &guard;
  if (data != nullptr) {
    std::memcpy(window.data + at, data, n);
  } else {
    std::memset(window.data + at, 0, n);
  }
  store_guard = nullptr;
  return kDosOk;
}

DosCode PosixDosEnv::MapWindow(DosHandle h, std::int64_t offset, std::size_t n,
                               FileWindow* window) {
  *window = FileWindow();
  struct stat st;
  if (fstat(Fd(h), &st) != 0) return Fail();
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return kDosInvalidFunction;
  }
  // fallocate itself, never posix_fallocate: its stand-in for a file
  // system without one writes zeros over the file's own bytes' room.
  while (fallocate(Fd(h), 0, offset, static_cast<off_t>(n)) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      return kDosDiskWriteError;
    }
    return errno == EIO ? Fail() : kDosInvalidFunction;
  }
  const auto page = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
  const std::int64_t start = offset / page * page;
  const auto length = static_cast<std::size_t>(offset - start) + n;
  // MAP_POPULATE: the pages are there before the first store.
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_POPULATE, Fd(h), start);
  if (base == MAP_FAILED) return kDosInvalidFunction;
  window->base = base;
  window->length = length;
  window->data = static_cast<char*>(base) + (offset - start);
  window->size = n;
  return kDosOk;
}

void PosixDosEnv::UnmapWindow(FileWindow* window) {
  if (window->base != nullptr) munmap(window->base, window->length);
  *window = FileWindow();
}

DosCode PosixDosEnv::Close(DosHandle h) {
  if (close(Fd(h)) != 0 && errno != EINTR) return Fail();
  return kDosOk;
}

void PosixDosEnv::GetClock(DosClock* now) {
  time_t t = time(nullptr);
  if (t != clock_second_) {
    struct tm tm = {};
    localtime_r(&t, &tm);
    clock_ = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
              tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    clock_second_ = t;
  }
  *now = clock_;
}

DosCode PosixDosEnv::GetCurrentDir(std::string* dir) {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Fail();
    buf.resize(buf.size() * 2);
  }
  *dir = buf.data();
  return kDosOk;
}

}  // namespace daytag::posix_host
