// A busy machine for the benchmarks: many processes, each holding many
// files open for writing, as a server's daemons do.
//
//   holders PROCESSES FILES DIR
//
// Makes DIR/H<process>.<file> and starts PROCESSES children, each holding
// its FILES files open for writing (O_WRONLY), idle. Prints "ready" once
// all are open, then waits until its standard input closes or it is
// signalled; the children end with it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One child: its number, how many files it holds, the pipe's end that
// tells the parent it is ready.
struct Holder {
  int number;
  int files;
  int ready;
};

// The child's life: opens its files in dir, tells the parent, and waits
// for the parent's end.
[[noreturn]] void Hold(const std::string& dir, const Holder& h) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  for (int f = 0; f < h.files; ++f) {
    const std::string path =
        dir + "/H" + std::to_string(h.number) + "." + std::to_string(f);
    if (open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644) < 0) {
      std::perror(path.c_str());
      _exit(1);
    }
  }
  const char byte = 1;
  if (write(h.ready, &byte, 1) != 1) _exit(1);
  close(h.ready);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: holders PROCESSES FILES DIR\n");
    return 2;
  }
  const int processes = std::atoi(argv[1]);
  const int files = std::atoi(argv[2]);
  const std::string dir = argv[3];
  mkdir(dir.c_str(), 0755);
  int ready[2];
  if (pipe(ready) != 0) return 1;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      Hold(dir, {p, files, ready[1]});
    }
    if (pid < 0) break;
    children.push_back(pid);
  }
  close(ready[1]);
  int open_ones = 0;
  char byte = 0;
  while (open_ones < processes) {
    const ssize_t got = read(ready[0], &byte, 1);
    if (got == 1) {
      ++open_ones;
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  std::printf(open_ones == processes ? "ready\n" : "failed\n");
  std::fflush(stdout);
  while (read(0, &byte, 1) > 0) {
  }
  for (pid_t pid : children) kill(pid, SIGTERM);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  return open_ones == processes ? 0 : 1;
}
