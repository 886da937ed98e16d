#include "setup/console_screen.h"

#include <term.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "host/posix/terminfo.h"

namespace daytag {
namespace {

// The Linux console's bell: 700 Hz for 100 ms while the form is up, and
// back to the console's defaults when it ends.
constexpr char kTuneLinuxBell[] = "\033[10;700]\033[11;100]";
constexpr char kResetLinuxBell[] = "\033[10]\033[11]";

// Key codes handed to define_key for sequences that the terminal
// description does not name; far above the codes curses uses itself.
constexpr int kFirstPrivateKey = 0x6000;

// Reads that fail in a row before the input counts as ended: a signal cuts
// short one read, input that has ended fails every read at once.
constexpr int kMaxFailedReads = 100;

constexpr int kEsc = 0x1b;
// The longest string sequence read before the form takes keys again.
constexpr int kMaxSequence = 4096;

// Keys that only some terminal descriptions name (cap), with the sequence
// most terminals send for them.
struct NamedKey {
  const char* cap;
  const char* sequence;
  SpecialKey key;
};

constexpr NamedKey kNamedKeys[] = {
    {nullptr, "\033[27;5;13~", kKeyCtrlEnter},  // xterm
    {nullptr, "\033[13;5u", kKeyCtrlEnter},     // CSI u
    // Home, End, Ins and Del as terminals send them whatever TERM says:
    // VT220 (tmux, screen, PuTTY), xterm's normal and application modes,
    // rxvt.
    {nullptr, "\033[1~", kKeyHome},
    {nullptr, "\033[H", kKeyHome},
    {nullptr, "\033OH", kKeyHome},
    {nullptr, "\033[7~", kKeyHome},
    {nullptr, "\033[4~", kKeyEnd},
    {nullptr, "\033[F", kKeyEnd},
    {nullptr, "\033OF", kKeyEnd},
    {nullptr, "\033[8~", kKeyEnd},
    {nullptr, "\033[2~", kKeyInsert},
    {nullptr, "\033[3~", kKeyDelete},
    {"kPRV5", "\033[5;5~", kKeyCtrlPgUp},
    {"kNXT5", "\033[6;5~", kKeyCtrlPgDn},
    {"kLFT5", "\033[1;5D", kKeyCtrlLeft},
    {"kRIT5", "\033[1;5C", kKeyCtrlRight},
};
constexpr int kNamedKeyCount = sizeof kNamedKeys / sizeof kNamedKeys[0];

// The curses codes of the keys every terminal description may name.
struct CursesKey {
  int code;
  SpecialKey key;
};

constexpr CursesKey kCursesKeys[] = {
    {KEY_F(10), kKeyF10},
    {KEY_BREAK, kKeyBreak},
    {KEY_ENTER, kKeyEnter},
    {KEY_BTAB, kKeyBackTab},
    {KEY_UP, kKeyUp},
    {KEY_DOWN, kKeyDown},
    {KEY_LEFT, kKeyLeft},
    {KEY_RIGHT, kKeyRight},
    {KEY_HOME, kKeyHome},
    {KEY_END, kKeyEnd},
    {KEY_IC, kKeyInsert},
    {KEY_DC, kKeyDelete},
    {KEY_BACKSPACE, kKeyBackspace},
    {KEY_RESIZE, kKeyResize},
};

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
// The curses code of each named key on this terminal (0: it cannot send it).
int g_named_codes[kNamedKeyCount] = {};

bool IsLinuxConsole(ProcessEnv& process) {
  return process.GetVariable("TERM").value_or("").starts_with("linux");
}

// The key code curses hands over for the key that the terminal description
// names cap (an extended name such as "kLFT5"), else the code of sequence,
// which is then made known to curses. 0 when neither can be had.
// a capability name and its sequence, as terminfo pairs them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
int NamedKeyCode(const char* cap, const char* sequence) {
  if (cap != nullptr) {
    const char* value = TermString(cap);
    if (value != nullptr) {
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

int FormKey(int curses_code) {
  for (int i = 0; i < kNamedKeyCount; ++i) {
    if (g_named_codes[i] == curses_code) return kNamedKeys[i].key;
  }
  for (const CursesKey& k : kCursesKeys) {
    if (k.code == curses_code) return k.key;
  }
  return kKeyOther;
}

}  // namespace

const ElementColors* SetupColors() { return kSetupColors; }

bool TerminalCanShowForm(ProcessEnv& process, std::string* why) {
  const std::string lead =
      "tagsetup needs a terminal that can move the cursor; ";
  const std::string term = process.GetVariable("TERM").value_or("");
  if (term.empty()) {
    *why = lead + "TERM is not set";
    return false;
  }
  int err = 0;
  if (setupterm(term.c_str(), fileno(stdout), &err) != OK) {
    *why = lead + "TERM=" + term + " is unknown to terminfo";
    return false;
  }
  const bool can = TermString("cup") != nullptr && tigetflag("hc") <= 0;
  del_curterm(cur_term);
  if (!can) *why = lead + "TERM=" + term + " cannot";
  return can;
}

int OpenConsole(ProcessEnv& process, int rows, int cols, std::string* why) {
  if (g_screen != nullptr) return kConsoleOk;
  std::setlocale(LC_ALL, "");
  // Curses would take a file or a pipe for a terminal of 80 x 24 cells,
  // draw the form into it or wait for keys from it.
  const char* not_terminal =
      !process.IsTerminal(StandardStream::kInput)    ? "standard input"
      : !process.IsTerminal(StandardStream::kOutput) ? "standard output"
                                                     : nullptr;
  if (not_terminal != nullptr) {
    *why = "tagsetup needs a terminal to show its form: ";
    *why += not_terminal;
    *why += " is not a terminal";
    return kConsoleNoTerminal;
  }
  // newterm, unlike initscr, reports a terminal it cannot drive instead of
  // ending the program.
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr) {
    const std::string term = process.GetVariable("TERM").value_or("");
    *why = "tagsetup needs a terminal to show its form: ";
    *why += term.empty() ? std::string("TERM is not set")
                         : "TERM=" + term + " names none it knows";
    return kConsoleNoTerminal;
  }
  if (LINES < rows || COLS < cols) {
    *why = "The terminal has " + std::to_string(COLS) + " x " +
           std::to_string(LINES) + " cells; the form needs at least " +
           std::to_string(cols) + " x " + std::to_string(rows);
    endwin();
    delscreen(g_screen);
    g_screen = nullptr;
    return kConsoleTooSmall;
  }
  raw();
  noecho();
  nonl();
  // A short escape delay unless the user set one (ESCDELAY).
  if (!process.GetVariable("ESCDELAY")) {
    set_escdelay(25);
  }
  curs_set(1);
  g_colors = has_colors() && start_color() == OK;
  if (g_colors) {
    for (int e = 0; e < kElementCount; ++e) {
      init_pair(static_cast<short>(e + 1), kSetupColors[e].foreground,
                kSetupColors[e].background);
    }
  }
  g_linux_console = IsLinuxConsole(process);
  if (g_linux_console) putp(kTuneLinuxBell);
  for (int i = 0; i < kNamedKeyCount; ++i) {
    g_named_codes[i] = NamedKeyCode(kNamedKeys[i].cap, kNamedKeys[i].sequence);
  }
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

namespace {

// One key of a locale whose characters are single bytes. wget_wch would
// wait for ever for a byte that is no character there to become one, so
// bytes are read one by one; a byte that is no character is handed on as
// it is, for the field to refuse.
bool ReadByteKey(WINDOW* window, int* key) {
  int r = wgetch(window);
  if (r == ERR) return false;
  if (r >= KEY_MIN) {
    *key = FormKey(r);
  } else {
    wint_t wc = std::btowc(r);
    *key = wc == WEOF ? r : static_cast<int>(wc);
  }
  return true;
}

bool ReadWideKey(WINDOW* window, int* key) {
  wint_t wc = 0;
  int r = wget_wch(window, &wc);
  if (r == ERR) return false;
  *key =
      r == KEY_CODE_YES ? FormKey(static_cast<int>(wc)) : static_cast<int>(wc);
  return true;
}

// One key as curses hands it over; false after kMaxFailedReads failed
// reads in a row, or at once when the window waits no longer than wait_ms
// (curses' timeout: -1 for ever) and nothing came.
bool ReadOneKey(WINDOW* window, int wait_ms, int* key) {
  const bool single_bytes = MB_CUR_MAX == 1;
  wtimeout(window, wait_ms);
  bool got = false;
  for (int failed = 0; !got && failed < kMaxFailedReads; ++failed) {
    got = single_bytes ? ReadByteKey(window, key) : ReadWideKey(window, key);
    if (wait_ms >= 0) break;
  }
  wtimeout(window, -1);
  return got;
}

// The rest of an escape sequence that curses did not know, read whole
// after its Esc and first: a control sequence (Esc [, its parameters and
// its final byte; the Linux console's F1 to F5 add one more), a sequence
// of Esc O, a string sequence (Esc ], P, X, ^ or _) up to its BEL or
// Esc \, or Esc and one key (Alt with a letter). Each byte may be a
// little late, up to the escape delay.
void SkipSequence(WINDOW* window, int first) {
  const int wait = get_escdelay();
  int c = 0;
  auto next = [&] { return ReadOneKey(window, wait, &c); };
  auto in = [&c](int low, int high) { return c >= low && c <= high; };
  switch (first) {
    case '[':
      if (next() && c == '[') {
        next();
        return;
      }
      while (in(0x20, 0x3f) && next()) {
      }
      return;
    case 'O':
      while (next() && in(0x30, 0x3f)) {
      }
      return;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      for (int n = 0; n < kMaxSequence && next() && c != '\a';) {
        ++n;
        if (c == kEsc && next()) break;
      }
      return;
    default:
      return;
  }
}

}  // namespace

bool ReadKey(WINDOW* window, int* key) {
  if (!ReadOneKey(window, -1, key)) return false;
  if (*key != kEsc) return true;
  // curses hands over an Esc alone after the escape delay, and at once when
  // what follows makes no key it knows: that whole sequence is one key the
  // form has no use for, never an Esc.
  int first = 0;
  if (!ReadOneKey(window, get_escdelay(), &first)) return true;
  // A resize is never part of a sequence, and the form must redraw.
  if (first != kKeyResize) SkipSequence(window, first);
  *key = first == kKeyResize ? kKeyResize : kKeyOther;
  return true;
}

void SoundBell() { beep(); }

}  // namespace daytag
