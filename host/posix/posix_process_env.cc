// The POSIX ProcessEnv: /proc/self/exe, isatty, getenv, realpath, mkdir, and a
// program run by fork and exec with its output through a pipe.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "host/posix/dos_errno.h"
#include "host/process_env.h"

namespace daytag {
namespace {

// A descriptor closed at the end of its scope.
class Fd {
 public:
  // The value -1 stands for "holds nothing", which Reset checks, so a default Fd is destroyed
  // without a close.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Setting -1 after the close matters: the destructor runs Reset again, and by then the same
  // number may belong to a descriptor opened since.
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class PosixProcessEnv final : public ProcessEnv {
 public:
  DosCode ProgramPath(std::string* path) override {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return DosErrorFromErrno(errno);
    // readlink cuts a long target without an error, so a full buffer is taken as cut: 4095 bytes
    // pass, 4096 give path not found.
    if (n == 0 || static_cast<std::size_t>(n) >= buf.size()) {
      return kDosPathNotFound;
    }
    buf.resize(static_cast<std::size_t>(n));
    *path = std::move(buf);
    return kDosOk;
  }

  bool IsTerminal(StandardStream stream) override {
    return ::isatty(stream == StandardStream::kInput ? STDIN_FILENO
                                                     : STDOUT_FILENO) == 1;
  }

  std::optional<std::string> GetVariable(std::string_view name) override {
    // getenv needs a terminated string, which a view does not promise. A variable set to nothing
    // comes back as an empty string, not as nullopt.
    const char* found = std::getenv(std::string(name).c_str());
    if (found == nullptr) return std::nullopt;
    return found;
  }

  DosCode CanonicalPath(std::string_view path, std::string* real) override {
    const std::string name(path);
    // With a null buffer realpath allocates the result with malloc, so it must be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> out(
        ::realpath(name.c_str(), nullptr), &std::free);
    if (out == nullptr) return DosErrorFromErrno(errno, name);
    *real = out.get();
    return kDosOk;
  }

  DosCode MakeFolders(std::string_view path) override {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path), error);
    if (!error) return kDosOk;
    return DosErrorFromErrno(error.value(), path, PathKind::kDirectory);
  }

  bool IsRunningProgram(std::string_view path) override {
    // Linux refuses to open a program for writing while it runs, with ETXTBSY. Without O_CREAT or
    // O_TRUNC the probe leaves the file as it was; a failure for another reason counts as not
    // running.
    const int fd = ::open(std::string(path).c_str(),
                          O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      return false;
    }
    return errno == ETXTBSY;
  }

  DosCode RunProgram(const std::vector<std::string>& argv,
                     std::size_t max_output, std::string* output,
                     ProgramEnd* end) override;
};

// The return code covers the pipe, the fork and the wait. A program that cannot be started still
// gives kDosOk, with 127 in end->status from the child's _exit.
DosCode PosixProcessEnv::RunProgram(const std::vector<std::string>& argv,
                                    std::size_t max_output, std::string* output,
                                    ProgramEnd* end) {
  *end = ProgramEnd();
  int pipe_fds[2];
  // Both ends close at the exec; the copy that dup2 makes on standard output does not carry the
  // flag and stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return DosErrorFromErrno(errno);
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow from argv and are gathered before the fork, as the child must not allocate
  // memory.
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return DosErrorFromErrno(errno);
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0 ||
        ::dup2(null_fd, STDERR_FILENO) < 0 ||
        ::dup2(write_end.get(), STDOUT_FILENO) < 0) {
      ::_exit(127);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // While the parent held its own write end, the read loop below would wait forever for the end of
  // the output.
  write_end.Reset();
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past max_output the bytes are still read and dropped, otherwise the child would block on a
    // full pipe and the wait below would not end.
    if (output->size() < max_output) {
      output->append(buf, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return DosErrorFromErrno(errno);
  }
  end->exited = WIFEXITED(status);
  // A program ended by a signal gives exited false and status 0, so exited has to be looked at
  // first; exit(3) gives true and 3.
  end->status = end->exited ? WEXITSTATUS(status) : 0;
  return kDosOk;
}

}  // namespace

ProcessEnv* ProcessEnv::Default() {
  // The object is not deleted, so it can still be used while static objects are destroyed at exit.
  static PosixProcessEnv* env = new PosixProcessEnv;
  return env;
}

}  // namespace daytag
