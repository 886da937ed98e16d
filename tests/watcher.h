// A program run in the background by a test (daytag --watch), and the
// wait for what a test expects of it, polled up to a generous deadline.
#ifndef DAYTAG_TESTS_WATCHER_H_
#define DAYTAG_TESTS_WATCHER_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace daytag::testing {

inline constexpr int kDeadlineMs = 20000;

inline bool WaitFor(const std::function<bool()>& ready, int ms = kDeadlineMs) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ready();
}

// daytag started in the background in dir; its standard error goes to a
// file, its standard output to a file or into a pipe the test reads.
class Watcher {
 public:
  Watcher(const std::string& dir, const std::vector<std::string>& args,
          bool stdout_to_pipe = false, const char* program = DAYTAG_BIN)
      : err_(dir + "watch.err") {
    int fds[2] = {-1, -1};
    if (stdout_to_pipe && pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(99);
      int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int out = stdout_to_pipe ? fds[1]
                               : open((dir + "watch.out").c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      dup2(out, 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program));
      for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program, argv.data());
      _exit(98);
    }
    if (stdout_to_pipe) {
      close(fds[1]);
      out_ = fds[0];
    }
  }
  ~Watcher() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  pid_t pid() const { return pid_; }
  int out() const { return out_; }
  std::string Err() const { return ReadFile(err_); }
  bool Running() {
    if (status_ >= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // The exit status once it ended (-1 when it did not within the deadline).
  int Status() {
    WaitFor([&] { return !Running(); });
    return status_;
  }

 private:
  std::string err_;
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_WATCHER_H_
