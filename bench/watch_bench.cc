// What daytag --watch costs next to a one-shot run over the same files.
//
//   watch_bench DAYTAG [DIR] [FILES] [ROUNDS]
//
// Each round, in a fresh folder under DIR (default $BENCH_DIR, $TMPDIR or
// /tmp), runs two ways of the same job, taking turns which goes first:
//
//   one-shot: a writer makes FILES packets as fast as it can (open, write,
//     close), then `daytag DIR/*.QWK` renames them; the whole is from the
//     first open to the run's end;
//   watch:    `daytag DIR/*.QWK --watch` watches the empty folder; the same
//     writer makes the same packets while it runs; the whole is from the
//     first open to the last rename. A thread of this program sees each
//     rename (inotify, IN_MOVED_FROM) and keeps its time: a file's latency
//     is from the return of its close to its rename.
//
// Every new name is unique (three characters of its own per file, stamped
// today). Each round checks that every file was renamed exactly once, then
// prints the two wholes, their ratio (watch over one-shot; the goal is at
// most 1.2), daytag's CPU time each way, and the median, 90th percentile
// and largest latency (the goal for the median is at most 50 ms). The last
// lines give the medians over the rounds and their interquartile ranges,
// and those of the ratio of daytag's CPU time (watch over one-shot; the
// goal is at most 1.2).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

char Base36(int v) {
  return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

// File i: three base-36 characters of its own, then its number.
std::string NameOf(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%c%c%05d.QWK", Base36(i / 1296 % 36),
                Base36(i / 36 % 36), Base36(i % 36), i % 100000);
  return name;
}

// The number NameOf gave, or -1.
int IndexOf(const char* name) {
  if (std::strlen(name) != 12 || std::strcmp(name + 8, ".QWK") != 0) return -1;
  int i = 0;
  for (int k = 3; k < 8; ++k) {
    if (name[k] < '0' || name[k] > '9') return -1;
    i = i * 10 + (name[k] - '0');
  }
  return i;
}

// The marker that shows the watch is on: a name no file of the job has.
constexpr const char* kMarker = "ZZZREADY.QWK";

bool MakeFile(const std::string& dir, const std::string& name) {
  std::string path = dir + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, "packet", 6) == 6;
  return close(fd) == 0 && ok;
}

// The writer: every file, as fast as it goes; closed[i] when its close
// returned.
bool WriteAll(const std::string& dir, int files,
              std::vector<Clock::time_point>* closed) {
  for (int i = 0; i < files; ++i) {
    if (!MakeFile(dir, NameOf(i))) {
      std::perror(NameOf(i).c_str());
      return false;
    }
    if (closed != nullptr) (*closed)[i] = Clock::now();
  }
  return true;
}

pid_t Spawn(const std::string& daytag, const std::vector<std::string>& args,
            const std::string& err) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(daytag.c_str()));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(daytag.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for pid; its status and its CPU time in seconds.
int Reap(pid_t pid, double* cpu) {
  int status = 0;
  struct rusage ru = {};
  wait4(pid, &status, 0, &ru);
  *cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True when dir holds exactly files renamed packets (and the marker's
// renamed form when marked): none is left under its old name.
bool AllRenamed(const std::string& dir, int files, bool marked) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  int renamed = 0;
  int old = 0;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (IndexOf(e->d_name) >= 0) {
      ++old;
    } else {
      ++renamed;
    }
  }
  closedir(d);
  return old == 0 && renamed == files + (marked ? 1 : 0);
}

void Remove(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') unlink((dir + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

struct Figures {
  double whole = 0;
  double writer = 0;  // the writer's own time
  double cpu = 0;
  double median_ms = 0;
  double p90_ms = 0;
  double max_ms = 0;
};

// Sees every rename away of a packet (and the marker) in dir.
class Observer {
 public:
  Observer(const std::string& dir, int files)
      : renamed_(static_cast<std::size_t>(files)), files_(files) {
    fd_ = inotify_init1(IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_MOVED_FROM);
    thread_ = std::thread([this] { Loop(); });
  }
  ~Observer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool marked() const { return marked_.load(); }
  int count() const { return count_.load(); }
  Clock::time_point last() const { return last_; }
  const std::vector<Clock::time_point>& renamed() const { return renamed_; }

 private:
  void Loop() {
    alignas(struct inotify_event) char buf[64 * 1024];
    while (!stop_) {
      // A look at stop_ every 50 ms: a close does not wake a read.
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      // Woken by a rename: the next ones are let come for 200 us, so that
      // daytag does not pay a wake-up of this thread for each rename. A
      // rename's time is taken when it is read: a latency is measured at
      // most that much too long.
      struct timespec gather = {0, 200000};
      nanosleep(&gather, nullptr);
      ssize_t got = read(fd_, buf, sizeof buf);
      if (got <= 0) return;
      auto now = Clock::now();
      for (ssize_t at = 0; at < got;) {
        auto* e = reinterpret_cast<struct inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        if (e->len == 0) continue;
        if (std::strcmp(e->name, kMarker) == 0) {
          marked_ = true;
          continue;
        }
        int i = IndexOf(e->name);
        if (i < 0 || i >= files_) continue;
        renamed_[static_cast<std::size_t>(i)] = now;
        last_ = now;
        count_.fetch_add(1, std::memory_order_release);
      }
    }
  }

  int fd_ = -1;
  std::vector<Clock::time_point> renamed_;
  Clock::time_point last_;
  int files_;
  std::atomic<int> count_{0};
  std::atomic<bool> marked_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool OneShot(const std::string& daytag, const std::string& dir, int files,
             Figures* f) {
  if (mkdir(dir.c_str(), 0755) != 0) return false;
  // The same observer as in the watch's round, so that both pay for its
  // events.
  Observer observer(dir, files);
  auto start = Clock::now();
  if (!WriteAll(dir, files, nullptr)) return false;
  f->writer = Seconds(Clock::now() - start);
  pid_t pid = Spawn(daytag, {dir + "/*.QWK"}, dir + ".err");
  int status = Reap(pid, &f->cpu);
  f->whole = Seconds(Clock::now() - start);
  bool ok = status == 0 && AllRenamed(dir, files, false) &&
            WaitUntil([&] { return observer.count() >= files; }, 60);
  if (!ok)
    std::fprintf(stderr, "one-shot run: status %d, see %s.err\n", status,
                 dir.c_str());
  Remove(dir);
  if (ok) unlink((dir + ".err").c_str());  // kept to be read when it failed
  return ok;
}

bool Watch(const std::string& daytag, const std::string& dir, int files,
           Figures* f) {
  if (mkdir(dir.c_str(), 0755) != 0) return false;
  std::vector<Clock::time_point> closed(static_cast<std::size_t>(files));
  bool ok = false;
  int status = -1;
  {
    Observer observer(dir, files);
    pid_t pid = Spawn(daytag, {dir + "/*.QWK", "--watch"}, dir + ".err");
    // The watch is on once the marker was renamed.
    ok = observer.ok() && MakeFile(dir, kMarker) &&
         WaitUntil([&] { return observer.marked(); }, 60);
    auto start = Clock::now();
    ok = ok && WriteAll(dir, files, &closed);
    f->writer = Seconds(Clock::now() - start);
    ok = ok && WaitUntil([&] { return observer.count() >= files; }, 300);
    kill(pid, SIGTERM);
    status = Reap(pid, &f->cpu);
    if (ok) {
      f->whole = Seconds(observer.last() - start);
      std::vector<double> ms;
      ms.reserve(closed.size());
      for (std::size_t i = 0; i < closed.size(); ++i) {
        ms.push_back(1e3 * Seconds(observer.renamed()[i] - closed[i]));
      }
      std::sort(ms.begin(), ms.end());
      f->median_ms = ms[ms.size() / 2];
      f->p90_ms = ms[ms.size() * 9 / 10];
      f->max_ms = ms.back();
    }
  }
  ok = ok && status == 0 && AllRenamed(dir, files, true);
  if (!ok)
    std::fprintf(stderr, "watch: status %d, see %s.err\n", status, dir.c_str());
  Remove(dir);
  if (ok) unlink((dir + ".err").c_str());  // kept to be read when it failed
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The interquartile range of v as "low-high" (nearest ranks).
std::string Iqr(std::vector<double> v, const char* format) {
  std::sort(v.begin(), v.end());
  char text[64];
  std::snprintf(text, sizeof text, format, v[v.size() / 4],
                v[(v.size() * 3) / 4]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: watch_bench DAYTAG [DIR] [FILES] [ROUNDS]\n");
    return 2;
  }
  const std::string daytag = argv[1];
  const char* base = argc > 2 ? argv[2] : std::getenv("BENCH_DIR");
  if (base == nullptr || *base == '\0') base = std::getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  const int files = argc > 3 ? std::atoi(argv[3]) : 10000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  std::string work = std::string(base) + "/watch-bench-XXXXXX";
  if (mkdtemp(work.data()) == nullptr || files < 1 || rounds < 1) {
    std::perror(work.c_str());
    return 2;
  }
  struct statfs fs = {};
  statfs(work.c_str(), &fs);
  std::printf("%d files, %d rounds, in %s (file system magic %lx)\n", files,
              rounds, work.c_str(), static_cast<unsigned long>(fs.f_type));
  std::printf(
      "round  one-shot s  watch s  ratio  writer s (one-shot/watch)"
      "  daytag cpu s (one-shot/watch)  latency ms: median  p90   max\n");
  std::vector<double> ratios, cpu_ratios, medians, wholes_a, wholes_b;
  for (int r = 0; r < rounds; ++r) {
    Figures a, b;
    const std::string dir = work + "/r" + std::to_string(r);
    bool ok = true;
    if (r % 2 == 0) {
      ok = OneShot(daytag, dir + "a", files, &a) &&
           Watch(daytag, dir + "b", files, &b);
    } else {
      ok = Watch(daytag, dir + "b", files, &b) &&
           OneShot(daytag, dir + "a", files, &a);
    }
    if (!ok) {
      std::fprintf(stderr, "round %d failed\n", r + 1);
      return 1;
    }
    const double ratio = b.whole / a.whole;
    std::printf(
        "%5d  %10.3f  %7.3f  %5.2f  %12.3f / %.3f  %17.3f / %.3f  %17.2f  "
        "%5.1f %5.1f\n",
        r + 1, a.whole, b.whole, ratio, a.writer, b.writer, a.cpu, b.cpu,
        b.median_ms, b.p90_ms, b.max_ms);
    ratios.push_back(ratio);
    cpu_ratios.push_back(b.cpu / a.cpu);
    medians.push_back(b.median_ms);
    wholes_a.push_back(a.whole);
    wholes_b.push_back(b.whole);
  }
  rmdir(work.c_str());
  const double ratio = Median(ratios);
  const double latency = Median(medians);
  std::printf("median %9.3f  %7.3f  %5.2f %s  median latency %.2f ms %s\n",
              Median(wholes_a), Median(wholes_b), ratio,
              ratio <= 1.2 ? "(<= 1.2)" : "(ABOVE 1.2)", latency,
              latency <= 50 ? "(<= 50)" : "(ABOVE 50)");
  std::printf("interquartile range: ratio %s, median latency %s ms\n",
              Iqr(ratios, "%.2f-%.2f").c_str(),
              Iqr(medians, "%.1f-%.1f").c_str());
  const double cpu_ratio = Median(cpu_ratios);
  std::printf(
      "daytag cpu, watch / one-shot: median %.2f %s, interquartile "
      "range %s\n",
      cpu_ratio, cpu_ratio <= 1.2 ? "(<= 1.2)" : "(ABOVE 1.2)",
      Iqr(cpu_ratios, "%.2f-%.2f").c_str());
  return 0;
}
