// Console output of daytag: whole lines on standard error, and clearing the
// screen through the terminal's own capability when standard error is one.
#ifndef DAYTAG_HOST_CONSOLE_H_
#define DAYTAG_HOST_CONSOLE_H_

#include <string>
#include <string_view>

namespace daytag {

class Console {
 public:
  virtual ~Console() = default;
  // The console of the program (standard error).
  static Console* Default();
  // Whole lines on standard output, for the texts a user pipes on (--help);
  // it never clears the screen.
  static Console* StandardOutput();
  // Writes text and a line end in one piece.
  virtual void WriteLine(std::string_view text) = 0;
  // Clears the screen and homes the cursor; nothing when not a terminal.
  virtual void ClearScreen() = 0;

  // The status line: one line that stays below the others and changes in
  // place (the progress of a long run). Only a terminal has one.
  virtual bool IsTerminal() { return false; }
  // Shows text (cut to the terminal's width) as the status line.
  virtual void ShowStatus(std::string_view text) { (void)text; }
  // Erases the status line when one is shown; WriteLine does it first.
  virtual void ClearStatus() {}
};

// True when standard output is a terminal (and so may share the screen
// with the console's status line).
bool StandardOutputIsTerminal();

// True when standard output is a pipe or socket whose reader is gone: a
// write to it fails (SIGPIPE is ignored) and no later one can succeed.
bool StandardOutputReaderGone();

}  // namespace daytag

#endif  // DAYTAG_HOST_CONSOLE_H_
