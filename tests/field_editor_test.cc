// One field's value under the editing keys, as bytes: what each key does to
// the value and the cursor, what a full field refuses, and what the
// field's cells show, in a UTF-8 locale with bytes that are no characters.
#include "setup/field_editor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace daytag {
namespace {

const std::string kWide = "\xE7\x94\xA8";  // U+7528, two cells

std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Runs keys on editor: "t:" and "o:" type (insert, overwrite) the rest of
// the word; L R H E WL WR D B are the moving and deleting keys. Returns how
// many typed characters were refused.
int Play(FieldEditor& editor, const std::vector<std::string>& keys) {
  int refused = 0;
  for (const std::string& k : keys) {
    if (k.starts_with("t:") || k.starts_with("o:")) {
      // All that follows the prefix goes to a single Type call, so a character of several bytes
      // arrives whole. A false result counts as one refusal.
      refused += !editor.Type(k.substr(2), k[0] == 'o');
    } else if (k == "L") {
      editor.Left();
    } else if (k == "R") {
      editor.Right();
    } else if (k == "H") {
      editor.Home();
    } else if (k == "E") {
      editor.End();
    } else if (k == "WL") {
      editor.WordLeft();
    } else if (k == "WR") {
      editor.WordRight();
    } else if (k == "D") {
      editor.DeleteChar();
    } else if (k == "B") {
      editor.DeleteBack();
    } else {
      // A misspelt key fails the test but does not stop the run, so the remaining keys are still
      // played.
      ADD_FAILURE() << "no key " << k;
    }
  }
  return refused;
}

// The locale belongs to the whole process, so each test sets the UTF-8 one and TearDown puts "C"
// back, also after a test that switched it midway.
class FieldEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fatal on purpose: without this locale the bytes of kWide would not be read as one character,
    // and the expectations would mean nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(FieldEditorTest, KeysOnTheValueAndTheCursor) {
  struct Case {
    const char* what;
    std::string loaded;
    // A limit in bytes, not in characters or cells.
    std::size_t max_bytes;
    std::vector<std::string> keys;
    std::string value;
    // A byte offset into value: after the two-byte character and "x" it is 3, not 2.
    std::size_t cursor;
    // Stays false when keys only move, are refused, or delete nothing.
    bool edited;
    int refused = 0;
    // In this mode a typed character replaces the one held and the cursor stays at 0.
    bool one_char = false;
  };
  // The case above the limit starts with 26 * 3 + 1 = 79 bytes against 45. End stops on the "x",
  // typing "y" is refused, and Backspace takes the wide character before it, leaving 76.
  // Overwriting the first wide character with "z" is allowed although the value is still too long,
  // because it shrinks it to 74. In the case with limit 8, two wide characters use 6 bytes, the
  // third would make 9 and is refused, and "a" and "b" still fit.
  const Case cases[] = {
      {"typing and Backspace",
       "",
       45,
       {"t:a", "t:b", "t:c", "B"},
       "ab",
       2,
       true},
      {"Del at the start", "abc", 45, {"D"}, "bc", 0, true},
      {"Left, Left, insert",
       "abc",
       45,
       {"E", "L", "L", "t:x"},
       "axbc",
       2,
       true},
      {"Home, Right, insert", "abc", 45, {"H", "R", "t:x"}, "axbc", 2, true},
      {"overwrite", "abc", 45, {"o:x", "o:y"}, "xyc", 2, true},
      {"overwrite at the end appends", "ab", 45, {"E", "o:c"}, "abc", 3, true},
      {"Backspace at the start does nothing",
       "abc",
       45,
       {"B", "B"},
       "abc",
       0,
       false},
      {"Del at the end does nothing", "abc", 45, {"E", "D"}, "abc", 3, false},
      {"Left at the start, Right at the end",
       "ab",
       45,
       {"L", "E", "R", "R"},
       "ab",
       2,
       false},
      {"word left from the end: the start of the last word",
       "one two three",
       45,
       {"E", "WL", "t:x"},
       "one two xthree",
       9,
       true},
      {"word left twice, over blanks",
       "one  two three",
       45,
       {"E", "WL", "WL"},
       "one  two three",
       5,
       false},
      {"word right: the start of the next word",
       "one  two",
       45,
       {"WR", "t:x"},
       "one  xtwo",
       6,
       true},
      {"word right from the last word: the end",
       "one two",
       45,
       {"WR", "WR", "WR"},
       "one two",
       7,
       false},
      {"a full field refuses a character, keeps the cursor on its last",
       "abcd",
       5,
       {"E", "t:e", "t:f"},
       "abcde",
       4,
       true,
       1},
      {"overwrite in a full field", "abcde", 5, {"E", "o:x"}, "abcdx", 4, true},
      {"characters of several bytes move and go whole",
       "",
       45,
       {"t:" + kWide, "t:\xC3\xA9", "L", "B", "E", "t:x"},
       "\xC3\xA9x",
       3,
       true},
      {"the limit counts bytes: a third wide character does not fit in 8",
       "",
       8,
       {"t:" + kWide, "t:" + kWide, "t:" + kWide, "t:a", "t:b"},
       kWide + kWide + "ab",
       7,
       true,
       1},
      {"bytes that are no characters stay, one character each",
       "\x84\x81.LOG",
       45,
       {"E", "t:x", "H", "R", "D"},
       "\x84.LOGx",
       1,
       true},
      // End stops on the last character of a full field.
      {"a loaded value above the limit: shrinking edits only",
       Times(26, kWide) + "x",
       45,
       {"E", "t:y", "B", "H", "o:z"},
       std::string("z").append(Times(24, kWide)) + "x",
       1,
       true,
       1},
      {"a one-character field takes each character in place",
       "N",
       1,
       {"t:c", "R", "E", "t:m"},
       "m",
       0,
       true,
       0,
       true},
      {"a one-character field refuses a character of two bytes",
       "N",
       1,
       {"t:\xC3\xA9"},
       "N",
       0,
       false,
       1,
       true},
      {"Del empties a one-character field",
       "N",
       1,
       {"D"},
       "",
       0,
       true,
       0,
       true},
  };
  for (const Case& c : cases) {
    FieldEditor editor;
    // The width is the same for every case, as only the value and the cursor are checked here; the
    // next test varies it.
    editor.Load(c.loaded, c.max_bytes, 45, c.one_char);
    EXPECT_EQ(Play(editor, c.keys), c.refused) << c.what;
    EXPECT_EQ(editor.value(), c.value) << c.what;
    EXPECT_EQ(editor.cursor(), c.cursor) << c.what;
    EXPECT_EQ(editor.edited(), c.edited) << c.what;
  }
}

// Columns count cells from the left edge of what is shown, so they differ from the byte cursor
// once there are wide characters or scrolling.
TEST_F(FieldEditorTest, CellsShownAndTheCursorsColumn) {
  struct Case {
    const char* what;
    std::string loaded;
    int width;
    std::vector<std::string> keys;
    // Exactly width cells, with "_" for each one the value does not fill.
    std::string shown;
    int column;
  };
  // With the cursor behind "abcdefgh" in 5 cells, the cursor needs a cell of its own, so four
  // letters remain and it stands in column 4. Three wide characters need 6 cells: two are shown,
  // and the fifth cell is padded rather than given half a character. After End the same text
  // appears, but it is the last two characters, with the cursor in column 4.
  const Case cases[] = {
      {"pad behind the value", "ab", 5, {"E"}, "ab___", 2},
      {"placeholders for bytes that are no characters",
       "\x84\x81.L\tG",
       8,
       {"E"},
       "??.L?G__",
       6},
      {"wide characters take two cells",
       kWide + "a",
       5,
       {"E"},
       kWide + "a__",
       3},
      {"scrolled to keep the cursor on screen",
       "abcdefgh",
       5,
       {"E"},
       "efgh_",
       4},
      {"and back", "abcdefgh", 5, {"E", "H"}, "abcde", 0},
      {"a wide character never cut in half",
       Times(3, kWide),
       5,
       {},
       kWide + kWide + "_",
       0},
      {"scrolled by whole wide characters",
       Times(3, kWide),
       5,
       {"E"},
       kWide + kWide + "_",
       4},
  };
  for (const Case& c : cases) {
    FieldEditor editor;
    // The limit of 45 bytes is well above each loaded value, so no field is full and End goes
    // behind the last character, not onto it.
    editor.Load(c.loaded, 45, c.width, false);
    Play(editor, c.keys);
    // Taken after the keys, since the scroll position depends on where they left the cursor.
    FieldView view = editor.View();
    EXPECT_EQ(view.text, c.shown) << c.what;
    EXPECT_EQ(view.cursor_column, c.column) << c.what;
  }
  EXPECT_EQ(ShownCells("", 3), "___");
  EXPECT_EQ(ShownCells("abcdef", 3), "abc");
  // In the C locale every byte from 128 up is no character.
  std::setlocale(LC_ALL, "C");
  // The three bytes of kWide become three placeholders, so with "a" the text fills 4 cells instead
  // of 3, and two are padded.
  EXPECT_EQ(ShownCells(kWide + "a", 6), "???a__");
}

// A name laid out in the room beside or below the form: whole where it
// fits, wide characters never split over two lines, its end kept when it
// does not fit.
TEST_F(FieldEditorTest, WrapCellsKeepsTheEndInView) {
  using L = std::vector<std::string>;
  // In 6 by 2 there are 12 cells for the 21 of "/home/user/bin/daytag": three go to the dots and
  // nine to its end, "in/daytag". In width 3, "ab" leaves one cell, too few for the wide
  // character, which moves to the next line. In width 1 it fits nowhere and becomes "?".
  const struct {
    std::string text;
    int width, rows;
    // May hold fewer lines than rows, as short text is not padded out; a width or a row count of 0
    // gives none.
    L lines;
  } cases[] = {
      {"/usr/bin/daytag", 20, 1, {"/usr/bin/daytag"}},
      {"/usr/bin/daytag", 6, 3, {"/usr/b", "in/day", "tag"}},
      {"ab" + kWide + "c", 3, 2, {"ab", kWide + "c"}},
      {"/home/user/bin/daytag", 6, 2, {"...in/", "daytag"}},
      {"/home/user/bin/daytag", 6, 3, {"...use", "r/bin/", "daytag"}},
      {"a\nb\x8E", 10, 1, {"a?b?"}},
      {kWide, 1, 2, {"?"}},
      {"x", 0, 3, {}},
      {"x", 3, 0, {}},
  };
  for (const auto& c : cases) {
    // Comparing whole vectors also catches a surplus or missing line.
    EXPECT_EQ(WrapCells(c.text, c.width, c.rows), c.lines)
        << c.text << " in " << c.width << " x " << c.rows;
  }
}

}  // namespace
}  // namespace daytag
