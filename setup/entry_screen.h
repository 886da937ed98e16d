// tagsetup's entry form: one framed 80 x 25 screen on which the user edits
// seven fields of the working copy of daytag's defaults record, built on
// the curses form library.
#ifndef DAYTAG_SETUP_ENTRY_SCREEN_H_
#define DAYTAG_SETUP_ENTRY_SCREEN_H_

#include "common/defaults_block.h"

// The curses form (FORM of <form.h>), declared here so that users of this
// header do not get the curses macros.
struct formnode;

namespace daytag {

enum SetupCommand { AcceptCommand, AbortCommand };

// Statuses of BuildSetupScreen besides 0 (the terminal's own ones, 1 and 2,
// come from setup/console_screen.h).
inline constexpr int kScreenNoMemory = 3;  // a window or field not made
// A step of the form library failed: this plus the size of its (negative)
// error code E_..., e.g. 12 for E_BAD_ARGUMENT.
inline constexpr int kScreenFormError = 10;

// Error codes passed to ErrorBell by the check of the date-format field.
inline constexpr int kInvalidNumber = 1;  // "Invalid number"
inline constexpr int kOutOfRange = 2;     // "Value not in valid range"
// A character the field refused: this plus the size of the form library's
// error code (or this alone when the picture refused it).
inline constexpr int kInputRefused = 20;

// Starts curses and builds the form over *working_copy with SetupColors,
// the hooks below installed and F10 bound to AcceptCommand. 0 when the
// form is complete, else the status of the first failing step (the
// terminal is then given back as it was). Values from the record fill the
// fields; a value the form cannot show whole is kept as it is unless the
// user edits its field.
int BuildSetupScreen(DefaultsBlock* working_copy);

// REQUIRES: BuildSetupScreen returned 0. Draws the form and lets the user
// edit until AcceptCommand (all checks passed; every edited value is in
// the working copy in its fixed-up form) or AbortCommand; removes the form
// and gives the terminal back. AbortCommand without a built form.
SetupCommand RunSetupScreen();

// Run (from the form's field-init hook) each time the cursor enters a
// field: writes the field's help text, padded to 78 characters, on the help
// line.
void ShowFieldHelp(formnode* form);

// Run (from the form's field-term hook, and on AcceptCommand) each time the
// editing of a field ends: puts an edited value into the working copy,
// fixes up the target directory (a trailing '/', cut to 67) and the new
// extension (a leading '.', cut to 4), and redraws the field.
void FixUpField(formnode* form);

// Called for every error the form reports; sounds the bell, nothing else.
void ErrorBell(int code, const char* message);

}  // namespace daytag

#endif  // DAYTAG_SETUP_ENTRY_SCREEN_H_
