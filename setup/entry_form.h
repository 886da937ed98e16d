// The entry form's layout and value rules, without any screen: where each
// text and field stands, the fields' pictures and limits, how a field's
// text is read from and put into the working copy, the fix-ups and the
// check of the date-format field.
#ifndef DAYTAG_SETUP_ENTRY_FORM_H_
#define DAYTAG_SETUP_ENTRY_FORM_H_

#include <span>
#include <string>
#include <string_view>

#include "common/defaults_block.h"
#include "common/settings_check.h"

namespace daytag {

// The screen the form needs, in cells.
inline constexpr int kScreenRows = 24;
inline constexpr int kScreenCols = 80;

// Rows and columns are 1-based screen positions. The window covers rows 1
// to 24, the form's own area (where the fields live) rows 2 to 21.
inline constexpr int kWindowRows = 24;
inline constexpr int kAreaTop = 2;
inline constexpr int kAreaLeft = 2;
inline constexpr int kAreaRows = 20;
inline constexpr int kAreaCols = 78;
inline constexpr int kDividerRow = 22;
inline constexpr int kHelpRow = 23;
inline constexpr int kHelpWidth = 78;
inline constexpr int kPromptColumn = 2;
inline constexpr int kFieldColumn = 33;
// Shown in the cells of a field behind its value.
inline constexpr char kPadChar = '_';

inline constexpr char kTitle[] = "DAYTAG DEFAULT SETUP SCREEN";
inline constexpr char kFooter[] = "ESC-Abort F10-Save defaults";

// A text drawn once, at row and column.
struct StaticText {
  int row;
  int column;
  const char* text;
};

// The choice texts and the table of date formats.
std::span<const StaticText> StaticTexts();

// How a field takes a typed character: kAsTyped any character as it is
// (paths keep their case), kUpper any character with letters upper-cased,
// kDigit a digit or a blank.
enum class Picture { kAsTyped, kUpper, kDigit };

// The value of the working copy a field is bound to.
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
  int longest;  // bytes the field takes
  int width;    // columns on screen; a longer value scrolls
  Bound bound;
  const char* help;
};

inline constexpr int kFieldCount = 7;

// The seven fields in the order the cursor visits them.
std::span<const FieldSpec, kFieldCount> FieldSpecs();

// The index of the field bound to the setting at fault (not kNone).
int FieldAtFault(SettingsFault fault);

// The help text of a field, padded with blanks to kHelpWidth.
std::string HelpLine(const FieldSpec& spec);

// Column of the title (centred on the top line) and of the footer (ending
// in column 79).
int TitleColumn();
int FooterColumn();

// Error codes of the form's checks.
inline constexpr int kInvalidNumber = 1;  // "Invalid number"
inline constexpr int kOutOfRange = 2;     // "Value not in valid range"
inline constexpr int kInputRefused = 20;  // a typed character not taken

// The outcome of a check: code 0 and "" when it passes.
struct CheckResult {
  int code;
  const char* message;
};

// The check of the date-format field: passes when text (blanks around it
// ignored) reads as a number from 1 to 6.
CheckResult CheckDateFormat(std::string_view text);

// The bytes of the value a field is bound to ("" for a date format above
// 9).
std::string StoredValue(const DefaultsBlock& b, Bound bound);

// Puts text (trailing blanks removed), as typed into a field, into the
// value the field is bound to: strings cut to their capacity without
// splitting a character, a one-character field takes the first byte (a
// blank when empty), the date format only when it passes its check.
void StoreValue(DefaultsBlock* b, Bound bound, std::string_view text);

// The stored form of a value: a target directory ends in '/' and is cut
// to 67 (a full one gives up its last character for the '/'), a new
// extension starts with '.' and is cut to 4; others stay.
void FixUpValue(DefaultsBlock* b, Bound bound);

// The bytes (in the locale's encoding) that a field of spec stores for the
// typed character wc after its picture; false when the picture refuses it
// or it is no printable character of the locale.
bool TypedBytes(const FieldSpec& spec, wchar_t wc, std::string* bytes);

// Length in bytes of the locale's character at the start of text, with the
// character in *wc; 1 and *wc = 0 for a byte that is no character (or a
// NUL). 0 for an empty text.
std::size_t CharLength(std::string_view text, wchar_t* wc);

// text cut to at most capacity bytes without splitting a character of the
// locale.
std::string_view CutToFit(std::string_view text, std::size_t capacity);

std::string_view TrimTrailingBlanks(std::string_view text);

// The upper case of a typed character: UpperChar for a to z and for the
// letters of code page 437 (given as their Unicode), others unchanged.
wchar_t UpperWide(wchar_t wc);

// True when a '9' field takes the character: a digit or a blank.
bool DigitPictureTakes(wchar_t wc);

}  // namespace daytag

#endif  // DAYTAG_SETUP_ENTRY_FORM_H_
