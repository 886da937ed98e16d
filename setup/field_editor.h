// One field's value while it is edited, as bytes: the cursor, the edits of
// the keys, and what the field's cells show. The value's bytes are kept as
// they are; a byte that is no character of the locale is one character of
// its own, shown as a placeholder. Sizes are counted in bytes, widths in
// screen cells.
#ifndef DAYTAG_SETUP_FIELD_EDITOR_H_
#define DAYTAG_SETUP_FIELD_EDITOR_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace daytag {

// Shown for a byte that is no printable character of the locale.
inline constexpr char kPlaceholder = '?';

// What a field's cells show: text fills exactly the field's width in cells
// ('_' behind the value); the cursor stands in cursor_column (0-based).
struct FieldView {
  std::string text;
  int cursor_column = 0;
};

// The cells of a field of width cells showing value from its start.
std::string ShownCells(std::string_view value, int width);

// text shown as ShownCells shows it, in lines of at most width cells and
// at most rows lines; a text that needs more gives up its start for "...",
// so that its end stays in view. No lines when width or rows is below 1.
std::vector<std::string> WrapCells(std::string_view text, int width, int rows);

class FieldEditor {
 public:
  // Starts editing value in a field that takes up to max_bytes bytes and
  // shows width cells; with one_char a typed character replaces the whole
  // value. The cursor starts at the first character; nothing is edited.
  void Load(std::string_view value, std::size_t max_bytes, int width,
            bool one_char);

  const std::string& value() const { return value_; }
  // True once an edit changed the bytes since Load.
  bool edited() const { return edited_; }
  // The cursor as a byte offset, always at a character's start or the end.
  std::size_t cursor() const { return cursor_; }

  // Types the bytes of one character at the cursor, inserting or (with
  // overwrite) replacing the character under it. False, and nothing
  // changed, when the value would grow past max_bytes.
  bool Type(std::string_view character, bool overwrite);
  void Left();
  void Right();
  void Home();
  void End();
  void WordLeft();    // to the start of this word, or else of the one before
  void WordRight();   // to the start of the next word, or the end
  void DeleteChar();  // the character under the cursor
  void DeleteBack();  // the character before the cursor; none at the start

  FieldView View() const;

 private:
  std::size_t CharAt(std::size_t at) const;  // bytes of the char at at
  std::size_t CharBefore(std::size_t at) const;
  std::size_t LastCursor() const;
  void Settle();  // keeps the cursor in reach and on screen

  std::string value_;
  std::size_t max_bytes_ = 0;
  int width_ = 0;
  bool one_char_ = false;
  bool edited_ = false;
  std::size_t cursor_ = 0;
  std::size_t first_shown_ = 0;  // byte offset of the first shown character
};

}  // namespace daytag

#endif  // DAYTAG_SETUP_FIELD_EDITOR_H_
