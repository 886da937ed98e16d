#include "setup/entry_screen.h"

#include <form.h>

#include <climits>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setup/console_screen.h"
#include "setup/entry_form.h"
#include "setup/entry_keys.h"

namespace daytag {
namespace {

// Called for every error the form reports; no text anywhere on the form,
// the bell alone reports it.
void ErrorBell(int code, const char* message) {
  (void)code;
  (void)message;
  SoundBell();
}

std::string FieldText(const FIELD* field) {
  const char* buffer = field_buffer(field, 0);
  return std::string(TrimTrailingBlanks(buffer == nullptr ? "" : buffer));
}

bool DigitFieldCheck(FIELD* field, const void*) {
  return CheckDateFormat(FieldText(field)).code == 0;
}

bool DigitCharCheck(int c, const void*) {
  return DigitPictureTakes(static_cast<wchar_t>(c));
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

// The cell for a drawing character, or fallback where the locale has none.
cchar_t DrawingCell(wchar_t wc, const cchar_t* fallback, attr_t attr) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  if (std::wcrtomb(bytes, wc, &state) == static_cast<std::size_t>(-1)) {
    return WithAttr(fallback, attr);
  }
  wchar_t wch[2] = {wc, 0};
  cchar_t out;
  setcchar(&out, wch, attr & ~A_COLOR, static_cast<short>(PAIR_NUMBER(attr)),
           nullptr);
  return out;
}

}  // namespace

// The one form of the program, reached from the form library's hooks
// through the form's user pointer.
struct EntryScreen::State final : KeyTarget {
  DefaultsBlock* copy = nullptr;
  WINDOW* window = nullptr;
  WINDOW* area = nullptr;
  FIELDTYPE* digit_type = nullptr;
  FIELD* fields[kFieldCount + 1] = {};
  FORM* form = nullptr;
  KeyDispatcher keys;
  std::string shown[kFieldCount];           // the text last put into each field
  std::vector<std::pair<int, int>> filled;  // cells ShowFill set to '_'
  bool insert_mode = true;
  bool aborting = false;

  ~State() override { TearDown(); }

  int Build();
  int MakeField(int i);
  void TearDown();
  void DrawScreen();
  void PutText(int row, int column, attr_t attr, const char* text);

  int CurrentIndex() const { return field_index(current_field(form)); }
  int ShowValue(int i);
  void TakeValue(int i);
  void ShowFieldHelp();
  void FixUpField();

  Step Perform(Command command) override;
  Step Type(wchar_t wc) override;
  Step MoveField(int request);
  Step Accept();
  void ReportInvalidField(const FIELD* field);
  void SetInsertMode(bool insert);

  wchar_t CellChar(int y, int x, attr_t* attrs, short* pair);
  void SetCellChar(int y, int x, wchar_t c);
  void ShowFill();
  void HideFill();
};

namespace {

EntryScreen::State* StateOf(FORM* form) {
  return static_cast<EntryScreen::State*>(form_userptr(form));
}

// The form's field-init hook: the cursor enters a field.
void OnFieldInit(FORM* form) {
  if (EntryScreen::State* s = StateOf(form)) s->ShowFieldHelp();
}

// The form's field-term hook: the editing of a field ends.
void OnFieldTerm(FORM* form) {
  if (EntryScreen::State* s = StateOf(form)) s->FixUpField();
}

// The form library request of a command that it carries out itself.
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
    case Command::kLastField:
      return REQ_LAST_FIELD;
    case Command::kCharLeft:
      return REQ_LEFT_CHAR;
    case Command::kCharRight:
      return REQ_RIGHT_CHAR;
    case Command::kFieldStart:
      return REQ_BEG_FIELD;
    case Command::kFieldEnd:
      return REQ_END_FIELD;
    case Command::kWordLeft:
      return REQ_PREV_WORD;
    case Command::kWordRight:
      return REQ_NEXT_WORD;
    case Command::kDeleteChar:
      return REQ_DEL_CHAR;
    case Command::kDeleteBack:
      return REQ_DEL_PREV;
    default:
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Values: the record's bytes on one side, the form's text (in the locale's
// encoding) on the other.

// Fills field i from its bound value.
int EntryScreen::State::ShowValue(int i) {
  const FieldSpec& spec = FieldSpecs()[i];
  shown[i] = DisplayText(StoredValue(*copy, spec.bound), spec.longest);
  return set_field_buffer(fields[i], 0, shown[i].c_str());
}

// The field's text into its bound value, unless it still reads as it was
// shown: a value the form cannot show whole (too long for the field, or
// bytes that are no characters here) then stays as it is.
void EntryScreen::State::TakeValue(int i) {
  std::string text = FieldText(fields[i]);
  if (text == TrimTrailingBlanks(shown[i])) return;
  StoreValue(copy, FieldSpecs()[i].bound, text);
}

// Writes the help text of the field the cursor enters on the help line.
void EntryScreen::State::ShowFieldHelp() {
  int i = CurrentIndex();
  if (i < 0 || i >= kFieldCount) return;
  PutText(kHelpRow, 2, ElementAttr(kHelpElement),
          HelpLine(FieldSpecs()[i]).c_str());
}

// Puts an edited value into the working copy, fixes it up and redraws the
// field; nothing once the form is being aborted.
void EntryScreen::State::FixUpField() {
  if (aborting) return;
  int i = CurrentIndex();
  if (i < 0 || i >= kFieldCount) return;
  TakeValue(i);
  FixUpValue(copy, FieldSpecs()[i].bound);
  ShowValue(i);
}

// ---------------------------------------------------------------------------
// Drawing.

void EntryScreen::State::PutText(int row, int column, attr_t attr,
                                 const char* text) {
  wattrset(window, attr);
  mvwaddstr(window, row - 1, column - 1, text);
}

// The frame with title and footer, the divider, the prompts and the texts.
void EntryScreen::State::DrawScreen() {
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

  cchar_t left = DrawingCell(L'\u255F', WACS_D_LTEE, frame);
  cchar_t right = DrawingCell(L'\u2562', WACS_D_RTEE, frame);
  cchar_t line = DrawingCell(L'\u2500', WACS_HLINE, frame);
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

// ---------------------------------------------------------------------------
// Commands.

// Rings the bell for a field that fails its check.
void EntryScreen::State::ReportInvalidField(const FIELD* field) {
  CheckResult r = CheckDateFormat(FieldText(field));
  ErrorBell(r.code, r.message);
}

// Leaves the field by request: the form checks the value first (the cursor
// stays when it fails) and runs the field-term and field-init hooks around
// the move.
Step EntryScreen::State::MoveField(int request) {
  if (form_driver(form, request) == E_INVALID_FIELD) {
    ReportInvalidField(current_field(form));
  }
  return Step::kStay;
}

// Checks the field in hand and then every field in order; the first that
// fails gets the cursor. Passing, the form may end.
Step EntryScreen::State::Accept() {
  if (form_driver(form, REQ_VALIDATION) == E_INVALID_FIELD) {
    ReportInvalidField(current_field(form));
    return Step::kStay;
  }
  FixUpField();
  for (int i = 0; i < kFieldCount; ++i) {
    FIELD* field = fields[i];
    if (FieldSpecs()[i].picture != Picture::kDigit) continue;
    if (CheckDateFormat(FieldText(field)).code == 0) continue;
    set_current_field(form, field);
    ReportInvalidField(field);
    return Step::kStay;
  }
  return Step::kAccepted;
}

void EntryScreen::State::SetInsertMode(bool insert) {
  insert_mode = insert;
  form_driver(form, insert ? REQ_INS_MODE : REQ_OVL_MODE);
  curs_set(insert ? 1 : 2);
}

// A printable character into the field in hand, as its picture allows. A
// one-character field takes it in place of its value.
Step EntryScreen::State::Type(wchar_t wc) {
  const FieldSpec& spec = FieldSpecs()[CurrentIndex()];
  if (spec.picture == Picture::kUpper) wc = UpperWide(wc);
  if (spec.picture == Picture::kDigit && !DigitPictureTakes(wc)) {
    ErrorBell(kInputRefused, "Character not allowed");
    return Step::kStay;
  }
  int result;
  if (spec.longest == 1) {
    // The value is one byte of the record.
    if (spec.picture == Picture::kUpper && std::wctob(wc) == EOF) {
      ErrorBell(kInputRefused, "Character not allowed");
      return Step::kStay;
    }
    form_driver(form, REQ_BEG_FIELD);
    form_driver(form, REQ_OVL_MODE);
    result = form_driver_w(form, OK, wc);
    if (insert_mode) form_driver(form, REQ_INS_MODE);
    form_driver(form, REQ_BEG_FIELD);
  } else {
    result = form_driver_w(form, OK, wc);
  }
  if (result != E_OK) ErrorBell(kInputRefused - result, "Character refused");
  return Step::kStay;
}

Step EntryScreen::State::Perform(Command command) {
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
      return Step::kStay;
    default:
      // Editing within the field; a refused move (the start of the field
      // reached, say) is no error.
      form_driver(form, FormRequest(command));
      return Step::kStay;
  }
}

// ---------------------------------------------------------------------------
// The fill character. The form library would read every pad character of
// the field being edited back as a blank, turning a typed '_' into a blank,
// and would show blanks inside a value as '_' too. So the fields pad with
// blanks, and their cells behind the last character show '_' just while a
// key is awaited.

wchar_t EntryScreen::State::CellChar(int y, int x, attr_t* attrs, short* pair) {
  cchar_t cell;
  mvwin_wch(window, y, x, &cell);
  wchar_t wch[CCHARW_MAX + 1] = {};
  getcchar(&cell, wch, attrs, pair, nullptr);
  return wch[0];
}

void EntryScreen::State::SetCellChar(int y, int x, wchar_t c) {
  attr_t attrs = 0;
  short pair = 0;
  CellChar(y, x, &attrs, &pair);
  wchar_t wch[2] = {c, 0};
  cchar_t cell;
  setcchar(&cell, wch, attrs, pair, nullptr);
  mvwadd_wch(window, y, x, &cell);
}

// '_' in the cells of each field behind its last character.
void EntryScreen::State::ShowFill() {
  for (FIELD* field : fields) {
    int rows, cols, frow, fcol, nrow, nbuf;
    if (field == nullptr ||
        field_info(field, &rows, &cols, &frow, &fcol, &nrow, &nbuf) != E_OK) {
      continue;
    }
    const int y = frow + kAreaTop - 1;
    const int x = fcol + kAreaLeft - 1;
    int last = -1;
    for (int c = 0; c < cols; ++c) {
      attr_t attrs;
      short pair;
      if (CellChar(y, x + c, &attrs, &pair) != L' ') last = c;
    }
    for (int c = last + 1; c < cols; ++c) {
      SetCellChar(y, x + c, kPadChar);
      filled.emplace_back(y, x + c);
    }
  }
}

// Blanks back in the cells ShowFill filled, before the form sees them.
void EntryScreen::State::HideFill() {
  for (auto [y, x] : filled) SetCellChar(y, x, L' ');
  filled.clear();
}

// ---------------------------------------------------------------------------
// Building and tearing down.

void EntryScreen::State::TearDown() {
  if (form != nullptr) free_form(form);
  form = nullptr;
  for (FIELD*& f : fields) {
    if (f != nullptr) free_field(f);
    f = nullptr;
  }
  if (digit_type != nullptr) free_fieldtype(digit_type);
  digit_type = nullptr;
  if (area != nullptr) delwin(area);
  area = nullptr;
  if (window != nullptr) delwin(window);
  window = nullptr;
  CloseConsole();
}

int EntryScreen::State::MakeField(int i) {
  const FieldSpec& spec = FieldSpecs()[i];
  FIELD* f = new_field(1, spec.width, spec.row - kAreaTop,
                       kFieldColumn - kAreaLeft, 0, 0);
  if (f == nullptr) return kScreenNoMemory;
  fields[i] = f;
  attr_t attr = ElementAttr(kFieldElement);
  int err = E_OK;
  if (err == E_OK) err = set_field_back(f, attr);
  if (err == E_OK) err = set_field_fore(f, attr);
  if (err == E_OK) err = field_opts_off(f, O_AUTOSKIP);
  if (err == E_OK && spec.longest > spec.width) {
    err = field_opts_off(f, O_STATIC);
    if (err == E_OK) err = set_max_field(f, spec.longest);
  }
  if (err == E_OK && spec.picture == Picture::kDigit) {
    err = set_field_type(f, digit_type);
    // A blank field is checked (and refused) like any other.
    if (err == E_OK) err = field_opts_off(f, O_NULLOK);
  }
  if (err == E_OK) err = ShowValue(i);
  return err == E_OK ? 0 : FormStatus(err);
}

int EntryScreen::State::Build() {
  window = newwin(kWindowRows, kScreenCols, 0, 0);
  if (window == nullptr) return kScreenNoMemory;
  keypad(window, TRUE);
  area = derwin(window, kAreaRows, kAreaCols, kAreaTop - 1, kAreaLeft - 1);
  if (area == nullptr) return kScreenNoMemory;
  digit_type = new_fieldtype(DigitFieldCheck, DigitCharCheck);
  if (digit_type == nullptr) return kScreenNoMemory;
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

EntryScreen::EntryScreen() = default;
EntryScreen::~EntryScreen() = default;

int EntryScreen::Build(DefaultsBlock* working_copy) {
  state_.reset();
  if (int status = OpenConsole(kScreenRows, kScreenCols);
      status != kConsoleOk) {
    return status;
  }
  state_ = std::make_unique<State>();
  state_->copy = working_copy;
  int status = state_->Build();
  if (status != 0) state_.reset();
  return status;
}

SetupCommand EntryScreen::Run() {
  if (state_ == nullptr || state_->form == nullptr) return AbortCommand;
  State& s = *state_;
  int err = post_form(s.form);
  Step step = err == E_OK ? Step::kStay : Step::kAborted;
  if (step == Step::kStay) {
    s.DrawScreen();
    s.SetInsertMode(true);
  }
  while (step == Step::kStay) {
    s.ShowFill();
    pos_form_cursor(s.form);
    int key = 0;
    bool have_key = ReadKey(s.window, &key);
    s.HideFill();
    if (!have_key) {
      step = Step::kAborted;
      break;
    }
    step = s.keys.Dispatch(key, s);
  }
  // An aborted form hands nothing more to the working copy.
  s.aborting = step == Step::kAborted;
  if (err == E_OK) unpost_form(s.form);
  state_.reset();
  return step == Step::kAccepted ? AcceptCommand : AbortCommand;
}

}  // namespace daytag
