// tagsetup's entry form in a real terminal: drawing, moving, editing,
// saving and aborting (see tests/entry_screen_fixture.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/entry_screen_fixture.h"

namespace daytag::screen_test {
namespace {

// Runs tagsetup in a tmux pane and checks what a user would see and what ends up in the daytag
// file. A typical case puts a record into the file, starts the form, sends keys, waits for the
// exit and compares the saved record byte for byte with an edited copy of the loaded one. The
// screen changes some time after a key is sent, so tests that look at a running form wait for a
// visible effect first and only then read the cursor or help line. Each run has to be ended by an
// accept or abort key before the next one starts.
TEST_F(EntryScreenTest, DrawsTheFormCellByCell) {
  DefaultsBlock filled = ShippedDefaults();
  filled.FileSpec = "C:/MAIL/*.QWK";
  filled.TargetDir = "C:/PACKETS/";
  filled.TransferMode = 'M';
  filled.LogFileName = "C:/MAIL/PACKETS.LOG";
  filled.LogMode = 'A';
  filled.NewExtension = ".QWK";
  filled.DateFormat = 3;
  // The help line is bright white on blue in colour, bright white on black
  // on a monochrome terminal (vt220).
  const std::vector<std::string> colour = {"\033[1m", "37m", "44m"};
  // Has a single entry on purpose: the length of the list also tells the check of the blue
  // background below whether the case is a colour one.
  const std::vector<std::string> mono = {"\033[1m"};
  struct {
    DefaultsBlock record;
    FieldTexts shown;
    const char* term;
    std::vector<std::string> help_sgr;
  } cases[] = {
      {ShippedDefaults(),
       {"", "", "N", "", "N", "", "1"},
       "tmux-256color",
       colour},
      {filled,
       {"C:/MAIL/*.QWK", "C:/PACKETS/", "M", "C:/MAIL/PACKETS.LOG", "A", ".QWK",
        "3"},
       "tmux-256color",
       colour},
      {ShippedDefaults(), {"", "", "N", "", "N", "", "1"}, "vt220", mono},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.shown[0]);
    PutRecord(c.record);
    Start(80, 24, c.term);
    ExpectedScreen expected = FormScreen(c.shown, 1);
    std::vector<std::string> screen = Screen();
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(screen[row - 1], expected.Row(row)) << "row " << row;
    }
    // The cursor starts on the first cell of field 1 also in the filled case, not behind the
    // loaded text.
    EXPECT_EQ(Cursor(), std::make_pair(2, 33));
    // With -e tmux keeps the colour and attribute sequences in the captured text. Index 22 is row
    // 23, the help line.
    std::string attrs =
        Lines(Tmux({"capture-pane", "-e", "-p", "-t", "form"}).out)[22];
    // Only what stands in front of the first word counts, since those sequences are in force when
    // the help text begins.
    std::string lead = attrs.substr(0, attrs.find("Enter"));
    for (const std::string& sgr : c.help_sgr) {
      EXPECT_NE(lead.find(sgr), std::string::npos) << sgr;
    }
    // Works in both directions: the colour list has three entries, so 44m must be there; the
    // monochrome list has one, so it must be missing.
    EXPECT_EQ(lead.find("44m") != std::string::npos, c.help_sgr.size() > 1);
    Send({"Escape"});
    EXPECT_EQ(WaitExit(), 0);
  }
}

// Walks the cursor through the form with every moving key and checks the row it reaches. The first
// loop ends on field 1 again, and the steps after it build on that position.
TEST_F(EntryScreenTest, HelpLineFollowsTheCursorAndMovesWrap) {
  Start();
  // Tab visits the fields in order and wraps to the first.
  for (int i = 1; i <= 7; ++i) {
    // For i = 1 this is field 2, as the form starts in field 1; i = 7 gives index 0, the wrap to
    // the first field.
    const FieldRow& f = kFieldRows[i % 7];
    Send({"Tab"});
    ASSERT_TRUE(WaitFor([&] { return HelpLine() == f.help; })) << i;
    EXPECT_EQ(Cursor(), std::make_pair(f.row, 33)) << i;
  }
  // Each step starts where the one before it ended, so the order matters. No step stays in its
  // row: a stale screen therefore cannot satisfy the wait. Fields 1, 2, 3 and 7 stand in rows 2,
  // 4, 5 and 21, which makes BTab from row 2 to 21 and Enter from 21 to 2 the wraps.
  struct {
    const char* key;
    int row;
  } steps[] = {
      {"BTab", 21}, {"Enter", 2},    {"Up", 21},     {"Down", 2},
      {"Down", 4},  {"C-NPage", 21}, {"C-PPage", 2}, {"Tab", 4},
      {"Enter", 5}, {"BTab", 4},     {"Up", 2},
  };
  for (const auto& step : steps) {
    Send({step.key});
    ASSERT_TRUE(WaitFor([&] { return Cursor().first == step.row; }))
        << step.key << " to row " << step.row << "\n"
        << ScreenText();
  }
  // Leaving field 6 shows its fixed-up value.
  Send({"BTab", "BTab", "qwk", "Tab"});
  // Two BTabs from field 1 wrap to field 7 and then reach field 6. The dot and the capitals appear
  // on leaving, before anything is saved.
  ASSERT_TRUE(WaitFor([&] { return FieldCells(10, 4) == ".QWK"; }))
      << ScreenText();
  // Neither wrapping nor fixing up a value counts as an error, so the bell stays silent
  // throughout.
  EXPECT_EQ(Bells(), 0);
  Send({"Escape"});
  EXPECT_EQ(WaitExit(), 0);
}

// Keys that edit within field 1, checked on screen only. Typing inserts by default (axbc); after
// IC it overwrites, so xy typed over abc leaves xyc. A character of several bytes is moved over
// and deleted as one.
TEST_F(EntryScreenTest, EditingKeysWithinAField) {
  struct {
    std::vector<std::string> keys;
    std::string shown;
  } cases[] = {
      {{"abc", "BSpace"}, "ab"},
      {{"abc", "Home", "DC"}, "bc"},
      {{"abc", "Left", "Left", "x"}, "axbc"},
      {{"abc", "Home", "Right", "x"}, "axbc"},
      {{"abc", "Home", "End", "x"}, "abcx"},
      {{"abc", "Home", "IC", "xy"}, "xyc"},
      {{"one two three", "C-Left", "x"}, "one two xthree"},
      {{"one two", "Home", "C-Right", "x"}, "one xtwo"},
      {{"a+b-c é"}, "a+b-c é"},
      {{"用用x", "Home", "Right", "DC"}, "用x"},
  };
  // Esc saves nothing, so each run begins with the same field and the file need not be restored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Start();
    Send(c.keys);
    std::string want = c.shown;
    // The pad character fills the rest of the 45 columns; 用 takes two.
    std::size_t cells = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(want[i]);
      // Continuation bytes (10xxxxxx) take no column. A lead byte from 0xE0 up counts as two,
      // which fits 用, while é starts with 0xC3 and counts as one. A narrow three-byte character in
      // the table would need another rule.
      if ((ch & 0xC0) != 0x80) cells += ch >= 0xE0 ? 2 : 1;
    }
    // For 用x there are 3 cells and so 42 pad characters. The subtraction is unsigned, so a case
    // must not fill more than 45 columns.
    want.append(45 - cells, '_');
    ASSERT_TRUE(WaitFor([&] {
      std::string row = Screen()[1];
      // The field begins in column 33. The frame character at the left takes three bytes for one
      // cell, which puts that column at byte 34. The size test comes first because substr throws
      // for a start beyond the end.
      return row.size() > 34 && row.substr(34) == want + "  ║";
    })) << ScreenText();
    Send({"Escape"});
    EXPECT_EQ(WaitExit(), 0);
  }
}

// Typed values, saved with an accept key: only the bound fields change, old
// bytes behind a string's new length stay, and the rest of the file stays.
TEST_F(EntryScreenTest, SavesFixedUpValuesIntoTheRecordOnly) {
  using Edit = std::function<void(DefaultsBlock&)>;
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    // Makes the same change to a copy of the loaded record that the keys should make to the file.
    // An empty function means the save must leave the record as it was.
    Edit edit;
    int bells;
  };
  // BTab twice from field 1 reaches field 6 through the wrap, Tab twice reaches field 3. The cases
  // that press F10 while still in the edited field show that accepting fixes up a value just as
  // leaving the field does.
  const Case cases[] = {
      {"F10 straight from field 2",
       {"Tab", "c:/mail", "F10"},
       [](DefaultsBlock& b) { b.TargetDir = "c:/mail/"; },
       0},
      {"directory with its slash",
       {"Tab", "C:/MAIL/", "Tab", "F10"},
       [](DefaultsBlock& b) { b.TargetDir = "C:/MAIL/"; },
       0},
      {"empty directory", {"Tab", "Tab", "F10"}, [](DefaultsBlock&) {}, 0},
      {"qwk",
       {"BTab", "BTab", "qwk", "F10"},
       [](DefaultsBlock& b) { b.NewExtension = ".QWK"; },
       0},
      {"QWKS",
       {"BTab", "BTab", "QWKS", "Tab", "F10"},
       [](DefaultsBlock& b) { b.NewExtension = ".QWK"; },
       0},
      {".qw",
       {"BTab", "BTab", ".qw", "F10"},
       [](DefaultsBlock& b) { b.NewExtension = ".QW"; },
       0},
      {"empty extension",
       {"BTab", "BTab", "Tab", "F10"},
       [](DefaultsBlock&) {},
       0},
      {"the transfer mode takes any letter (others mean no transfer)",
       {"Tab", "Tab", "x", "Tab", "Tab", "o", "F10"},
       [](DefaultsBlock& b) {
         // Both letters are typed in lower case and stored as capitals.
         b.TransferMode = 'X';
         b.LogMode = 'O';
       },
       0},
      {"a second letter in a one-letter field replaces the first",
       {"Tab", "Tab", "c", "m", "Tab", "Tab", "n", "a", "F10"},
       [](DefaultsBlock& b) {
         b.TransferMode = 'M';
         b.LogMode = 'A';
       },
       0},
      {"underscore and blank kept",
       {"c:/my_mail/a b", "F10"},
       [](DefaultsBlock& b) { b.FileSpec = "c:/my_mail/a b"; },
       0},
      {"51st character not taken",
       {std::string(51, 'a'), "F10"},
       [](DefaultsBlock& b) { b.FileSpec = std::string(50, 'a'); },
       1},
      {"letter refused in field 7",
       {"BTab", "a", "F10"},
       [](DefaultsBlock&) {},
       1},
      {"Ctrl-K Ctrl-D",
       {"x", "C-k", "C-d"},
       [](DefaultsBlock& b) { b.FileSpec = "x"; },
       0},
      {"Ctrl-K Ctrl-Q",
       {"x", "C-k", "C-q"},
       [](DefaultsBlock& b) { b.FileSpec = "x"; },
       0},
      {"Ctrl-Enter",
       {"x", "hex:1b5b31333b3575"},
       [](DefaultsBlock& b) { b.FileSpec = "x"; },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case has saved its values, so each one needs the loaded record put back.
    PutRecord(LoadedRecord());
    Start();
    Send(c.keys);
    ASSERT_EQ(WaitExit(), 0) << ErrText();
    DefaultsBlock want = LoadedRecord();
    c.edit(want);
    // Comparing all the bytes also catches changes to fields that the form does not offer and to
    // old text behind a shorter string.
    EXPECT_EQ(Bytes(SavedRecord()), Bytes(want));
    EXPECT_EQ(SavedRecord().CollisionMode, 'D');
    ExpectOnlyRecordChanged();
    EXPECT_EQ(Bells(), c.bells);
  }
}

// Fills all seven fields in one run, then lets the patched daytag itself read them back. Tab,
// Enter and Down are mixed as ways to the next field.
TEST_F(EntryScreenTest, EveryFieldSavedAndSeenByTheNextDaytagRun) {
  PutRecord(LoadedRecord());
  Start();
  // Paths keep the case typed; the one-letter modes and the extension are
  // upper-cased.
  Send({"/home/bbs/mail/*.qwk", "Tab", "/home/bbs/Packets", "Tab", "c", "Tab",
        "/home/bbs/mail/packets.log", "Enter", "a", "Down", "qwk", "Down", "3",
        "F10"});
  ASSERT_EQ(WaitExit(), 0) << ErrText();
  DefaultsBlock saved = SavedRecord();
  EXPECT_EQ(saved.FileSpec.view(), "/home/bbs/mail/*.qwk");
  EXPECT_EQ(saved.TargetDir.view(), "/home/bbs/Packets/");
  EXPECT_EQ(saved.TransferMode, 'C');
  EXPECT_EQ(saved.LogFileName.view(), "/home/bbs/mail/packets.log");
  EXPECT_EQ(saved.LogMode, 'A');
  EXPECT_EQ(saved.NewExtension.view(), ".QWK");
  EXPECT_EQ(saved.DateFormat, 3);
  // The form has no field for these two; they must come through the save with the values loaded.
  EXPECT_EQ(saved.CollisionMode, 'D');
  EXPECT_EQ(saved.Fill, 0x5A);
  ExpectOnlyRecordChanged();

  // The program that was just edited runs here, so its messages prove that it finds the record
  // where tagsetup wrote it. Mode C shows up as copying, log mode A as appending and date format 3
  // as Month/Year.
  ProcessOptions options;
  options.cwd = dir_.path();
  ProcessResult r = RunProgram(dir_ / "daytag", {"/S"}, options);
  EXPECT_NE(r.err.find("Current FileSpec  : /home/bbs/mail/*.qwk"),
            std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find("File will be copied to /home/bbs/Packets/ after renaming"),
      std::string::npos);
  EXPECT_NE(r.err.find("All transactions will be appended to "
                       "/home/bbs/mail/packets.log"),
            std::string::npos);
  EXPECT_NE(r.err.find("File converted to Month/Year format"),
            std::string::npos);
}

// 7, 0 and a blank in field 7 ring the bell on leaving it and on F10, and the
// cursor stays: what is typed next lands in field 7.
TEST_F(EntryScreenTest, DateFormatOutOfRangeRingsAndKeepsTheCursor) {
  const struct {
    const char* key;
    // Esc must also get out of a form whose current field holds a refused value, without saving.
    bool abort_after;
  } cases[] = {{"7", false}, {"0", true}, {"Space", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    PutRecord(LoadedRecord());
    Start();
    Send({"BTab", c.key, "Tab"});
    // A refused Tab moves nothing, so the bell is the only sign that the key has been handled.
    ASSERT_TRUE(WaitFor([&] { return Bells() == 1; })) << ScreenText();
    EXPECT_EQ(Cursor(), std::make_pair(21, 33));
    EXPECT_EQ(HelpLine(), kFieldRows[6].help);
    Send({"F10"});
    ASSERT_TRUE(WaitFor([&] { return Bells() == 2; }));
    // After the second refusal the form must still be running, not have ended with an error.
    EXPECT_FALSE(PathExists(dir_ / "status"));
    EXPECT_EQ(Cursor(), std::make_pair(21, 33));
    if (c.abort_after) {
      Send({"Escape"});
      ASSERT_EQ(WaitExit(), 0);
      EXPECT_EQ(Exe(), exe_image_);
      continue;
    }
    // The field holds one character, so 5 replaces the refused one, and F10 then goes through.
    Send({"5", "F10"});
    ASSERT_EQ(WaitExit(), 0);
    DefaultsBlock want = LoadedRecord();
    want.DateFormat = 5;
    EXPECT_EQ(Bytes(SavedRecord()), Bytes(want));
  }
}

// Values the form cannot take whole (a 79-character FileSpec,
// bytes that are no characters here) stay as loaded; an out-of-range date
// format sends the cursor to field 7 on F10, which says why.
TEST_F(EntryScreenTest, AcceptMovesToTheFailingFieldAndKeepsUnshownBytes) {
  DefaultsBlock loaded = LoadedRecord();
  // Longer than the 50 characters the field takes and the 45 it shows, so the form has only part
  // of it on screen.
  loaded.FileSpec = std::string(79, 'F');
  // 0x8E cannot start a character in UTF-8; the form shows a question mark in its place but must
  // not save that mark.
  loaded.LogFileName = "\x8E.LOG";
  loaded.DateFormat = 9;
  PutRecord(loaded);
  Start();
  std::string screen = ScreenText();
  EXPECT_NE(screen.find(": " + std::string(45, 'F') + "  ║"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find(": ?.LOG___"), std::string::npos);
  Send({"F10"});
  ASSERT_TRUE(WaitFor([&] { return Bells() == 1; }));
  EXPECT_EQ(Cursor(), std::make_pair(21, 33));
  // The value came from the file and was not typed, so the help line gives the reason in place of
  // the field's usual help.
  EXPECT_EQ(HelpLine(), "Date format 9 in the settings is not one of 1 to 6");
  Send({"2", "F10"});
  ASSERT_EQ(WaitExit(), 0);
  // Only the date format may differ: all 79 characters and the 0x8E byte are expected back.
  loaded.DateFormat = 2;
  EXPECT_EQ(Bytes(SavedRecord()), Bytes(loaded));
}

// Edits three fields and then aborts, once with Esc and once with Ctrl-C. Both are an ordinary end
// with exit status 0.
TEST_F(EntryScreenTest, AbortLeavesTheFileAsItWas) {
  for (const char* key : {"Escape", "C-c"}) {
    SCOPED_TRACE(key);
    PutRecord(LoadedRecord());
    // Taken after PutRecord, which writes the file itself, and before the form starts.
    struct stat before {};
    ASSERT_EQ(stat((dir_ / "daytag").c_str(), &before), 0);
    Start();
    Send({"c:/x", "Tab", "c:/y", "Tab", "m", key});
    ASSERT_EQ(WaitExit(), 0);
    EXPECT_EQ(Exe(), exe_image_);
    struct stat after {};
    ASSERT_EQ(stat((dir_ / "daytag").c_str(), &after), 0);
    // Writing the same bytes back would pass the comparison of contents; the unchanged time, down
    // to the nanosecond, rules that out too.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
}

}  // namespace
}  // namespace daytag::screen_test
