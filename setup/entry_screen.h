// tagsetup's entry form on the screen: one framed window in the top-left
// 80 x 24 cells of the terminal on which the user edits seven fields of the
// working copy of daytag's defaults record, built on the curses form
// library; a resize redraws it. The layout and value rules are
// in setup/entry_form.h, the keys in setup/entry_keys.h.
#ifndef DAYTAG_SETUP_ENTRY_SCREEN_H_
#define DAYTAG_SETUP_ENTRY_SCREEN_H_

#include <memory>
#include <string>
#include <utility>

#include "common/defaults_block.h"
#include "host/process_env.h"

namespace daytag {

enum SetupCommand { AcceptCommand, AbortCommand };

// The form's curses state while it is built (setup/entry_screen_state.h).
struct EntryFormState;

// Statuses of EntryScreen::Build besides 0 (the terminal's own ones, 1 and
// 2, come from setup/console_screen.h).
inline constexpr int kScreenNoMemory = 3;  // a window or field not made
// A step of the form library failed: this plus the size of its (negative)
// error code E_..., e.g. 12 for E_BAD_ARGUMENT.
inline constexpr int kScreenFormError = 10;

class EntryScreen {
 public:
  // The terminal is process's (this process's own).
  explicit EntryScreen(ProcessEnv* process = ProcessEnv::Default());
  ~EntryScreen();  // gives the terminal back if the form is still built
  EntryScreen(const EntryScreen&) = delete;
  EntryScreen& operator=(const EntryScreen&) = delete;

  // The name of the edited file, shown where the terminal has room beyond
  // the form (rows below it, else columns right of it). Before Build.
  void SetFileName(std::string name) { file_name_ = std::move(name); }

  // Starts curses and builds the form over *working_copy with SetupColors
  // and F10 bound to AcceptCommand. 0 when the form is complete, else the
  // status of the first failing step (the terminal is then given back as
  // it was). Values from the record fill the fields; each is kept byte for
  // byte, shown whole or not, unless the user edits its field.
  int Build(DefaultsBlock* working_copy);

  // REQUIRES: Build returned 0. Draws the form and lets the user edit until
  // AcceptCommand (all checks passed, CheckSettings among them; every
  // edited value is in the working copy in its fixed-up form) or
  // AbortCommand; removes the form and gives the terminal back.
  // AbortCommand without a built form. After a resize
  // the whole form is drawn anew, the field in hand and its cursor kept; a
  // terminal smaller than the form shows a notice instead until it grows,
  // and keys still edit and end the form.
  SetupCommand Run();

  // After a failed Build: what the terminal lacks (its size and the size
  // needed, or that there is none), "" when nothing more is known.
  const std::string& BuildFailure() const { return why_; }

 private:
  ProcessEnv* process_;
  std::unique_ptr<EntryFormState> state_;
  std::string why_;
  std::string file_name_;
};

}  // namespace daytag

#endif  // DAYTAG_SETUP_ENTRY_SCREEN_H_
