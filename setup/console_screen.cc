#include "setup/console_screen.h"

#include <term.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace daytag {
namespace {

// The Linux console's bell: 700 Hz for 100 ms while the form is up, and
// back to the console's defaults when it ends.
constexpr char kTuneLinuxBell[] = "\033[10;700]\033[11;100]";
constexpr char kResetLinuxBell[] = "\033[10]\033[11]";

// Key codes handed to define_key for sequences that the terminal
// description does not name; far above the codes curses uses itself.
constexpr int kFirstPrivateKey = 0x6000;

constexpr ElementColors kSetupColors[kElementCount] = {
    {COLOR_CYAN, COLOR_BLACK, A_NORMAL, A_NORMAL},   // frame
    {COLOR_YELLOW, COLOR_BLACK, A_BOLD, A_BOLD},     // title, footer
    {COLOR_WHITE, COLOR_BLACK, A_NORMAL, A_NORMAL},  // texts
    {COLOR_BLACK, COLOR_CYAN, A_NORMAL, A_REVERSE},  // fields
    {COLOR_WHITE, COLOR_BLUE, A_BOLD, A_BOLD},       // help line
};

SCREEN* g_screen = nullptr;
bool g_colors = false;
bool g_linux_console = false;
int g_next_private_key = kFirstPrivateKey;

bool IsLinuxConsole() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

}  // namespace

const ElementColors* SetupColors() { return kSetupColors; }

int OpenConsole() {
  if (g_screen != nullptr) return kConsoleOk;
  std::setlocale(LC_ALL, "");
  // newterm, unlike initscr, reports a terminal it cannot drive instead of
  // ending the program.
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr) return kConsoleNoTerminal;
  if (LINES < kScreenRows || COLS < kScreenCols) {
    endwin();
    delscreen(g_screen);
    g_screen = nullptr;
    return kConsoleTooSmall;
  }
  raw();
  noecho();
  nonl();
  set_escdelay(25);
  curs_set(1);
  g_colors = has_colors() && start_color() == OK;
  if (g_colors) {
    for (int e = 0; e < kElementCount; ++e) {
      init_pair(static_cast<short>(e + 1), kSetupColors[e].foreground,
                kSetupColors[e].background);
    }
  }
  g_linux_console = IsLinuxConsole();
  if (g_linux_console) putp(kTuneLinuxBell);
  return kConsoleOk;
}

void CloseConsole() {
  if (g_screen == nullptr) return;
  if (g_linux_console) putp(kResetLinuxBell);
  endwin();
  delscreen(g_screen);
  g_screen = nullptr;
  g_next_private_key = kFirstPrivateKey;
}

attr_t ElementAttr(ScreenElement element) {
  const ElementColors& c = kSetupColors[element];
  if (!g_colors) return c.mono_attrs;
  return c.color_attrs | COLOR_PAIR(element + 1);
}

int NamedKeyCode(const char* cap, const char* sequence) {
  if (cap != nullptr) {
    // tigetstr gives (char*)-1 for a name that is no string capability.
    char* value = tigetstr(cap);
    if (value != nullptr && value != reinterpret_cast<char*>(-1)) {
      int code = key_defined(value);
      if (code > 0) return code;
    }
  }
  if (sequence == nullptr) return 0;
  int code = key_defined(sequence);
  if (code > 0) return code;
  if (code < 0) return 0;  // a prefix of a longer known key: leave it be
  code = g_next_private_key++;
  return define_key(sequence, code) == OK ? code : 0;
}

void SoundBell() { beep(); }

}  // namespace daytag
