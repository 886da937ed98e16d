#include "host/console.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <string>

#include "host/dos_env.h"
#include "host/posix/dos_errno.h"
#include "host/posix/terminfo.h"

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

std::string* g_collected = nullptr;

int PutToString(int c) {
  g_collected->push_back(static_cast<char>(c));
  return c;
}

// The terminal's own way to erase from the cursor to the end of the line
// (after a carriage return), or "" when it has none.
std::string EraseToEnd() {
  std::string erase;
  int err = 0;
  if (setupterm(nullptr, STDERR_FILENO, &err) != OK) return erase;
  const char* el = TermString("el");
  if (el != nullptr) {
    erase.push_back('\r');
    g_collected = &erase;
    tputs(el, 1, PutToString);
    g_collected = nullptr;
  }
  del_curterm(cur_term);
  return erase;
}

std::size_t TerminalWidth() {
  struct winsize ws = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) {
    return ws.ws_col;
  }
  return 80;
}

class StderrConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override {
    std::string line = TakeStatus();
    line += text;
    line.push_back('\n');
    WriteAll(STDERR_FILENO, line);
  }

  bool IsTerminal() override {
    if (terminal_ < 0) terminal_ = isatty(STDERR_FILENO) ? 1 : 0;
    return terminal_ == 1;
  }

  void ShowStatus(std::string_view text) override {
    if (!IsTerminal()) return;
    // One column short of the width, so that the line never wraps.
    std::size_t width = TerminalWidth() - 1;
    if (text.size() > width) text = text.substr(0, width);
    std::string out = TakeStatus();
    out += text;
    WriteAll(STDERR_FILENO, out);
    shown_ = text.size();
  }

  void ClearStatus() override { WriteAll(STDERR_FILENO, TakeStatus()); }

  void ClearScreen() override {
    if (!isatty(STDERR_FILENO)) return;
    int err = 0;
    if (setupterm(nullptr, STDERR_FILENO, &err) != OK) return;
    const char* clear = TermString("clear");
    if (clear != nullptr) {
      tputs(clear, 1, PutToStderr);
    }
    del_curterm(cur_term);
  }

 private:
  // What erases the status line (nothing when none is shown); the line
  // counts as gone from then on.
  std::string TakeStatus() {
    if (shown_ == 0) return {};
    if (!erase_known_) {
      erase_ = EraseToEnd();
      erase_known_ = true;
    }
    // Without the capability, blanks over what was shown.
    std::string erase = erase_;
    if (erase.empty()) {
      erase.append(1, '\r').append(shown_, ' ').append(1, '\r');
    }
    shown_ = 0;
    return erase;
  }

  int terminal_ = -1;
  std::size_t shown_ = 0;
  bool erase_known_ = false;
  std::string erase_;
};

class StdoutConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override {
    WriteLineTo(STDOUT_FILENO, text);
  }
  void ClearScreen() override {}
};

}  // namespace

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardOutputReaderGone() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0 ||
      !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    return false;
  }
  // The writing end of a pipe without a reader polls as an error; a socket
  // whose peer is gone as hung up.
  struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

Console* Console::Default() {
  static StderrConsole console;
  return &console;
}

Console* Console::StandardOutput() {
  static StdoutConsole console;
  return &console;
}

}  // namespace daytag
