#include "setup/package_owner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace daytag {
namespace {

// dpkg -S lists a file in a line or two; more is not its answer to us.
constexpr std::size_t kMaxOutput = 1 << 16;

// Runs argv (argv[0] looked up in PATH) with its standard output into
// *output; its exit status, or -1 when it could not be run.
int RunCollecting(const std::vector<std::string>& argv, std::string* output) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 ||
        dup2(null_fd, STDERR_FILENO) < 0 ||
        dup2(pipe_fds[1], STDOUT_FILENO) < 0) {
      _exit(127);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  char buf[4096];
  while (true) {
    ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output->size() < kMaxOutput) {
      output->append(buf, static_cast<std::size_t>(n));
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// dpkg's output and the path asked about; a swap finds no owner in every test
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string OwnerInDpkgOutput(std::string_view output, std::string_view path) {
  while (!output.empty()) {
    std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size()
                                                       : end + 1);
    if (line.starts_with("diversion by ")) continue;
    std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) continue;
    if (line.substr(colon + 2) == path)
      return std::string(line.substr(0, colon));
  }
  return {};
}

std::string OwningPackage(const std::string& path) {
  if (!path.starts_with('/')) return {};
  // Under DPKG_ROOT (an installation into another root, as dpkg --root
  // makes one) dpkg's database lists the path inside that root.
  std::string listed = path;
  const char* root = std::getenv("DPKG_ROOT");
  if (std::string_view r = root != nullptr ? root : ""; !r.empty()) {
    if (r.ends_with('/')) r.remove_suffix(1);
    if (path.size() > r.size() && path.starts_with(r) &&
        path[r.size()] == '/') {
      listed = path.substr(r.size());
    }
  }
  std::string output;
  if (RunCollecting({"dpkg", "-S", "--", listed}, &output) != 0) return {};
  return OwnerInDpkgOutput(output, listed);
}

}  // namespace daytag
