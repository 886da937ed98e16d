/*
 * Holds the entry screen's fixed texts and field table, and the rules that carry values between a
 * DefaultsBlock and the text of a field. StoredValue gives a field its text, TypedBytes turns a
 * typed character into bytes, CheckDateFormat judges the date type, and StoreValue and FixUpValue
 * write the result back. Text is measured in bytes but cut only between characters, as the C
 * locale in force defines them. Nothing here draws, reads keys or keeps state between calls.
 */
#include "setup/entry_form.h"

#include <climits>
#include <cwchar>
#include <cwctype>

#include "common/lstring.h"

namespace daytag {
namespace {

// Each example keeps as much of KORVELIN as fits before the date in eight characters: type 1 keeps
// KOR before JUL04, type 5 keeps KO before SATJUL.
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
    {17, 31, "KORVELIN.QWK ---->  SATJUL04.QWK"},
    {18, 5, "5"},
    {18, 16, "Day,Month"},
    {18, 31, "KORVELIN.QWK ---->  KOSATJUL.QWK"},
    {19, 5, "6"},
    {19, 16, "Day,Date"},
    {19, 31, "KORVELIN.QWK ---->  KORSAT04.QWK"},
};

// The position in this table is the field index that FieldAtFault returns. Each bound it can look
// for needs a row here, as its search has no other end.
constexpr FieldSpec kFields[kFieldCount] = {
    {2, "File Specification           :", Picture::kAsTyped, 50, 45,
     Bound::kFileSpec, "Enter the file spec to process. (e.g. C:\\*.QWK)"},
    {4, "Directory to Copy or Move to :", Picture::kAsTyped, 45, 45,
     Bound::kTargetDir, "Enter the directory to copy or move the file to"},
    {5, "Copy or Move file            :", Picture::kUpper, 1, 1,
     Bound::kTransferMode,
     "C=Copy file to directory M=Move file to directory N=Neither"},
    {7, "Full name of log file to use :", Picture::kAsTyped, 45, 45,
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

// Unicode of code page 437's characters 128 to 165, so that the upper-case
// rule of UpperChar also holds for letters typed on a Unicode terminal.
constexpr wchar_t kCp437High[38] = {
    0xC7,   0xFC,  0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB,
    0xE8,   0xEF,  0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4,
    0xF6,   0xF2,  0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5,
    0x20A7, 0x192, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1,
};

// Cuts between characters first, so that Assign gets at most N bytes and no half of a multibyte
// character.
template <std::size_t N>
void AssignText(LString<N>* target, std::string_view text) {
  target->Assign(CutToFit(text, N));
}

}  // namespace

// Returns at least 1 for text that is not empty, so a loop that steps by it always moves on. A
// byte that starts no complete character counts as 1 with *wc 0: in a UTF-8 locale a two-byte
// letter gives 2, its first byte alone 1.
std::size_t CharLength(std::string_view text, wchar_t* wc) {
  *wc = 0;
  if (text.empty()) return 0;
  // A fresh state for each call means that text must begin at a character boundary.
  std::mbstate_t state{};
  std::size_t n = std::mbrtowc(wc, text.data(), text.size(), &state);
  // mbrtowc reports a NUL as 0, which would keep CutToFit's loop in place.
  if (n == 0) return 1;  // an embedded NUL
  if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
    *wc = 0;
    return 1;
  }
  return n;
}

std::span<const StaticText> StaticTexts() { return kTexts; }

std::span<const FieldSpec, kFieldCount> FieldSpecs() { return kFields; }

// kNone gives the file specification's field, index 0, just as kFileSpec does; kDateFormat gives
// 6.
int FieldAtFault(SettingsFault fault) {
  Bound bound = Bound::kFileSpec;
  switch (fault) {
    case SettingsFault::kNone:
    case SettingsFault::kFileSpec:
      break;
    case SettingsFault::kDateFormat:
      bound = Bound::kDateFormat;
      break;
    case SettingsFault::kLogMode:
      bound = Bound::kLogMode;
      break;
    case SettingsFault::kTargetDir:
      bound = Bound::kTargetDir;
      break;
    case SettingsFault::kNewExtension:
      bound = Bound::kNewExtension;
      break;
  }
  int i = 0;
  while (kFields[i].bound != bound) ++i;
  return i;
}

// Exactly kHelpWidth bytes: a shorter help is padded, so that it covers what a longer one left on
// the line, and a longer one is cut.
std::string HelpLine(const FieldSpec& spec) {
  std::string line = spec.help;
  line.resize(kHelpWidth, ' ');
  return line;
}

// sizeof counts the closing NUL, hence the - 1. The division rounds down: 21 characters on 80
// columns would give 1 + 59 / 2 = 30.
int TitleColumn() {
  return 1 + (kScreenCols - static_cast<int>(sizeof(kTitle) - 1)) / 2;
}

// Puts the footer's last character at column kScreenCols - 1.
int FooterColumn() {
  return kScreenCols - static_cast<int>(sizeof(kFooter) - 1);
}

// Blanks around the number are allowed, blanks inside it are not: " 04 " passes as 4, "1 2" is an
// invalid number.
CheckResult CheckDateFormat(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  text = TrimTrailingBlanks(text);
  if (text.empty()) return {kInvalidNumber, "Invalid number"};
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {kInvalidNumber, "Invalid number"};
    // Stops adding digits once value reaches 1000, so a long row of digits cannot overflow; value
    // stays at most 9999 and is still out of range.
    if (value < 1000) value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 6) return {kOutOfRange, "Value not in valid range"};
  return {0, ""};
}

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
      // Above 9 there is no single digit to show, so the field is left empty. 0 and 7 to 9 are
      // shown, and CheckDateFormat refuses them.
      if (b.DateFormat > 9) return "";
      return std::string(1, static_cast<char>('0' + b.DateFormat));
  }
  return "";
}

void StoreValue(DefaultsBlock* b, Bound bound, std::string_view text) {
  text = TrimTrailingBlanks(text);
  // A blank field stores a space as its mode character.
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
      // Text that fails the check leaves the old DateFormat in place. After the check the value is
      // 1 to 6, so the last digit alone is the number, even for "04".
      if (CheckDateFormat(text).code == 0) {
        b->DateFormat = static_cast<std::uint8_t>(text.back() - '0');
      }
      return;
  }
}

void FixUpValue(DefaultsBlock* b, Bound bound) {
  if (bound == Bound::kTargetDir) {
    // The '/' always ends the value, as the extension's '.' always starts
    // its own: a full value gives up its last character for it.
    std::string_view dir = b->TargetDir.view();
    // An empty directory stays empty: a lone '/' would name the root.
    if (dir.empty() || dir.back() == '/') return;
    // Makes room for the '/' beforehand, because AssignText cuts at the end and would drop it from
    // a full value.
    std::string fixed(CutToFit(dir, decltype(b->TargetDir)::capacity() - 1));
    AssignText(&b->TargetDir, fixed + "/");
  } else if (bound == Bound::kNewExtension) {
    if (!b->NewExtension.empty() && b->NewExtension.front() != '.') {
      std::string dotted(1, '.');
      dotted += b->NewExtension.view();
      // Here the cut at the end is what is wanted: with a capacity of 4, "ABCD" becomes ".ABC".
      AssignText(&b->NewExtension, dotted);
    }
  }
}

// *bytes is set only on success; false means that the field does not take the character.
bool TypedBytes(const FieldSpec& spec, wchar_t wc, std::string* bytes) {
  if (!std::iswprint(static_cast<wint_t>(wc))) return false;
  if (spec.picture == Picture::kDigit && !DigitPictureTakes(wc)) return false;
  if (spec.picture == Picture::kUpper) wc = UpperWide(wc);
  char buf[MB_LEN_MAX];
  std::mbstate_t state{};
  // Fails for a character that the locale cannot encode, which is then refused like an unprintable
  // one.
  std::size_t n = std::wcrtomb(buf, wc, &state);
  if (n == static_cast<std::size_t>(-1) || n == 0) return false;
  bytes->assign(buf, n);
  return true;
}

// The result is a view into text and lives no longer than it does. With a capacity of 2, a
// one-byte letter followed by a two-byte one gives just the first, since 1 + 2 exceeds 2.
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

// UpperChar works on code page bytes, so a character beyond ASCII is looked up in kCp437High,
// raised as byte 128 + i and mapped back. One that is not in the table comes back unchanged.
wchar_t UpperWide(wchar_t wc) {
  if (wc >= 0 && wc < 128) {
    return static_cast<unsigned char>(UpperChar(static_cast<char>(wc)));
  }
  for (int i = 0; i < 38; ++i) {
    if (kCp437High[i] != wc) continue;
    auto up = static_cast<unsigned char>(UpperChar(static_cast<char>(128 + i)));
    // A result below 128 is plain ASCII and needs no mapping. Any other must be at most 165, the
    // last byte the table covers.
    return up < 128 ? up : kCp437High[up - 128];
  }
  return wc;
}

// Takes the blank too, so a digit can be typed over with one; CheckDateFormat judges the whole
// field.
bool DigitPictureTakes(wchar_t wc) {
  return (wc >= L'0' && wc <= L'9') || wc == L' ';
}

}  // namespace daytag
