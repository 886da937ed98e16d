#include "host/posix/writer_list.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace daytag::posix_host {
namespace {

// The calls of one lease (open, fcntl, close): what a caller content with
// the list pays towards reading it with each lease.
constexpr std::size_t kLeaseCalls = 3;
// How long a list read for a file the lease cannot decide answers for the
// next such file.
constexpr double kFreshFor = 1.0;

bool LessId(const FileId& a, const FileId& b) {
  return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
}

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Whether the file system of the open folder fd takes no leases: the
// network and cluster file systems whose kernel drivers refuse them.
bool HasNoLeases(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x6B414653:  // AFS
      return true;
    default:
      return false;
  }
}

// The entries of the open folder fd (AT_FDCWD: the current one), read
// through a descriptor of its own.
std::size_t CountEntries(int fd) {
  const int d = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return 0;
  std::size_t entries = 0;
  alignas(struct dirent64) char buffer[32768];
  for (;;) {
    const ssize_t got = getdents64(d, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got; ++entries) {
      at += reinterpret_cast<const struct dirent64*>(buffer + at)->d_reclen;
    }
  }
  close(d);
  return entries;
}

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

}  // namespace

Lease AskLease(const std::string& path) {
  // A writer that opens the file while the lease is held breaks it, and
  // the kernel tells the holder with SIGIO, which would end this process:
  // it is ignored (the lease goes with the close below anyway).
  static const bool kSigioIgnored = [] {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    return sigaction(SIGIO, &ignore, nullptr) == 0;
  }();
  (void)kSigioIgnored;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return errno == EWOULDBLOCK ? Lease::kRefused : Lease::kCannotTell;
  }
  Lease lease = Lease::kGranted;
  // A lease granted goes with the close below.
  if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    lease = errno == EAGAIN ? Lease::kRefused : Lease::kCannotTell;
  }
  close(fd);
  return lease;
}

void WriterList::Reset() {
  CloseFolders();
  ids_.clear();
  started_ = false;
  complete_ = false;
  sees_all_ = true;
}

void WriterList::CloseFolders() {
  if (fds_ >= 0) close(fds_);
  fds_ = -1;
  if (proc_ != nullptr) closedir(proc_);
  proc_ = nullptr;
  names_.clear();
  next_ = 0;
}

bool WriterList::Advance(std::size_t budget) {
  if (complete_) return true;
  if (!started_) {
    started_ = true;
    self_ = std::to_string(getpid());
    // Processes of root are closed to any other user, and a /proc mounted
    // with hidepid does not even list them.
    sees_all_ = geteuid() == 0;
    proc_ = opendir("/proc");
    if (proc_ == nullptr) {
      sees_all_ = false;
      Finish();
      return true;
    }
  }
  std::size_t calls = 0;
  while (calls < budget) {
    if (next_ < names_.size()) {
      calls += LookAt(names_[next_++]);
    } else if (!NextProcess(&calls)) {
      Finish();
      return true;
    }
  }
  return false;
}

bool WriterList::Holds(const FileId& id) const {
  return std::binary_search(ids_.begin(), ids_.end(), id, LessId);
}

bool WriterList::NextProcess(std::size_t* calls) {
  if (fds_ >= 0) close(fds_);
  fds_ = -1;
  names_.clear();
  next_ = 0;
  while (const struct dirent* e = readdir(proc_)) {
    if (!IsPid(e->d_name) || self_ == e->d_name) continue;
    const std::string fds = std::string(e->d_name) + "/fd";
    ++*calls;
    fds_ =
        openat(dirfd(proc_), fds.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds_ < 0) {
      // Gone meanwhile, or not this user's to look at.
      if (errno == EACCES || errno == EPERM) sees_all_ = false;
      continue;
    }
    alignas(struct dirent64) char buffer[8192];
    for (;;) {
      ++*calls;
      const ssize_t got = getdents64(fds_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* f = reinterpret_cast<const struct dirent64*>(buffer + at);
        if (f->d_name[0] != '.') names_.emplace_back(f->d_name);
        at += f->d_reclen;
      }
    }
    return true;
  }
  return false;
}

std::size_t WriterList::LookAt(const std::string& name) {
  struct stat link;
  if (fstatat(fds_, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
      !(link.st_mode & S_IWUSR)) {
    return 1;  // gone, or open for reading only
  }
  struct stat st;
  if (fstatat(fds_, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
    ids_.push_back({st.st_dev, st.st_ino});
  }
  return 2;
}

void WriterList::Finish() {
  CloseFolders();
  std::sort(ids_.begin(), ids_.end(), LessId);
  complete_ = true;
  completed_at_ = Now();
}

Writers WriterCheck::Check(const std::string& path, const FileId& id,
                           bool trust_list) {
  if (trust_list && list_.complete()) {
    if (!list_.Holds(id)) {
      return list_.sees_all() ? Writers::kNone : Writers::kUnknown;
    }
    // The list may be older than the file (an inode used again): a lease
    // granted shows the writer has gone.
    return AskLease(path) == Lease::kGranted ? Writers::kNone : Writers::kSome;
  }
  switch (AskLease(path)) {
    case Lease::kRefused:
      return Writers::kSome;
    case Lease::kGranted:
      // A caller content with the list pays as much again towards reading
      // it: a long run of files goes over to the list once it is read, at
      // no more than twice what the cheaper of the two costs.
      if (trust_list && !confined_) AdvanceList(kLeaseCalls);
      return Writers::kNone;
    case Lease::kCannotTell:
      break;
  }
  if (confined_ && !list_.complete()) return Writers::kUnknown;
  const WriterList& list = ReadList(/*fresh=*/!trust_list);
  if (list.Holds(id)) return Writers::kSome;
  return list.sees_all() ? Writers::kNone : Writers::kUnknown;
}

void WriterCheck::BeforeConfinement(const std::vector<int>& folders,
                                    int files) {
  for (int fd : folders) {
    if (HasNoLeases(fd)) {
      list_.Complete();
      return;
    }
  }
  if (files == -1 || list_.complete()) return;
  const std::size_t budget = kLeaseCalls * CountEntries(files);
  if (budget < LeastListCost() || !list_.Advance(budget)) list_.Reset();
}

void WriterCheck::AdvanceList(std::size_t calls) {
  // No list is begun (a read of /proc, which lists every process) before
  // the leases have cost what the least list would.
  leased_ += calls;
  if (leased_ >= LeastListCost()) list_.Advance(calls);
}

std::size_t WriterCheck::LeastListCost() {
  if (least_list_cost_ == 0) {
    // A look at each process's descriptors: an open and two reads at the
    // least (the count is of all the machine's tasks, more than /proc may
    // show).
    struct sysinfo machine;
    least_list_cost_ =
        3 * (sysinfo(&machine) == 0 ? std::size_t{machine.procs} + 1 : 1);
  }
  return least_list_cost_;
}

const WriterList& WriterCheck::ReadList(bool fresh) {
  if (fresh && !confined_ && list_.complete() &&
      Now() - list_.completed_at() > kFreshFor) {
    list_.Reset();
  }
  list_.Complete();
  return list_;
}

}  // namespace daytag::posix_host
