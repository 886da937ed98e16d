// The POSIX host's watch of a folder: inotify.
#include "host/folder_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/dos_env.h"
#include "host/interrupts.h"
#include "host/posix/dos_errno.h"
#include "host/posix/posix_dos_env.h"

namespace daytag {
namespace {

// What the watch asks the kernel for. A hard link made with ln and a
// symbolic link only give IN_CREATE; a file written in place gives
// IN_CLOSE_WRITE; the opens and closes tell whether a file made here is
// still open; the departures keep the run's picture of the folder.
constexpr std::uint32_t kWatchMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MOVED_FROM | IN_DELETE |
    IN_OPEN | IN_CLOSE_NOWRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The folder's parent tells at once when the folder's name is removed or
// taken: the folder's own deletion is reported only once no process holds
// it open any more, and the run holds it open.
constexpr std::uint32_t kParentMask =
    IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// How long at most the events of a burst are let gather, in steps of a
// millisecond while more keep coming.
constexpr long kGatherStepNs = 1000000;
constexpr int kGatherSteps = 10;

// One read takes this many bytes of events (a few thousand events).
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
// The most one event can take (its header and the longest name).
constexpr std::size_t kRoomForOne = sizeof(struct inotify_event) + NAME_MAX + 1;

bool Classify(std::uint32_t mask, FolderEvent::Kind* kind) {
  using Kind = FolderEvent::Kind;
  if (mask & IN_Q_OVERFLOW) {
    *kind = Kind::kOverflow;
  } else if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
    *kind = Kind::kFolderGone;
  } else if (mask & IN_CLOSE_WRITE) {
    *kind = Kind::kWritten;
  } else if (mask & IN_MOVED_TO) {
    *kind = Kind::kMovedIn;
  } else if (mask & IN_CREATE) {
    *kind = Kind::kCreated;
  } else if (mask & IN_MOVED_FROM) {
    *kind = Kind::kMovedOut;
  } else if (mask & IN_DELETE) {
    *kind = Kind::kDeleted;
  } else if (mask & IN_OPEN) {
    *kind = Kind::kOpened;
  } else if (mask & IN_CLOSE_NOWRITE) {
    *kind = Kind::kClosed;
  } else {
    return false;
  }
  return true;
}

class InotifyEvents final : public FolderEvents {
 public:
  // two descriptors kept side by side, set by the one factory
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  InotifyEvents(int fd, int parent, std::string base)
      : fd_(fd), parent_(parent), base_(std::move(base)), buffer_(new Buffer) {}
  ~InotifyEvents() override { close(fd_); }
  InotifyEvents(const InotifyEvents&) = delete;
  InotifyEvents& operator=(const InotifyEvents&) = delete;

  DosCode Read(int timeout_ms, std::vector<FolderEvent>* events) override {
    if (timeout_ms != 0 && !Wait(timeout_ms)) return kDosOk;
    for (;;) {
      ssize_t got = read(fd_, buffer_->bytes, sizeof buffer_->bytes);
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return kDosOk;
        return DosErrorFromErrno(errno);
      }
      Parse(static_cast<std::size_t>(got), events);
      // A read that left room for more took all there was: asking again
      // would only hear that nothing is left.
      if (static_cast<std::size_t>(got) + kRoomForOne <=
          sizeof buffer_->bytes) {
        return kDosOk;
      }
    }
  }

 private:
  struct Buffer {
    alignas(struct inotify_event) char bytes[kBufferSize];
  };

  // Blocks until the queue holds events (true) or an interrupt signal is
  // pending or the time is up (false). The signals stay blocked between the
  // look at the pending flag and the wait, which unblocks them atomically:
  // one that comes in between wakes the wait instead of being slept
  // through.
  bool Wait(int timeout_ms) const {
    sigset_t interrupts;
    sigset_t before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    sigprocmask(SIG_BLOCK, &interrupts, &before);
    int ready = 0;
    if (PendingInterrupt() == 0) {
      struct pollfd p = {fd_, POLLIN, 0};
      struct timespec limit = {timeout_ms / 1000,
                               static_cast<long>(timeout_ms % 1000) * 1000000};
      ready = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, &before);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (ready <= 0) return false;
    // Woken by the first event of a burst: the rest of it is let come
    // before the queue is read, a millisecond at a time while more come.
    // Each event that finds this process waiting wakes it, and on a busy
    // folder every wake-up costs the writers more than the event itself.
    int bytes_before = -1;
    for (int step = 0; step < kGatherSteps; ++step) {
      int bytes = 0;
      if (ioctl(fd_, FIONREAD, &bytes) != 0 || bytes == bytes_before) break;
      bytes_before = bytes;
      struct timespec pause = {0, kGatherStepNs};
      if (nanosleep(&pause, nullptr) != 0) break;  // a signal
    }
    return true;
  }

  void Parse(std::size_t size, std::vector<FolderEvent>* events) const {
    for (std::size_t at = 0; at + sizeof(struct inotify_event) <= size;) {
      const auto* e =
          reinterpret_cast<const struct inotify_event*>(buffer_->bytes + at);
      at += sizeof(struct inotify_event) + e->len;
      if (e->wd == parent_ && e->wd >= 0 && !(e->mask & IN_IGNORED)) {
        // Only the folder's own name counts, and only as its end.
        if (e->len > 0 &&
            base_ == std::string_view(e->name, strnlen(e->name, e->len))) {
          events->push_back({FolderEvent::Kind::kFolderGone, {}});
        }
        continue;
      }
      FolderEvent event;
      if (!Classify(e->mask, &event.kind)) continue;
      event.cookie = e->cookie;
      event.directory = (e->mask & IN_ISDIR) != 0;
      if (e->len > 0)
        event.name = std::string(e->name, strnlen(e->name, e->len));
      const bool self = event.kind == FolderEvent::Kind::kOverflow ||
                        event.kind == FolderEvent::Kind::kFolderGone;
      if (!self && event.name.empty()) continue;
      events->push_back(std::move(event));
    }
  }

  int fd_;
  int parent_;        // the parent's watch, -1 when it has none
  std::string base_;  // the folder's name in its parent
  std::unique_ptr<Buffer> buffer_;
};

}  // namespace

DosCode posix_host::PosixDosEnv::WatchFolder(
    std::string_view dir, std::unique_ptr<FolderEvents>* events) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno);
  std::string path = dir.empty() ? std::string(".") : std::string(dir);
  if (inotify_add_watch(fd, path.c_str(), kWatchMask) < 0) {
    int err = errno;
    close(fd);
    return DosErrorFromErrno(err, path, PathKind::kDirectory);
  }
  // The parent is watched where it can be (not for "/", and not where it
  // may not be read); the folder's own events still end the watch.
  int parent = -1;
  std::string base;
  if (char* real = realpath(path.c_str(), nullptr)) {
    std::string full(real);
    free(real);
    std::size_t slash = full.rfind('/');
    if (slash != std::string::npos && slash + 1 < full.size()) {
      base = full.substr(slash + 1);
      std::string above = slash == 0 ? std::string("/") : full.substr(0, slash);
      parent = inotify_add_watch(fd, above.c_str(), kParentMask);
    }
  }
  *events = std::make_unique<InotifyEvents>(fd, parent, std::move(base));
  return kDosOk;
}

}  // namespace daytag
