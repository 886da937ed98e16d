#include "setup/entry_screen.h"

#include <form.h>

#include <climits>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_check.h"
#include "setup/console_screen.h"
#include "setup/entry_form.h"
#include "setup/entry_keys.h"
#include "setup/entry_screen_state.h"
#include "setup/field_editor.h"

namespace daytag {
namespace {

// Shown in the top-left corner while the terminal is smaller than the form.
constexpr char kTooSmallNotice[] =
    "Terminal too small for the form: 80 x 24 needed";
// Before the name of the edited file where the terminal has room for it.
constexpr char kFileNameLead[] = "Editing ";

// Called for every error the form reports; no text anywhere on the form,
// the bell alone reports it.
void ErrorBell(int code, const char* message) {
  (void)code;
  (void)message;
  SoundBell();
}

int FormStatus(int err) { return kScreenFormError - err; }

// A copy of a line-drawing cell with attr added.
cchar_t WithAttr(const cchar_t* cell, attr_t attr) {
  wchar_t wch[CCHARW_MAX + 1] = {};
  attr_t attrs = 0;
  short pair = 0;
  getcchar(cell, wch, &attrs, &pair, nullptr);
  cchar_t out;
  // Only the alternate character set of the cell is kept: the attributes
  // are the element's.
  setcchar(&out, wch, (attrs & A_ALTCHARSET) | (attr & ~A_COLOR),
           static_cast<short>(PAIR_NUMBER(attr)), nullptr);
  return out;
}

// A line-drawing character and the ASCII one that stands for it where the
// locale has none: the frame is drawn in ASCII there as well.
struct LineChar {
  wchar_t wide;
  wchar_t ascii;
};

// The cell for c in the locale, with attr.
cchar_t DrawingCell(LineChar c, attr_t attr) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const bool fits =
      std::wcrtomb(bytes, c.wide, &state) != static_cast<std::size_t>(-1);
  wchar_t wch[2] = {fits ? c.wide : c.ascii, 0};
  cchar_t out;
  setcchar(&out, wch, attr & ~A_COLOR, static_cast<short>(PAIR_NUMBER(attr)),
           nullptr);
  return out;
}

}  // namespace

namespace {

EntryFormState* StateOf(FORM* form) {
  return static_cast<EntryFormState*>(form_userptr(form));
}

// The form's field-init hook: the cursor enters a field.
void OnFieldInit(FORM* form) {
  EntryFormState* s = StateOf(form);
  if (s != nullptr && !s->resizing) s->EnterField();
}

// The form's field-term hook: the editing of a field ends.
void OnFieldTerm(FORM* form) {
  EntryFormState* s = StateOf(form);
  if (s != nullptr && !s->resizing) s->FixUpField();
}

// The form library request of a command that moves between fields.
int FormRequest(Command command) {
  switch (command) {
    case Command::kNextField:
      return REQ_NEXT_FIELD;
    case Command::kPrevField:
      return REQ_PREV_FIELD;
    case Command::kUpField:
      return REQ_UP_FIELD;
    case Command::kDownField:
      return REQ_DOWN_FIELD;
    case Command::kFirstField:
      return REQ_FIRST_FIELD;
    default:
      return REQ_LAST_FIELD;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Values: the record's bytes on one side, the form's text (in the locale's
// encoding) on the other.

// Shows field i's bound value from its start.
int EntryFormState::ShowValue(int i) {
  const FieldSpec& spec = FieldSpecs()[i];
  std::string cells = ShownCells(StoredValue(*copy, spec.bound), spec.width);
  return set_field_buffer(fields[i], 0, cells.c_str());
}

// Shows the value in hand and puts the cursor where the editor has it.
void EntryFormState::ShowEditor() {
  int i = CurrentIndex();
  if (i < 0 || i >= kFieldCount) return;
  FieldView view = editor.View();
  set_field_buffer(fields[i], 0, view.text.c_str());
  if (!posted) return;
  pos_form_cursor(form);
  wmove(window, FieldSpecs()[i].row - 1, kFieldColumn - 1 + view.cursor_column);
}

// The help line: what F10 found wrong while the cursor stays in the field
// at fault, else the field's help text.
void EntryFormState::ShowHelp(int i) {
  std::string line = HelpLine(FieldSpecs()[i]);
  if (!refused.empty()) {
    line = refused;
    line.resize(kHelpWidth, ' ');
  }
  PutText(kHelpRow, 2, ElementAttr(kHelpElement), line.c_str());
}

// The cursor enters a field: its help text on the help line, its value
// into the editor.
void EntryFormState::EnterField() {
  int i = CurrentIndex();
  if (i < 0 || i >= kFieldCount) return;
  const FieldSpec& spec = FieldSpecs()[i];
  refused.clear();
  ShowHelp(i);
  editor.Load(StoredValue(*copy, spec.bound),
              static_cast<std::size_t>(spec.longest), spec.width,
              spec.longest == 1);
}

// The editing of a field ends: an edited value goes into the working copy,
// fixed up; the value is shown. Nothing once the form is being aborted.
void EntryFormState::FixUpField() {
  if (aborting) return;
  int i = CurrentIndex();
  if (i < 0 || i >= kFieldCount) return;
  const FieldSpec& spec = FieldSpecs()[i];
  // A value the user did not edit stays byte for byte as it was loaded.
  if (editor.edited()) {
    StoreValue(copy, spec.bound, editor.value());
    FixUpValue(copy, spec.bound);
  }
  ShowValue(i);
  editor.Load(StoredValue(*copy, spec.bound),
              static_cast<std::size_t>(spec.longest), spec.width,
              spec.longest == 1);
}

// ---------------------------------------------------------------------------
// Drawing.

// row and column then the attribute, in curses' order
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void EntryFormState::PutText(int row, int column, attr_t attr,
                             const char* text) {
  if (window == nullptr) return;
  wattrset(window, static_cast<int>(attr));  // curses takes an int
  mvwaddstr(window, row - 1, column - 1, text);
}

// The frame with title and footer, the divider, the prompts and the texts.
void EntryFormState::DrawScreen() {
  WINDOW* w = window;
  attr_t frame = ElementAttr(kFrameElement);
  cchar_t v = WithAttr(WACS_D_VLINE, frame);
  cchar_t h = WithAttr(WACS_D_HLINE, frame);
  cchar_t ul = WithAttr(WACS_D_ULCORNER, frame);
  cchar_t ur = WithAttr(WACS_D_URCORNER, frame);
  cchar_t ll = WithAttr(WACS_D_LLCORNER, frame);
  cchar_t lr = WithAttr(WACS_D_LRCORNER, frame);
  // The lines take the window's current attributes as well.
  wattrset(w, A_NORMAL);
  wborder_set(w, &v, &v, &h, &h, &ul, &ur, &ll, &lr);

  PutText(1, TitleColumn(), ElementAttr(kTitleElement), kTitle);
  PutText(kWindowRows, FooterColumn(), ElementAttr(kTitleElement), kFooter);

  cchar_t left = DrawingCell({L'\u255F', L'+'}, frame);
  cchar_t right = DrawingCell({L'\u2562', L'+'}, frame);
  cchar_t line = DrawingCell({L'\u2500', L'-'}, frame);
  wattrset(w, A_NORMAL);
  mvwadd_wch(w, kDividerRow - 1, 0, &left);
  mvwhline_set(w, kDividerRow - 1, 1, &line, kScreenCols - 2);
  mvwadd_wch(w, kDividerRow - 1, kScreenCols - 1, &right);

  attr_t text = ElementAttr(kTextElement);
  for (const StaticText& t : StaticTexts()) {
    PutText(t.row, t.column, text, t.text);
  }
  for (const FieldSpec& f : FieldSpecs()) {
    PutText(f.row, kPromptColumn, text, f.prompt);
  }
}

// The edited file's name on the standard screen, below the form where the
// terminal has rows beyond it, else right of it (one column apart).
void EntryFormState::DrawFileName() {
  int top = kWindowRows;
  int left = 0;
  int rows = LINES - kWindowRows;
  int width = COLS;
  if (rows < 1) {
    top = 0;
    left = kScreenCols + 1;
    rows = kWindowRows;
    width = COLS - left;
  }
  const std::string text = kFileNameLead + file_name;
  std::vector<std::string> lines = WrapCells(text, width, rows);
  wattrset(stdscr, static_cast<int>(ElementAttr(kTextElement)));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    mvwaddstr(stdscr, top + static_cast<int>(i), left, lines[i].c_str());
  }
}

// After the terminal changed its size: the windows are made anew for it
// and everything drawn again; the field in hand, its value and its cursor
// stay as they were. While the terminal is too small, the form is not
// posted (keys still reach the editor and the commands) and a notice
// stands in the top-left corner.
void EntryFormState::Resize() {
  resizing = true;
  if (posted) unpost_form(form);
  posted = false;
  if (area != nullptr) delwin(area);
  area = nullptr;
  if (window != nullptr) delwin(window);
  window = nullptr;
  wattrset(stdscr, A_NORMAL);
  werase(stdscr);
  clearok(curscr, TRUE);
  if (LINES < kScreenRows || COLS < kScreenCols) {
    mvwaddnstr(stdscr, 0, 0, kTooSmallNotice, COLS);
    wrefresh(stdscr);
    resizing = false;
    return;
  }
  DrawFileName();
  wnoutrefresh(stdscr);
  if (MakeWindows() == 0 && set_form_win(form, window) == E_OK &&
      set_form_sub(form, area) == E_OK && post_form(form) == E_OK) {
    posted = true;
    DrawScreen();
    ShowHelp(CurrentIndex());
  }
  resizing = false;
}

// ---------------------------------------------------------------------------
// Commands.

// The check of field i with text: only the date-format field can fail;
// a failure rings the bell.
bool EntryFormState::CheckField(int i, const std::string& text) {
  if (FieldSpecs()[i].picture != Picture::kDigit) return true;
  CheckResult r = CheckDateFormat(text);
  if (r.code == 0) return true;
  ErrorBell(r.code, r.message);
  return false;
}

// Leaves the field by request, once its value passes its check (else the
// cursor stays); the form runs the field-term and field-init hooks around
// the move.
Step EntryFormState::MoveField(int request) {
  if (CheckField(CurrentIndex(), editor.value())) form_driver(form, request);
  return Step::kStay;
}

// Checks the field in hand, then the whole record as daytag judges it; the
// field at fault gets the cursor, and the help line says what is wrong.
// Passing, the form may end.
Step EntryFormState::Accept() {
  if (!CheckField(CurrentIndex(), editor.value())) return Step::kStay;
  FixUpField();
  SettingsCheck check = CheckSettings(*copy);
  if (check.fault == SettingsFault::kNone) return Step::kAccepted;
  int i = FieldAtFault(check.fault);
  set_current_field(form, fields[i]);
  // An unposted form (a terminal too small) runs no hooks of its own.
  if (!posted) EnterField();
  refused = check.why;
  ShowHelp(i);
  SoundBell();
  return Step::kStay;
}

void EntryFormState::SetInsertMode(bool insert) {
  insert_mode = insert;
  curs_set(insert ? 1 : 2);
}

// A printable character into the field in hand, as its picture and the
// room left allow; refused, it only rings the bell.
Step EntryFormState::Type(wchar_t wc) {
  const FieldSpec& spec = FieldSpecs()[CurrentIndex()];
  std::string bytes;
  if (!TypedBytes(spec, wc, &bytes) || !editor.Type(bytes, !insert_mode)) {
    ErrorBell(kInputRefused, "Character not allowed");
  }
  return Step::kStay;
}

Step EntryFormState::Perform(Command command) {
  switch (command) {
    case Command::kAccept:
      return Accept();
    case Command::kAbort:
      return Step::kAborted;
    case Command::kNextField:
    case Command::kPrevField:
    case Command::kUpField:
    case Command::kDownField:
    case Command::kFirstField:
    case Command::kLastField:
      return MoveField(FormRequest(command));
    case Command::kInsertToggle:
      SetInsertMode(!insert_mode);
      break;
    case Command::kCharLeft:
      editor.Left();
      break;
    case Command::kCharRight:
      editor.Right();
      break;
    case Command::kFieldStart:
      editor.Home();
      break;
    case Command::kFieldEnd:
      editor.End();
      break;
    case Command::kWordLeft:
      editor.WordLeft();
      break;
    case Command::kWordRight:
      editor.WordRight();
      break;
    case Command::kDeleteChar:
      editor.DeleteChar();
      break;
    case Command::kDeleteBack:
      editor.DeleteBack();
      break;
    case Command::kRefuse:
      SoundBell();
      break;
    case Command::kCount:
      break;
  }
  return Step::kStay;
}

// ---------------------------------------------------------------------------
// Building and tearing down.

void EntryFormState::TearDown() {
  if (form != nullptr) free_form(form);
  form = nullptr;
  for (FIELD*& f : fields) {
    if (f != nullptr) free_field(f);
    f = nullptr;
  }
  if (area != nullptr) delwin(area);
  area = nullptr;
  if (window != nullptr) delwin(window);
  window = nullptr;
  CloseConsole();
}

int EntryFormState::MakeField(int i) {
  const FieldSpec& spec = FieldSpecs()[i];
  FIELD* f = new_field(1, spec.width, spec.row - kAreaTop,
                       kFieldColumn - kAreaLeft, 0, 0);
  if (f == nullptr) return kScreenNoMemory;
  fields[i] = f;
  attr_t attr = ElementAttr(kFieldElement);
  int err = E_OK;
  if (err == E_OK) err = set_field_back(f, attr);
  if (err == E_OK) err = set_field_fore(f, attr);
  // The editor keeps the value; the form library only shows it.
  if (err == E_OK) err = field_opts_off(f, O_AUTOSKIP | O_EDIT);
  if (err == E_OK) err = ShowValue(i);
  return err == E_OK ? 0 : FormStatus(err);
}

// The form's window in the top-left corner and its area for the fields.
int EntryFormState::MakeWindows() {
  window = newwin(kWindowRows, kScreenCols, 0, 0);
  if (window == nullptr) return kScreenNoMemory;
  keypad(window, TRUE);
  area = derwin(window, kAreaRows, kAreaCols, kAreaTop - 1, kAreaLeft - 1);
  return area == nullptr ? kScreenNoMemory : 0;
}

int EntryFormState::Build() {
  // Keys are read from the standard screen while the form's window is gone.
  keypad(stdscr, TRUE);
  if (int status = MakeWindows(); status != 0) return status;
  for (int i = 0; i < kFieldCount; ++i) {
    if (int status = MakeField(i); status != 0) return status;
  }
  form = new_form(fields);
  if (form == nullptr) return kScreenNoMemory;
  int err = set_form_userptr(form, this);
  if (err == E_OK) err = set_form_win(form, window);
  if (err == E_OK) err = set_form_sub(form, area);
  if (err == E_OK) err = set_field_init(form, OnFieldInit);
  if (err == E_OK) err = set_field_term(form, OnFieldTerm);
  return err == E_OK ? 0 : FormStatus(err);
}

EntryScreen::EntryScreen(ProcessEnv* process) : process_(process) {}
EntryScreen::~EntryScreen() = default;

int EntryScreen::Build(DefaultsBlock* working_copy) {
  state_.reset();
  why_.clear();
  if (int status = OpenConsole(*process_, kScreenRows, kScreenCols, &why_);
      status != kConsoleOk) {
    return status;
  }
  state_ = std::make_unique<EntryFormState>();
  state_->copy = working_copy;
  state_->file_name = file_name_;
  int status = state_->Build();
  if (status != 0) state_.reset();
  return status;
}

SetupCommand EntryScreen::Run() {
  if (state_ == nullptr || state_->form == nullptr) return AbortCommand;
  EntryFormState& s = *state_;
  s.DrawFileName();
  wnoutrefresh(stdscr);
  s.posted = post_form(s.form) == E_OK;
  Step step = s.posted ? Step::kStay : Step::kAborted;
  if (step == Step::kStay) {
    s.DrawScreen();
    s.SetInsertMode(true);
  }
  while (step == Step::kStay) {
    s.ShowEditor();
    int key = 0;
    if (!ReadKey(s.window != nullptr ? s.window : stdscr, &key)) {
      step = Step::kAborted;
      break;
    }
    if (key == kKeyResize) {
      s.Resize();
      continue;
    }
    step = s.keys.Dispatch(key, s);
  }
  // An aborted form hands nothing more to the working copy.
  s.aborting = step == Step::kAborted;
  if (s.posted) unpost_form(s.form);
  state_.reset();
  return step == Step::kAccepted ? AcceptCommand : AbortCommand;
}

}  // namespace daytag
