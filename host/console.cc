#include "host/console.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <string>

#include "host/dos_env.h"

namespace daytag {
namespace {

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0) {
      if (LastCallInterrupted()) continue;
      return;  // console gone: nothing left to tell
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

int PutToStderr(int c) {
  char ch = static_cast<char>(c);
  WriteAll(STDERR_FILENO, std::string_view(&ch, 1));
  return c;
}

void WriteLineTo(int fd, std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  WriteAll(fd, line);
}

class StderrConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override {
    WriteLineTo(STDERR_FILENO, text);
  }

  void ClearScreen() override {
    if (!isatty(STDERR_FILENO)) return;
    int err = 0;
    if (setupterm(nullptr, STDERR_FILENO, &err) != OK) return;
    const char* clear = tigetstr(const_cast<char*>("clear"));
    if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) {
      tputs(clear, 1, PutToStderr);
    }
    del_curterm(cur_term);
  }
};

class StdoutConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override {
    WriteLineTo(STDOUT_FILENO, text);
  }
  void ClearScreen() override {}
};

}  // namespace

Console* Console::Default() {
  static StderrConsole console;
  return &console;
}

Console* Console::StandardOutput() {
  static StdoutConsole console;
  return &console;
}

}  // namespace daytag
