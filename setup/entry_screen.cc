#include "setup/entry_screen.h"

#include <form.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "common/lstring.h"
#include "setup/console_screen.h"

namespace daytag {
namespace {

// ---------------------------------------------------------------------------
// Layout. Rows and columns are 1-based screen positions; the window covers
// rows 1 to 24, the form's own area (where the fields live) rows 2 to 21.

constexpr int kWindowRows = 24;
constexpr int kAreaTop = 2;
constexpr int kAreaLeft = 2;
constexpr int kAreaRows = 20;
constexpr int kAreaCols = 78;
constexpr int kDividerRow = 22;
constexpr int kHelpRow = 23;
constexpr int kHelpWidth = 78;
constexpr int kPromptColumn = 2;
constexpr int kFieldColumn = 33;
constexpr char kPadChar = '_';

constexpr char kTitle[] = "DAYTAG DEFAULT SETUP SCREEN";
constexpr char kFooter[] = "ESC-Abort F10-Save defaults";

struct StaticText {
  int row;
  int column;
  const char* text;
};

constexpr StaticText kTexts[] = {
    {5, 36, "(C=Copy  M=Move  N=Neither) "},
    {8, 36, "(A=Append O=Overwrite N=Neither)"},
    {12, 3, "OPTION"},
    {12, 18, "FORMAT"},
    {12, 33, "EXAMPLE"},
    {14, 5, "1"},
    {14, 16, "Month,Day"},
    {14, 31, "KORVELIN.QWK ---->  KORJUL04.QWK"},
    {15, 5, "2"},
    {15, 16, "Month,Day,Year"},
    {15, 31, "KORVELIN.QWK ---->  KJUL0492.QWK"},
    {16, 5, "3"},
    {16, 16, "Month,Year"},
    {16, 31, "KORVELIN.QWK ---->  KORJUL92.QWK"},
    {17, 5, "4"},
    {17, 16, "Day,Month,Date"},
    {17, 31, "KORVELIN.QWK ---->  WEDJUL04.QWK"},
    {18, 5, "5"},
    {18, 16, "Day,Month"},
    {18, 31, "KORVELIN.QWK ---->  KOWEDJUL.QWK"},
    {19, 5, "6"},
    {19, 16, "Day,Date"},
    {19, 31, "KORVELIN.QWK ---->  KORWED04.QWK"},
};

// '!' takes any character and upper-cases letters; '9' a digit or blank.
enum class Picture { kUpper, kDigit };

enum class Bound {
  kFileSpec,
  kTargetDir,
  kTransferMode,
  kLogFileName,
  kLogMode,
  kNewExtension,
  kDateFormat
};

struct FieldSpec {
  int row;
  const char* prompt;
  Picture picture;
  int longest;  // characters the field takes
  int width;    // columns on screen; a longer value scrolls
  Bound bound;
  const char* help;
};

constexpr int kFieldCount = 7;
constexpr FieldSpec kFields[kFieldCount] = {
    {2, "File Specification           :", Picture::kUpper, 50, 45,
     Bound::kFileSpec, "Enter the file spec to process. (e.g. C:\\*.QWK)"},
    {4, "Directory to Copy or Move to :", Picture::kUpper, 45, 45,
     Bound::kTargetDir, "Enter the directory to copy or move the file to"},
    {5, "Copy or Move file            :", Picture::kUpper, 1, 1,
     Bound::kTransferMode,
     "C=Copy file to directory M=Move file to directory N=Neither"},
    {7, "Full name of log file to use :", Picture::kUpper, 45, 45,
     Bound::kLogFileName,
     "Enter the DOS file name you want a log of all transactions logged"},
    {8, "Append or Overwrite Log file :", Picture::kUpper, 1, 1,
     Bound::kLogMode,
     "A=Append transactions to file  O=Overwrite existing log file  "
     "N=Neither"},
    {10, "New extension of file        :", Picture::kUpper, 4, 4,
     Bound::kNewExtension,
     "Enter the new extension you want for the file (Blank for same)"},
    {21, "Date type to use             :", Picture::kDigit, 1, 1,
     Bound::kDateFormat, "Select the date conversion type you want (1..6)"},
};

// ---------------------------------------------------------------------------
// Keys. One table maps each key (or Ctrl-K and a second key) to a command;
// Perform alone carries the commands out.

enum Command {
  kAcceptCmd,
  kAbortCmd,
  kNextFieldCmd,
  kPrevFieldCmd,
  kUpFieldCmd,
  kDownFieldCmd,
  kFirstFieldCmd,
  kLastFieldCmd,
  kCharLeftCmd,
  kCharRightCmd,
  kFieldStartCmd,
  kFieldEndCmd,
  kWordLeftCmd,
  kWordRightCmd,
  kInsertToggleCmd,
  kDeleteCharCmd,
  kDeleteBackCmd,
};

// Curses key codes are kept apart from characters by this bit.
constexpr int kFunctionKey = 0x40000000;
constexpr int Fn(int code) { return kFunctionKey | code; }
constexpr int Ctrl(char c) { return c & 0x1f; }

// A key that only some terminal descriptions name (cap), with the
// sequence most terminals send for it.
struct NamedKey {
  const char* cap;
  const char* sequence;
};

struct KeyBinding {
  int prefix;  // 0, or the first key of a two-key command
  int key;     // 0 when named gives the key
  NamedKey named;
  Command command;
};

constexpr KeyBinding kKeyTable[] = {
    {0, Fn(KEY_F(10)), {}, kAcceptCmd},
    {0, 0, {nullptr, "\033[27;5;13~"}, kAcceptCmd},  // Ctrl-Enter, xterm
    {0, 0, {nullptr, "\033[13;5u"}, kAcceptCmd},     // Ctrl-Enter, CSI u
    {Ctrl('K'), Ctrl('D'), {}, kAcceptCmd},
    {Ctrl('K'), Ctrl('Q'), {}, kAcceptCmd},
    {0, 0x1b, {}, kAbortCmd},       // Esc
    {0, Ctrl('C'), {}, kAbortCmd},  // Ctrl-Break
    {0, Fn(KEY_BREAK), {}, kAbortCmd},
    {0, '\r', {}, kNextFieldCmd},
    {0, '\n', {}, kNextFieldCmd},
    {0, Fn(KEY_ENTER), {}, kNextFieldCmd},
    {0, '\t', {}, kNextFieldCmd},
    {0, Fn(KEY_BTAB), {}, kPrevFieldCmd},
    {0, Fn(KEY_UP), {}, kUpFieldCmd},
    {0, Fn(KEY_DOWN), {}, kDownFieldCmd},
    {0, 0, {"kPRV5", "\033[5;5~"}, kFirstFieldCmd},  // Ctrl-PgUp
    {0, 0, {"kNXT5", "\033[6;5~"}, kLastFieldCmd},   // Ctrl-PgDn
    {0, Fn(KEY_LEFT), {}, kCharLeftCmd},
    {0, Fn(KEY_RIGHT), {}, kCharRightCmd},
    {0, Fn(KEY_HOME), {}, kFieldStartCmd},
    {0, Fn(KEY_END), {}, kFieldEndCmd},
    {0, 0, {"kLFT5", "\033[1;5D"}, kWordLeftCmd},   // Ctrl-Left
    {0, 0, {"kRIT5", "\033[1;5C"}, kWordRightCmd},  // Ctrl-Right
    {0, Fn(KEY_IC), {}, kInsertToggleCmd},
    {0, Fn(KEY_DC), {}, kDeleteCharCmd},
    {0, Fn(KEY_BACKSPACE), {}, kDeleteBackCmd},
    {0, Ctrl('H'), {}, kDeleteBackCmd},
    {0, 0x7f, {}, kDeleteBackCmd},
};

// What the loop does after a command.
enum Step { kStay, kAccepted, kAborted };

// ---------------------------------------------------------------------------
// The one form of the program.

struct EntryScreen {
  DefaultsBlock* copy = nullptr;
  WINDOW* window = nullptr;
  WINDOW* area = nullptr;
  FIELDTYPE* digit_type = nullptr;
  FIELD* fields[kFieldCount + 1] = {};
  FORM* form = nullptr;
  std::vector<KeyBinding> keys;    // kKeyTable with the named keys resolved
  std::string shown[kFieldCount];  // the text last put into each field
  std::vector<std::pair<int, int>> filled;  // cells ShowFill set to '_'
  bool insert_mode = true;
  bool aborting = false;
};

EntryScreen g_screen;

// ---------------------------------------------------------------------------
// Values: the record's bytes on one side, the form's text (in the
// locale's encoding) on the other.

// Unicode of code page 437's characters 128 to 165, so that the upper-case
// rule of UpperChar also holds for letters typed on a Unicode terminal.
constexpr wchar_t kCp437High[38] = {
    0xC7,   0xFC,  0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB,
    0xE8,   0xEF,  0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4,
    0xF6,   0xF2,  0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5,
    0x20A7, 0x192, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1,
};

wchar_t UpperWide(wchar_t wc) {
  if (wc >= 0 && wc < 128) {
    return static_cast<unsigned char>(UpperChar(static_cast<char>(wc)));
  }
  for (int i = 0; i < 38; ++i) {
    if (kCp437High[i] != wc) continue;
    auto up = static_cast<unsigned char>(UpperChar(static_cast<char>(128 + i)));
    return up < 128 ? up : kCp437High[up - 128];
  }
  return wc;
}

// Length in bytes of the character at the start of text (1 for a byte
// that is no character of the locale).
std::size_t CharLength(std::string_view text, wchar_t* wc) {
  std::mbstate_t state{};
  std::size_t n = std::mbrtowc(wc, text.data(), text.size(), &state);
  if (n == 0) return 1;  // an embedded NUL
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
    *wc = 0;
    return 1;
  }
  return n;
}

// The bytes as the form shows them: at most max_chars characters, each
// byte that is no printable character of the locale shown as '?'.
std::string DisplayText(std::string_view bytes, int max_chars) {
  std::string out;
  for (int count = 0; !bytes.empty() && count < max_chars; ++count) {
    wchar_t wc;
    std::size_t n = CharLength(bytes, &wc);
    if (wc == 0 || !std::iswprint(static_cast<wint_t>(wc))) {
      out.push_back('?');
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

// text cut to at most capacity bytes without splitting a character.
std::string_view CutToFit(std::string_view text, std::size_t capacity) {
  std::size_t end = 0;
  while (end < text.size()) {
    wchar_t wc;
    std::size_t n = CharLength(text.substr(end), &wc);
    if (end + n > capacity) break;
    end += n;
  }
  return text.substr(0, end);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

template <std::size_t N>
void AssignText(LString<N>* target, std::string_view text) {
  target->Assign(CutToFit(text, N));
}

// The bytes of the value a field is bound to.
std::string StoredValue(const DefaultsBlock& b, Bound bound) {
  switch (bound) {
    case Bound::kFileSpec:
      return b.FileSpec.str();
    case Bound::kTargetDir:
      return b.TargetDir.str();
    case Bound::kTransferMode:
      return std::string(1, b.TransferMode);
    case Bound::kLogFileName:
      return b.LogFileName.str();
    case Bound::kLogMode:
      return std::string(1, b.LogMode);
    case Bound::kNewExtension:
      return b.NewExtension.str();
    case Bound::kDateFormat:
      if (b.DateFormat > 9) return "";
      return std::string(1, static_cast<char>('0' + b.DateFormat));
  }
  return "";
}

// The check of the date-format field: {0, ""} when text reads as a number
// from 1 to 6.
struct CheckResult {
  int code;
  const char* message;
};

CheckResult CheckDateFormat(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  text = TrimTrailingBlanks(text);
  if (text.empty()) return {kInvalidNumber, "Invalid number"};
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {kInvalidNumber, "Invalid number"};
    if (value < 1000) value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 6) return {kOutOfRange, "Value not in valid range"};
  return {0, ""};
}

// Puts text (trailing blanks removed), as typed into a field, into the
// value the field is bound to.
void StoreValue(DefaultsBlock* b, Bound bound, std::string_view text) {
  text = TrimTrailingBlanks(text);
  char first = text.empty() ? ' ' : text.front();
  switch (bound) {
    case Bound::kFileSpec:
      return AssignText(&b->FileSpec, text);
    case Bound::kTargetDir:
      return AssignText(&b->TargetDir, text);
    case Bound::kTransferMode:
      b->TransferMode = first;
      return;
    case Bound::kLogFileName:
      return AssignText(&b->LogFileName, text);
    case Bound::kLogMode:
      b->LogMode = first;
      return;
    case Bound::kNewExtension:
      return AssignText(&b->NewExtension, text);
    case Bound::kDateFormat:
      if (CheckDateFormat(text).code == 0) {
        b->DateFormat = static_cast<std::uint8_t>(text.back() - '0');
      }
      return;
  }
}

// The stored form of the target directory and of the new extension.
void FixUpValue(DefaultsBlock* b, Bound bound) {
  if (bound == Bound::kTargetDir) {
    AssignText(&b->TargetDir, EnsureTrailingBackslash(b->TargetDir.view()));
  } else if (bound == Bound::kNewExtension) {
    if (!b->NewExtension.empty() && b->NewExtension.front() != '.') {
      AssignText(&b->NewExtension, "." + b->NewExtension.str());
    }
  }
}

std::string FieldText(const FIELD* field) {
  const char* buffer = field_buffer(field, 0);
  return std::string(TrimTrailingBlanks(buffer == nullptr ? "" : buffer));
}

int IndexOf(const FORM* form) { return field_index(current_field(form)); }

// Fills field i from its bound value.
int ShowValue(int i) {
  const FieldSpec& spec = kFields[i];
  g_screen.shown[i] =
      DisplayText(StoredValue(*g_screen.copy, spec.bound), spec.longest);
  return set_field_buffer(g_screen.fields[i], 0, g_screen.shown[i].c_str());
}

// The field's text into its bound value, unless it still reads as it was
// shown: a value the form cannot show whole (too long for the field, or
// bytes that are no characters here) then stays as it is.
void TakeValue(int i) {
  std::string text = FieldText(g_screen.fields[i]);
  if (text == TrimTrailingBlanks(g_screen.shown[i])) return;
  StoreValue(g_screen.copy, kFields[i].bound, text);
}

bool DigitFieldCheck(FIELD* field, const void*) {
  return CheckDateFormat(FieldText(field)).code == 0;
}

bool DigitCharCheck(int c, const void*) {
  return (c >= '0' && c <= '9') || c == ' ';
}

// ---------------------------------------------------------------------------
// Drawing.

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
           PAIR_NUMBER(attr), nullptr);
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
  setcchar(&out, wch, attr & ~A_COLOR, PAIR_NUMBER(attr), nullptr);
  return out;
}

void PutText(int row, int column, attr_t attr, const char* text) {
  wattrset(g_screen.window, attr);
  mvwaddstr(g_screen.window, row - 1, column - 1, text);
}

// The frame with title and footer, the divider, the prompts and the texts.
void DrawScreen() {
  WINDOW* w = g_screen.window;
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

  const int title_column = 1 + (kScreenCols - (sizeof(kTitle) - 1)) / 2;
  PutText(1, title_column, ElementAttr(kTitleElement), kTitle);
  const int footer_column = kScreenCols - (sizeof(kFooter) - 1);
  PutText(kWindowRows, footer_column, ElementAttr(kTitleElement), kFooter);

  cchar_t left = DrawingCell(L'\u255F', WACS_D_LTEE, frame);
  cchar_t right = DrawingCell(L'\u2562', WACS_D_RTEE, frame);
  cchar_t line = DrawingCell(L'\u2500', WACS_HLINE, frame);
  wattrset(w, A_NORMAL);
  mvwadd_wch(w, kDividerRow - 1, 0, &left);
  mvwhline_set(w, kDividerRow - 1, 1, &line, kScreenCols - 2);
  mvwadd_wch(w, kDividerRow - 1, kScreenCols - 1, &right);

  attr_t text = ElementAttr(kTextElement);
  for (const StaticText& t : kTexts) PutText(t.row, t.column, text, t.text);
  for (const FieldSpec& f : kFields) {
    PutText(f.row, kPromptColumn, text, f.prompt);
  }
}

// ---------------------------------------------------------------------------
// Commands.

int FormRequest(Command command) {
  switch (command) {
    case kNextFieldCmd:
      return REQ_NEXT_FIELD;
    case kPrevFieldCmd:
      return REQ_PREV_FIELD;
    case kUpFieldCmd:
      return REQ_UP_FIELD;
    case kDownFieldCmd:
      return REQ_DOWN_FIELD;
    case kFirstFieldCmd:
      return REQ_FIRST_FIELD;
    case kLastFieldCmd:
      return REQ_LAST_FIELD;
    case kCharLeftCmd:
      return REQ_LEFT_CHAR;
    case kCharRightCmd:
      return REQ_RIGHT_CHAR;
    case kFieldStartCmd:
      return REQ_BEG_FIELD;
    case kFieldEndCmd:
      return REQ_END_FIELD;
    case kWordLeftCmd:
      return REQ_PREV_WORD;
    case kWordRightCmd:
      return REQ_NEXT_WORD;
    case kDeleteCharCmd:
      return REQ_DEL_CHAR;
    case kDeleteBackCmd:
      return REQ_DEL_PREV;
    default:
      return 0;
  }
}

// Rings the bell for a field that fails its check.
void ReportInvalidField(const FIELD* field) {
  CheckResult r = CheckDateFormat(FieldText(field));
  ErrorBell(r.code, r.message);
}

// Leaves the field by request: the form checks the value first (the cursor
// stays when it fails) and runs FixUpField and ShowFieldHelp around the
// move.
Step MoveField(int request) {
  if (form_driver(g_screen.form, request) == E_INVALID_FIELD) {
    ReportInvalidField(current_field(g_screen.form));
  }
  return kStay;
}

// Checks the field in hand and then every field in order; the first that
// fails gets the cursor. Passing, the form may end.
Step Accept() {
  FORM* form = g_screen.form;
  if (form_driver(form, REQ_VALIDATION) == E_INVALID_FIELD) {
    ReportInvalidField(current_field(form));
    return kStay;
  }
  FixUpField(form);
  for (int i = 0; i < kFieldCount; ++i) {
    FIELD* field = g_screen.fields[i];
    if (kFields[i].picture != Picture::kDigit) continue;
    if (CheckDateFormat(FieldText(field)).code == 0) continue;
    set_current_field(form, field);
    ReportInvalidField(field);
    return kStay;
  }
  return kAccepted;
}

void SetInsertMode(bool insert) {
  g_screen.insert_mode = insert;
  form_driver(g_screen.form, insert ? REQ_INS_MODE : REQ_OVL_MODE);
  curs_set(insert ? 1 : 2);
}

// A printable character into the field in hand, as its picture allows. A
// one-character field takes it in place of its value.
Step TypeChar(wchar_t wc) {
  FORM* form = g_screen.form;
  const FieldSpec& spec = kFields[IndexOf(form)];
  if (spec.picture == Picture::kUpper) wc = UpperWide(wc);
  if (spec.picture == Picture::kDigit &&
      !DigitCharCheck(static_cast<int>(wc), nullptr)) {
    ErrorBell(kInputRefused, "Character not allowed");
    return kStay;
  }
  int result;
  if (spec.longest == 1) {
    // The value is one byte of the record.
    if (spec.picture == Picture::kUpper && std::wctob(wc) == EOF) {
      ErrorBell(kInputRefused, "Character not allowed");
      return kStay;
    }
    form_driver(form, REQ_BEG_FIELD);
    form_driver(form, REQ_OVL_MODE);
    result = form_driver_w(form, OK, wc);
    if (g_screen.insert_mode) form_driver(form, REQ_INS_MODE);
    form_driver(form, REQ_BEG_FIELD);
  } else {
    result = form_driver_w(form, OK, wc);
  }
  if (result != E_OK) ErrorBell(kInputRefused - result, "Character refused");
  return kStay;
}

Step Perform(Command command) {
  switch (command) {
    case kAcceptCmd:
      return Accept();
    case kAbortCmd:
      return kAborted;
    case kNextFieldCmd:
    case kPrevFieldCmd:
    case kUpFieldCmd:
    case kDownFieldCmd:
    case kFirstFieldCmd:
    case kLastFieldCmd:
      return MoveField(FormRequest(command));
    case kInsertToggleCmd:
      SetInsertMode(!g_screen.insert_mode);
      return kStay;
    default:
      // Editing within the field; a refused move (the start of the field
      // reached, say) is no error.
      form_driver(g_screen.form, FormRequest(command));
      return kStay;
  }
}

const KeyBinding* FindBinding(int prefix, int key) {
  for (const KeyBinding& b : g_screen.keys) {
    if (b.prefix == prefix && b.key == key) return &b;
  }
  return nullptr;
}

bool IsPrefix(int key) {
  for (const KeyBinding& b : g_screen.keys) {
    if (b.prefix == key) return true;
  }
  return false;
}

// The next key: a character, or Fn(curses code). False when the terminal
// gives no more keys.
bool ReadKey(int* key) {
  while (true) {
    wint_t wc = 0;
    int r = wget_wch(g_screen.window, &wc);
    if (r == ERR) {
      if (errno == EINTR) continue;
      return false;
    }
    *key = r == KEY_CODE_YES ? Fn(static_cast<int>(wc)) : static_cast<int>(wc);
    return true;
  }
}

void ResolveKeys() {
  g_screen.keys.clear();
  for (KeyBinding b : kKeyTable) {
    if (b.key == 0) {
      int code = NamedKeyCode(b.named.cap, b.named.sequence);
      if (code == 0) continue;  // this terminal cannot send it
      b.key = Fn(code);
    }
    g_screen.keys.push_back(b);
  }
}

// ---------------------------------------------------------------------------
// The fill character. The form library would read every pad character of
// the field being edited back as a blank, turning a typed '_' into a blank,
// and would show blanks inside a value as '_' too. So the fields pad with
// blanks, and their cells behind the last character show '_' just while a
// key is awaited.

wchar_t CellChar(int y, int x, attr_t* attrs, short* pair) {
  cchar_t cell;
  mvwin_wch(g_screen.window, y, x, &cell);
  wchar_t wch[CCHARW_MAX + 1] = {};
  getcchar(&cell, wch, attrs, pair, nullptr);
  return wch[0];
}

void SetCellChar(int y, int x, wchar_t c) {
  attr_t attrs = 0;
  short pair = 0;
  CellChar(y, x, &attrs, &pair);
  wchar_t wch[2] = {c, 0};
  cchar_t cell;
  setcchar(&cell, wch, attrs, pair, nullptr);
  mvwadd_wch(g_screen.window, y, x, &cell);
}

// '_' in the cells of each field behind its last character.
void ShowFill() {
  for (FIELD* field : g_screen.fields) {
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
      g_screen.filled.emplace_back(y, x + c);
    }
  }
}

// Blanks back in the cells ShowFill filled, before the form sees them.
void HideFill() {
  for (auto [y, x] : g_screen.filled) SetCellChar(y, x, L' ');
  g_screen.filled.clear();
}

// ---------------------------------------------------------------------------
// Building and tearing down.

int FormStatus(int err) { return kScreenFormError - err; }

void TearDown() {
  EntryScreen& s = g_screen;
  if (s.form != nullptr) free_form(s.form);
  for (FIELD*& f : s.fields) {
    if (f != nullptr) free_field(f);
    f = nullptr;
  }
  if (s.digit_type != nullptr) free_fieldtype(s.digit_type);
  if (s.area != nullptr) delwin(s.area);
  if (s.window != nullptr) delwin(s.window);
  CloseConsole();
  s = EntryScreen{};
}

int MakeField(int i) {
  const FieldSpec& spec = kFields[i];
  FIELD* f = new_field(1, spec.width, spec.row - kAreaTop,
                       kFieldColumn - kAreaLeft, 0, 0);
  if (f == nullptr) return kScreenNoMemory;
  g_screen.fields[i] = f;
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
    err = set_field_type(f, g_screen.digit_type);
    // A blank field is checked (and refused) like any other.
    if (err == E_OK) err = field_opts_off(f, O_NULLOK);
  }
  if (err == E_OK) err = ShowValue(i);
  return err == E_OK ? 0 : FormStatus(err);
}

int BuildForm() {
  EntryScreen& s = g_screen;
  s.window = newwin(kWindowRows, kScreenCols, 0, 0);
  if (s.window == nullptr) return kScreenNoMemory;
  keypad(s.window, TRUE);
  s.area = derwin(s.window, kAreaRows, kAreaCols, kAreaTop - 1, kAreaLeft - 1);
  if (s.area == nullptr) return kScreenNoMemory;
  ResolveKeys();
  s.digit_type = new_fieldtype(DigitFieldCheck, DigitCharCheck);
  if (s.digit_type == nullptr) return kScreenNoMemory;
  for (int i = 0; i < kFieldCount; ++i) {
    if (int status = MakeField(i); status != 0) return status;
  }
  s.form = new_form(s.fields);
  if (s.form == nullptr) return kScreenNoMemory;
  int err = set_form_win(s.form, s.window);
  if (err == E_OK) err = set_form_sub(s.form, s.area);
  if (err == E_OK) err = set_field_init(s.form, ShowFieldHelp);
  if (err == E_OK) err = set_field_term(s.form, FixUpField);
  return err == E_OK ? 0 : FormStatus(err);
}

}  // namespace

void ShowFieldHelp(FORM* form) {
  int i = IndexOf(form);
  if (i < 0 || i >= kFieldCount) return;
  std::string line = kFields[i].help;
  line.resize(kHelpWidth, ' ');
  PutText(kHelpRow, 2, ElementAttr(kHelpElement), line.c_str());
}

void FixUpField(FORM* form) {
  if (g_screen.aborting) return;
  int i = IndexOf(form);
  if (i < 0 || i >= kFieldCount) return;
  TakeValue(i);
  FixUpValue(g_screen.copy, kFields[i].bound);
  ShowValue(i);
}

void ErrorBell(int code, const char* message) {
  // No text anywhere on the form; the bell alone reports the error.
  (void)code;
  (void)message;
  SoundBell();
}

int BuildSetupScreen(DefaultsBlock* working_copy) {
  if (int status = OpenConsole(); status != kConsoleOk) return status;
  g_screen.copy = working_copy;
  int status = BuildForm();
  if (status != 0) TearDown();
  return status;
}

SetupCommand RunSetupScreen() {
  EntryScreen& s = g_screen;
  if (s.form == nullptr) return AbortCommand;
  int err = post_form(s.form);
  Step step = err == E_OK ? kStay : kAborted;
  if (step == kStay) {
    DrawScreen();
    SetInsertMode(true);
  }
  int prefix = 0;
  while (step == kStay) {
    ShowFill();
    pos_form_cursor(s.form);
    int key = 0;
    bool have_key = ReadKey(&key);
    HideFill();
    if (!have_key) {
      step = kAborted;
      break;
    }
    if (prefix == 0 && IsPrefix(key)) {
      prefix = key;
      continue;
    }
    const KeyBinding* binding = FindBinding(prefix, key);
    bool second_key = prefix != 0;
    prefix = 0;
    if (binding != nullptr) {
      step = Perform(binding->command);
    } else if (!second_key && (key & kFunctionKey) == 0 &&
               std::iswprint(static_cast<wint_t>(key))) {
      step = TypeChar(static_cast<wchar_t>(key));
    }
  }
  // An aborted form hands nothing more to the working copy.
  s.aborting = step == kAborted;
  if (err == E_OK) unpost_form(s.form);
  TearDown();
  return step == kAccepted ? AcceptCommand : AbortCommand;
}

}  // namespace daytag
