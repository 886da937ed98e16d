/*
 * Splits byte strings into characters with their screen cells, and on that base lays out text for
 * display and keeps one editable value. The cursor and the first shown character are byte offsets
 * into that value. A move or edit changes them freely and then calls Settle, which brings both
 * back into range and scrolls. View relies on this when it takes its substrings, so a new edit
 * must end in Settle too.
 */
#include "setup/field_editor.h"

#include <wchar.h>

#include <cwchar>
#include <cwctype>

#include "setup/entry_form.h"

namespace daytag {
namespace {

// The character at the start of text: its bytes, and (through shown) the
// bytes that show it and the cells they take.
std::size_t NextChar(std::string_view text, std::string_view* shown,
                     int* cells) {
  wchar_t wc = 0;
  std::size_t n = CharLength(text, &wc);
  // A width of 0, as for a combining mark, also ends in the placeholder, so a character takes at
  // least one cell.
  int w = wc == 0 ? -1 : ::wcwidth(wc);
  if (w < 1 || !std::iswprint(static_cast<wint_t>(wc))) {
    *shown = std::string_view(&kPlaceholder, 1);
    *cells = 1;
  } else {
    *shown = text.substr(0, n);
    *cells = w;
  }
  return n;
}

int CellsOf(std::string_view text) {
  int cells = 0;
  while (!text.empty()) {
    std::string_view shown;
    int w = 0;
    text.remove_prefix(NextChar(text, &shown, &w));
    cells += w;
  }
  return cells;
}

bool IsBlank(char c) { return c == ' '; }

struct ShownChar {
  std::string_view shown;
  int cells;
};

// chars laid out in lines of width cells; false when they need more than
// rows lines.
// width and rows in the order of the window's size
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool LayOut(const std::vector<ShownChar>& chars, int width, int rows,
            std::vector<std::string>* lines) {
  lines->assign(1, "");
  int used = 0;
  for (const ShownChar& c : chars) {
    // A character that does not fit moves whole to the next line: with width 5 and 4 cells used, a
    // two-cell one leaves a cell empty.
    if (used + c.cells > width) {
      if (static_cast<int>(lines->size()) == rows) return false;
      lines->emplace_back();
      used = 0;
    }
    lines->back().append(c.shown);
    used += c.cells;
  }
  return true;
}

}  // namespace

std::string ShownCells(std::string_view value, int width) {
  std::string out;
  int used = 0;
  while (!value.empty()) {
    std::string_view shown;
    int w = 0;
    std::size_t n = NextChar(value, &shown, &w);
    if (used + w > width) break;
    out.append(shown);
    used += w;
    value.remove_prefix(n);
  }
  out.append(static_cast<std::size_t>(width - used), kPadChar);
  return out;
}

std::vector<std::string> WrapCells(std::string_view text, int width, int rows) {
  std::vector<std::string> lines;
  if (width < 1 || rows < 1) return lines;
  std::vector<ShownChar> chars;
  while (!text.empty()) {
    ShownChar c;
    text.remove_prefix(NextChar(text, &c.shown, &c.cells));
    // LayOut needs each character to fit an empty line; a wider one would overrun it.
    if (c.cells > width) c = {std::string_view(&kPlaceholder, 1), 1};
    chars.push_back(c);
  }
  if (LayOut(chars, width, rows, &lines)) return lines;
  static constexpr char kDots[] = "...";
  std::vector<ShownChar> cut;
  for (int i = 0; i < 3 && i < width * rows; ++i)
    cut.push_back({{kDots + i, 1}, 1});
  const std::size_t dots = cut.size();
  // Drops one more leading character per round, so the first fit keeps the longest tail: the
  // letters a to j in two lines of 4 become "...f" and "ghij". The last round holds only dots,
  // which fit because their number is capped at width * rows.
  for (std::size_t from = 0; from <= chars.size(); ++from) {
    cut.resize(dots);
    cut.insert(cut.end(), chars.begin() + static_cast<std::ptrdiff_t>(from),
               chars.end());
    if (LayOut(cut, width, rows, &lines)) return lines;
  }
  return lines;
}

// size limits of a field; a swap fails every field editor test
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void FieldEditor::Load(std::string_view value, std::size_t max_bytes, int width,
                       bool one_char) {
  value_ = std::string(value);
  max_bytes_ = max_bytes;
  width_ = width;
  one_char_ = one_char;
  edited_ = false;
  cursor_ = 0;
  first_shown_ = 0;
}

std::size_t FieldEditor::CharAt(std::size_t at) const {
  if (at >= value_.size()) return 0;
  wchar_t wc;
  return CharLength(std::string_view(value_).substr(at), &wc);
}

// Walks from the start because a character's first byte is not known from its end: with characters
// of 1, 2 and 1 bytes and at 3, it stops at 1 and returns 2.
std::size_t FieldEditor::CharBefore(std::size_t at) const {
  std::size_t start = 0;
  while (start < at) {
    std::size_t n = CharAt(start);
    if (start + n >= at) break;
    start += n;
  }
  return at - start;
}

// The end of the value while it has room for more, else its last character.
std::size_t FieldEditor::LastCursor() const {
  if (one_char_) return 0;
  if (value_.size() < max_bytes_ || value_.empty()) return value_.size();
  // A full value keeps the cursor on its last character, where overwriting still works: "abc" with
  // a limit of 3 gives 2.
  return value_.size() - CharBefore(value_.size());
}

void FieldEditor::Settle() {
  if (cursor_ > LastCursor()) cursor_ = LastCursor();
  if (first_shown_ > cursor_) first_shown_ = cursor_;
  std::string_view v(value_);
  // The cursor's own character (a blank cell at the end) must fit as well.
  std::string_view under;
  int under_cells = 1;
  if (cursor_ < value_.size())
    NextChar(v.substr(cursor_), &under, &under_cells);
  // Scrolls by whole characters: with width 4, one-cell characters and the cursor at 4,
  // first_shown_ goes from 0 to 1, as 3 + 1 cells fit.
  while (first_shown_ < cursor_ &&
         CellsOf(v.substr(first_shown_, cursor_ - first_shown_)) + under_cells >
             width_) {
    first_shown_ += CharAt(first_shown_);
  }
}

bool FieldEditor::Type(std::string_view character, bool overwrite) {
  if (character.empty()) return false;
  if (one_char_) {
    if (character.size() > max_bytes_) return false;
    value_ = std::string(character);
    edited_ = true;
    Settle();
    return true;
  }
  std::size_t replaced = overwrite ? CharAt(cursor_) : 0;
  std::size_t new_size = value_.size() - replaced + character.size();
  // A value loaded longer than the limit can still be changed as long as it does not grow.
  if (new_size > max_bytes_ && new_size > value_.size()) return false;
  value_.replace(cursor_, replaced, character);
  cursor_ += character.size();
  edited_ = true;
  Settle();
  return true;
}

void FieldEditor::Left() {
  cursor_ -= CharBefore(cursor_);
  Settle();
}

void FieldEditor::Right() {
  cursor_ += CharAt(cursor_);
  Settle();
}

void FieldEditor::Home() {
  cursor_ = 0;
  Settle();
}

void FieldEditor::End() {
  cursor_ = value_.size();
  Settle();
}

void FieldEditor::WordLeft() {
  // Testing the single byte before the cursor is enough in UTF-8, where no trailing byte equals a
  // space.
  while (cursor_ > 0 && IsBlank(value_[cursor_ - 1])) {
    cursor_ -= CharBefore(cursor_);
  }
  while (cursor_ > 0 && !IsBlank(value_[cursor_ - 1])) {
    cursor_ -= CharBefore(cursor_);
  }
  Settle();
}

void FieldEditor::WordRight() {
  while (cursor_ < value_.size() && !IsBlank(value_[cursor_])) {
    cursor_ += CharAt(cursor_);
  }
  while (cursor_ < value_.size() && IsBlank(value_[cursor_])) {
    cursor_ += CharAt(cursor_);
  }
  Settle();
}

void FieldEditor::DeleteChar() {
  std::size_t n = CharAt(cursor_);
  if (n == 0) return;
  value_.erase(cursor_, n);
  edited_ = true;
  Settle();
}

void FieldEditor::DeleteBack() {
  if (cursor_ == 0) return;
  std::size_t n = CharBefore(cursor_);
  // In a full value End leaves the cursor on the last character, so from there "abc" with a limit
  // of 3 becomes "ac".
  cursor_ -= n;
  value_.erase(cursor_, n);
  edited_ = true;
  Settle();
}

FieldView FieldEditor::View() const {
  std::string_view v(value_);
  FieldView view;
  view.text = ShownCells(v.substr(first_shown_), width_);
  view.cursor_column = CellsOf(v.substr(first_shown_, cursor_ - first_shown_));
  return view;
}

}  // namespace daytag
