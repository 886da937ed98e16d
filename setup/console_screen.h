// tagsetup's terminal: starting and ending curses on the process's own
// terminal, the colour set of the entry screen with its monochrome
// fallback, reading keys as the form names them, and the bell.
#ifndef DAYTAG_SETUP_CONSOLE_SCREEN_H_
#define DAYTAG_SETUP_CONSOLE_SCREEN_H_

#include <curses.h>

#include <string>

#include "host/process_env.h"
#include "setup/entry_keys.h"

namespace daytag {

// Statuses of OpenConsole (and so of building the entry screen).
inline constexpr int kConsoleOk = 0;
inline constexpr int kConsoleNoTerminal = 1;  // none that curses can drive
inline constexpr int kConsoleTooSmall = 2;    // fewer cells than needed

// The elements of the entry screen that carry an attribute of their own.
enum ScreenElement {
  kFrameElement,  // the frame and the divider line
  kTitleElement,  // title and footer in the frame
  kTextElement,   // prompts, choice texts and the date-format table
  kFieldElement,  // the fields' cells
  kHelpElement,   // the help line
  kElementCount
};

// One element's look: foreground, background and extra attributes on a
// colour display, and the attributes used on a monochrome one.
struct ElementColors {
  short foreground;
  short background;
  attr_t color_attrs;
  attr_t mono_attrs;
};

// The entry screen's colour set, one entry per ScreenElement. The help line
// is bright white on blue in colour and bright white on black in
// monochrome.
const ElementColors* SetupColors();

// Whether TERM (of process) names a terminal that can show the form: set, known
// to terminfo, and able to move the cursor (no hard-copy or dumb terminal).
// False with *why the one line that says so. Writes nothing.
bool TerminalCanShowForm(ProcessEnv& process, std::string* why);

// Starts curses on standard input and output (of process, which is this
// one) with the locale of the environment: raw keys (Ctrl-C and Ctrl-Q arrive
// as keys), no echo, a short escape delay unless ESCDELAY sets one, colours
// when the terminal has them, the Linux console's bell tuned to 700 Hz for 100
// ms. Returns kConsoleOk, kConsoleTooSmall for a terminal of fewer than rows x
// cols cells, or kConsoleNoTerminal (standard input or output is no terminal,
// or TERM names none curses can drive); the terminal is then left as it was,
// and *why says what is missing.
int OpenConsole(ProcessEnv& process, int rows, int cols, std::string* why);

// Ends curses and gives the terminal back (bell tuning undone). Nothing
// when the console is not open.
void CloseConsole();

// The attribute (colour pair included) of an element on the open console.
attr_t ElementAttr(ScreenElement element);

// REQUIRES: the console is open and window has its keypad on. Waits for
// the next key: a character's code (Esc only for an Esc alone, after which
// nothing came within the escape delay), or a SpecialKey (kKeyOther for a
// key the form does not name and for an escape sequence that curses does
// not know, read whole; kKeyResize after the terminal changed its size,
// with LINES and COLS then the new size). A read that a signal cuts short
// is tried again; false when the terminal gives no more keys.
bool ReadKey(WINDOW* window, int* key);

// Sounds the terminal's bell.
void SoundBell();

}  // namespace daytag

#endif  // DAYTAG_SETUP_CONSOLE_SCREEN_H_
