/*
 * Gives tests their scratch folders, file helpers and a way to run a program and judge what it
 * did. RunProgram is the hub: it forks, ExecChild turns the child into the program, Collect
 * gathers the output through Drain, and the exit status is taken last; RunIn, Shell and HasProgram
 * build on it. Folder paths carry a '/' at their end, so a file name can be appended directly. The
 * checks for a missing prerequisite return the reason as text, empty when the test can go ahead. A
 * call of RunProgram leaves SIGPIPE ignored in the calling process.
 */
#include "tests/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "host/posix/landlock.h"

namespace daytag::testing {
namespace {

// An absolute path, so that the check in WhyNoConfinementTrace and the command from
// ConfinementTrace mean the same program, whatever the PATH.
constexpr const char* kStrace = "/usr/bin/strace";

}  // namespace

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl =
      std::string(base && *base ? base : "/tmp") + "/daytag-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminating NUL.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = std::string(buf.data()) + "/";
}

TempDir::~TempDir() {
  // Read-only files and directories must not keep the clean-up from working.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    // A folder is handed out before the iterator descends into it, so the mode set here already
    // lets the next increment open it.
    chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

// a path and its contents, as std::ofstream writes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << contents;
}

// A file that cannot be opened reads as "", just like an empty one; use PathExists where the
// difference matters.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// the fields of a local time, in calendar order
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void SetLocalMtime(const std::string& path, int year, int month, int day,
                   int hour, int minute, int second) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time holds on that date; 0 would
  // shift summer stamps by an hour in zones that have it.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  struct timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// unlink does not remove folders, so subfolders stay. The name is appended as it is: dir must end
// in '/'.
void EmptyDir(const std::string& dir) {
  for (const std::string& name : ListDir(dir)) unlink((dir + name).c_str());
}

// Builds one line to compare before and after a rename: size, modification time, device, inode
// and, where known, birth time. It is "" when the path cannot be examined; a symbolic link is
// described itself, not its target.
std::string RenameFacts(const std::string& path) {
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
            STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return "";
  }
  auto time = [](const struct statx_timestamp& t) {
    char nsec[16];
    // Padded to nine digits so that the fraction reads correctly: 5 ns after second 1 gives
    // "1.000000005", not "1.5".
    snprintf(nsec, sizeof nsec, "%09u", t.tv_nsec);
    return std::to_string(t.tv_sec) + "." + nsec;
  };
  std::string facts =
      std::to_string(sx.stx_size) + " " + time(sx.stx_mtime) + " " +
      std::to_string(makedev(sx.stx_dev_major, sx.stx_dev_minor)) + " " +
      std::to_string(sx.stx_ino);
  // Not every file system records a birth time; the returned mask tells whether the field was
  // filled in.
  if (sx.stx_mask & STATX_BTIME) facts += " " + time(sx.stx_btime);
  return facts;
}

std::string WithoutProtectionLine(const std::string& err) {
  std::string out;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    // The newline stays part of its line, so kept lines are copied unchanged; a last line without
    // one reaches to the end of the text.
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string_view line(err.data() + at, end - at);
    if (!line.starts_with("Confined by ") &&
        !line.starts_with("Not confined: ")) {
      out.append(line);
    }
    at = end;
  }
  return out;
}

std::string WhyNoConfinementTrace() {
  if (access(kStrace, X_OK) != 0) return "strace is not installed";
  if (landlock::KernelAbi() < 1) return "this kernel offers no Landlock";
  return "";
}

// Returns the front part of a command line, to which the program and its arguments are added, as
// RunProgram does with options.prefix. The trace goes to a file, which keeps it out of the
// program's own error output.
std::vector<std::string> ConfinementTrace(const std::string& trace) {
  // A sanitizer's leak check cannot run in a traced process: it is left
  // out there, the other checks stay.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The setting is added after the caller's options, so these are kept and a detect_leaks among
  // them is overridden.
  std::string options = asan != nullptr && *asan != '\0'
                            ? std::string(asan) + ":detect_leaks=0"
                            : std::string("detect_leaks=0");
  return {kStrace,
          "-f",
          "-qq",
          "-E",
          "ASAN_OPTIONS=" + options,
          "-e",
          "trace=landlock_restrict_self",
          "-o",
          trace};
}

bool ConfinedInTrace(const std::string& trace_text) {
  for (const std::string& line : Lines(trace_text)) {
    // Only a successful call counts: a refused one ends in "= -1" with an error name and text.
    if (line.find("landlock_restrict_self(") != std::string::npos &&
        line.ends_with("= 0")) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir gives names in no fixed order; sorting lets tests compare the list directly. A folder
  // that cannot be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Does a single read, so the caller should have polled first. An interrupted or not yet ready read
// leaves the stream open; end of file or another error closes it for Collect's loop.
void Drain(int fd, std::string* into, bool* open) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    into->append(buf, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    *open = false;
  }
}

}  // namespace

namespace {

// The child's side: the pipes become its standard streams, then the
// program runs (exit 126 when cwd cannot be entered, 127 when it cannot
// run).
[[noreturn]] void ExecChild(std::vector<std::string> argv_s,
                            const ProcessOptions& options, const int in_pipe[2],
                            const int out_pipe[2], const int err_pipe[2]) {
  signal(SIGPIPE, SIG_DFL);  // the parent ignores it; exec keeps that
  dup2(in_pipe[0], 0);
  dup2(out_pipe[1], 1);
  dup2(err_pipe[1], 2);
  // The originals must go after the dup2 calls: a child still holding the write end of its own
  // input pipe would never see that input end. A descriptor is -1 where RunProgram has closed it
  // already.
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0],
                 err_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  // libfaketime shifts the file times stat() reports too; the programs
  // must see the real stamps and only a fake clock.
  if (!options.prefix.empty() && options.prefix[0] == "faketime") {
    setenv("NO_FAKE_STAT", "1", 1);
    // The preloaded library comes before the sanitizer runtime.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
  }
  // Applied after the faketime settings, so the caller's values win; a name both set and unset
  // ends up unset.
  for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
  for (const auto& k : options.unset_env) unsetenv(k.c_str());
  std::vector<char*> argv;
  argv.reserve(argv_s.size() + 1);
  // The pointers refer into argv_s, which must stay unchanged until execvp.
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Reads standard output and error until both end or the deadline passes
// (then the child is killed).
// the child's descriptors and deadline, set together by its one caller
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void Collect(pid_t pid, int out_fd, int err_fd, int timeout_seconds,
             ProcessResult* result) {
  // out_fd is -1 when the test closed the reading end; poll skips negative descriptors, and the
  // loop then waits for standard error alone.
  bool out_open = out_fd >= 0, err_open = true;
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (out_open || err_open) {
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    // The 200 ms limit brings the loop round to the deadline check even while the child is silent.
    int r = poll(fds, 2, 200);
    if (r > 0) {
      if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) {
        Drain(out_fd, &result->out, &out_open);
      }
      if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) {
        Drain(err_fd, &result->err, &err_open);
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
}

}  // namespace

ProcessResult RunProgram(const std::string& program,
                         const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) || pipe(err_pipe) || pipe(in_pipe)) {
    throw std::runtime_error("pipe");
  }
  // Closed before the fork, so neither process holds a reading end and the child's writes to
  // standard output fail with a broken pipe.
  if (options.stdout_reader_closed) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  std::vector<std::string> argv_s = options.prefix;
  argv_s.push_back(program);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0)
    ExecChild(std::move(argv_s), options, in_pipe, out_pipe, err_pipe);
  // A program that ends before reading its input must not take the test
  // down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  close(in_pipe[0]);
  // While the parent held these writing ends, Collect would never see the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!options.stdin_data.empty()) {
    ssize_t ignored =
        write(in_pipe[1], options.stdin_data.data(), options.stdin_data.size());
    (void)ignored;
  }
  // Ends the child's input, also when there was none to send. It has to come before Collect, or a
  // program that reads to the end of its input would wait until the deadline.
  close(in_pipe[1]);

  ProcessResult result;
  Collect(pid, out_pipe[0], err_pipe[0], options.timeout_seconds, &result);
  if (out_pipe[0] >= 0) close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // The shell's convention: a child killed at the deadline by SIGKILL (9) gives 137.
    result.exit_status = 128 + WTERMSIG(status);
  }
  return result;
}

long FindRecord(const std::string& image) {
  // The literal is split because "\x041" would be read as one hexadecimal escape. The marker is
  // the byte 4 and then "1.05", five bytes.
  const std::string marker(
      "\x04"
      "1.05",
      5);
  std::size_t at = image.find(marker);
  if (at == std::string::npos) return -1;
  // A second match makes the place ambiguous, so it is reported like a missing one, and
  // CopyWithRecord then writes nothing.
  if (image.find(marker, at + 1) != std::string::npos) return -1;
  return static_cast<long>(at);
}

// from then to, as cp takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool CopyWithRecord(const std::string& from, const std::string& to,
                    const std::function<void(DefaultsBlock&)>& edit) {
  std::string image = ReadFile(from);
  long at = FindRecord(image);
  if (at < 0 || image.size() < static_cast<std::size_t>(at) + 243) {
    return false;
  }
  DefaultsBlock record;
  // Copied out and back, since the record may lie at an unaligned offset. The image keeps its
  // length, and bytes outside the record are unchanged.
  std::memcpy(&record, image.data() + at, sizeof record);
  edit(record);
  std::memcpy(image.data() + at, &record, sizeof record);
  WriteFile(to, image);
  // WriteFile creates files without execute permission; the copy needs it to be run.
  return chmod(to.c_str(), 0755) == 0;
}

// the folder, then the program run in it
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
ProcessResult RunIn(const std::string& cwd, const std::string& program,
                    const std::vector<std::string>& args) {
  ProcessOptions options;
  options.cwd = cwd;
  return RunProgram(program, args, options);
}

uid_t NobodyUid() {
  const struct passwd* pw = getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : 65534;
}

std::string WhyNotAsNobody() {
  if (geteuid() != 0) return "switching to the user nobody needs root";
  if (!HasProgram("setpriv")) return "no setpriv on the PATH";
  if (getpwnam("nobody") == nullptr) return "no user nobody";
  if (getgrnam("nogroup") == nullptr) return "no group nogroup";
  return "";
}

void SkippedRows::Add(const std::string& row, const std::string& why) {
  rows_.push_back(row + " (" + why + ")");
}

std::string SkippedRows::Text() const {
  std::string text =
      std::to_string(rows_.size()) + " row(s) could not run here: ";
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (i > 0) text += "; ";
    text += rows_[i];
  }
  return text;
}

// Counts in base 26 with three letters, 676 being 26 * 26: 0 gives AAA, 27 gives ABB and 17575
// gives ZZZ, the last i that stays within the letters. Names sort in the order of i.
std::string LetterName(int i, const std::string& tail) {
  return std::string{static_cast<char>('A' + i / 676),
                     static_cast<char>('A' + i / 26 % 26),
                     static_cast<char>('A' + i % 26)} +
         tail;
}

// A newline ends a line and does not start another: "a\n\nb\n" gives "a", "" and "b", and an empty
// text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

bool IsMountPoint(const std::string& dir) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  std::string point = dir.substr(0, dir.size() - 1);  // without its '/'
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string f;
    // The mount point is the fifth field of a mountinfo line, so the empty loop leaves it in f.
    for (int i = 0; i < 5 && fields >> f; ++i) {
    }
    if (f == point) return true;
  }
  return false;
}

}  // namespace

// A process that a plain command leaves in the background holds /dev/null, not RunProgram's pipes,
// for which Collect would otherwise wait until its deadline.
int Shell(const std::string& command) {
  return RunProgram("/bin/sh", {"-c", command + " >/dev/null 2>&1"})
      .exit_status;
}

bool HasProgram(const std::string& name) {
  return Shell("command -v " + name) == 0;
}

// Looks every 20 ms for up to 20 seconds. dir must end in '/', because IsMountPoint cuts off its
// last character.
bool WaitForMount(const std::string& dir) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!IsMountPoint(dir)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace daytag::testing
