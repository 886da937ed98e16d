// The state of the entry screen's one form, for the screen's own source
// (entry_screen.cc): the curses windows and form, the field in hand and
// the steps on them.
#ifndef DAYTAG_SETUP_ENTRY_SCREEN_STATE_H_
#define DAYTAG_SETUP_ENTRY_SCREEN_STATE_H_

#include <form.h>

#include <string>

#include "common/defaults_block.h"
#include "setup/entry_form.h"
#include "setup/entry_keys.h"
#include "setup/field_editor.h"

namespace daytag {

// The one form of the program, reached from the form library's hooks
// through the form's user pointer.
struct EntryFormState final : KeyTarget {
  DefaultsBlock* copy = nullptr;
  WINDOW* window = nullptr;
  WINDOW* area = nullptr;
  FIELD* fields[kFieldCount + 1] = {};
  FORM* form = nullptr;
  KeyDispatcher keys;
  FieldEditor editor;     // the value of the field in hand
  std::string file_name;  // shown where the terminal has room
  // What F10 found wrong with the field in hand, shown on the help line
  // until the cursor enters a field again; "" for nothing.
  std::string refused;
  bool insert_mode = true;
  bool aborting = false;
  bool posted = false;
  // While the windows are made anew, the form's hooks leave the field in
  // hand and its value alone.
  bool resizing = false;

  ~EntryFormState() override { TearDown(); }

  int Build();
  int MakeWindows();
  int MakeField(int i);
  void TearDown();
  void DrawScreen();
  void DrawFileName();
  void Resize();
  void PutText(int row, int column, attr_t attr, const char* text);
  void ShowHelp(int i);

  int CurrentIndex() const { return field_index(current_field(form)); }
  int ShowValue(int i);
  void ShowEditor();
  void EnterField();
  void FixUpField();

  Step Perform(Command command) override;
  Step Type(wchar_t wc) override;
  Step MoveField(int request);
  Step Accept();
  bool CheckField(int i, const std::string& text);
  void SetInsertMode(bool insert);
};

}  // namespace daytag

#endif  // DAYTAG_SETUP_ENTRY_SCREEN_STATE_H_
