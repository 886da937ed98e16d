// tagsetup's entry form in a real terminal: terminals it refuses,
// resizes, the edited and saved file named, every byte of a value kept
// (see tests/entry_screen_fixture.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/defaults_files.h"
#include "tests/entry_screen_fixture.h"

namespace daytag::screen_test {
namespace {

// A form that cannot be built names what it lacks: room, or a terminal at
// all on standard input or output (curses would take a file for an 80 x 24
// terminal and draw into it).
TEST_F(EntryScreenTest, TerminalThatCannotHoldTheFormIsReported) {
  const std::string no_terminal =
      "tagsetup needs a terminal to show its form: ";
  const struct {
    int cols, rows;
    const char* status;
    std::string why;
    std::string redirect = "";
  } cases[] = {
      {80, 23, "2",
       "The terminal has 80 x 23 cells; the form needs at least 80 x 24"},
      {79, 24, "2",
       "The terminal has 79 x 24 cells; the form needs at least 80 x 24"},
      {60, 20, "2",
       "The terminal has 60 x 20 cells; the form needs at least 80 x 24"},
      {80, 24, "1", no_terminal + "standard input is not a terminal",
       "< /dev/null"},
      {80, 24, "1", no_terminal + "standard output is not a terminal",
       "> '" + (dir_ / "out") + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " " +
                 c.redirect);
    WriteFile(dir_ / "out", "");
    args_ = c.redirect;
    Start(c.cols, c.rows, "tmux-256color", false);
    ASSERT_EQ(WaitExit(), 1);
    EXPECT_EQ(Lines(ErrText()),
              (std::vector<std::string>{
                  std::string("Error initializing entry screen: ") + c.status,
                  c.why}));
    EXPECT_EQ(ReadFile(dir_ / "out"), "");
    EXPECT_EQ(Exe(), exe_image_);
  }
}

// A TERM that names no terminal able to place the cursor is refused in one
// line before curses starts: nothing reaches the terminal or the file.
TEST_F(EntryScreenTest, TerminalThatCannotPlaceTheCursorIsRefused) {
  const std::string lead =
      "tagsetup needs a terminal that can move the cursor; ";
  const struct {
    const char* term;
    std::string line;
  } cases[] = {
      {"dumb", lead + "TERM=dumb cannot"},
      {"no-such-terminal",
       lead + "TERM=no-such-terminal is unknown to terminfo"},
      {"", lead + "TERM is not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    Start(80, 24, c.term, false);
    ASSERT_EQ(WaitExit(), 1);
    EXPECT_EQ(Lines(ErrText()), std::vector<std::string>{c.line});
    EXPECT_EQ(OutputLines(), std::vector<std::string>{});
    EXPECT_EQ(Exe(), exe_image_);
  }
}

// Shrunk below 80 x 24 mid-edit, the terminal shows a notice; grown again,
// it shows the whole form with the field in hand, its text and its cursor
// as they were. Keys typed meanwhile count, and Esc and F10 work
// throughout.
TEST_F(EntryScreenTest, ResizeRedrawsTheFormAndKeepsTheEdit) {
  const std::string notice = "Terminal too small for the form: 80 x 24 needed";
  const struct {
    const char* what;
    std::vector<std::string> while_small;
    bool grow_again;
    std::vector<std::string> at_end;
    const char* saved;  // FileSpec saved, nullptr for nothing saved
  } cases[] = {
      {"back to 80 x 24, then F10", {"d"}, true, {"x", "F10"}, "abdxc"},
      {"F10 while too small", {"d", "F10"}, false, {}, "abdc"},
      {"Esc while too small", {"d", "Escape"}, false, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutRecord(LoadedRecord());
    Start();
    Send({"abc", "Left"});
    ASSERT_TRUE(WaitFor([&] { return Cursor() == std::make_pair(2, 35); }))
        << ScreenText();
    ASSERT_EQ(Tmux({"resize-window", "-t", "form", "-x", "60", "-y", "20"})
                  .exit_status,
              0);
    ASSERT_TRUE(WaitFor([&] { return Screen()[0] == notice; })) << ScreenText();
    Send(c.while_small);
    if (c.grow_again) {
      ASSERT_EQ(Tmux({"resize-window", "-t", "form", "-x", "80", "-y", "24"})
                    .exit_status,
                0);
      ExpectedScreen expected =
          FormScreen({"abdc", "", "N", "", "N", "", "1"}, 1);
      ASSERT_TRUE(WaitFor([&] {
        std::vector<std::string> screen = Screen();
        for (int row = 1; row <= 24; ++row) {
          if (screen[row - 1] != expected.Row(row)) return false;
        }
        return true;
      })) << ScreenText();
      EXPECT_EQ(Cursor(), std::make_pair(2, 36));
      Send(c.at_end);
    }
    ASSERT_EQ(WaitExit(), 0) << ErrText();
    DefaultsBlock want = LoadedRecord();
    if (c.saved != nullptr) want.FileSpec = c.saved;
    EXPECT_EQ(Bytes(SavedRecord()), Bytes(want));
    EXPECT_EQ(OutputLines(), std::vector<std::string>{
                                 c.saved != nullptr ? "Defaults saved in " +
                                                          RealDir() + "daytag"
                                                    : "Nothing saved"});
  }
}

// Where the terminal has room beyond the form, the edited file is named
// there: below it, else right of it (one column apart); in 80 x 24
// nowhere.
TEST_F(EntryScreenTest, EditedFileNamedWhereThereIsRoom) {
  const std::string text = "Editing " + RealDir() + "daytag";
  const struct {
    int cols, rows;
    int first_row, column;  // where the name starts, 0 for nowhere
  } cases[] = {
      {80, 26, 25, 1},
      {80, 25, 25, 1},
      {100, 24, 1, 82},
      {80, 24, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    Start(c.cols, c.rows);
    std::vector<std::string> rows =
        Lines(Tmux({"capture-pane", "-p", "-t", "form"}).out);
    rows.resize(static_cast<std::size_t>(c.rows));
    // The form's cells are one code point each; what stands beyond them,
    // row after row, is the name.
    std::string beyond;
    for (int r = 1; r <= c.rows; ++r) {
      beyond += TrimRight(CellsFrom(rows[r - 1], r > 24 ? 1 : 82));
    }
    if (c.first_row == 0) {
      EXPECT_EQ(beyond, "");
    } else {
      EXPECT_EQ(beyond, text);
      EXPECT_EQ(CellsFrom(rows[c.first_row - 1], c.column).rfind("Editing", 0),
                0u);
    }
    Send({"Escape"});
    EXPECT_EQ(WaitExit(), 0);
  }
}

// After F10 the terminal names the file the defaults went into; for a file
// of an installed package (dpkg says so), also what an upgrade does and the
// way to defaults of one's own. dpkg gets the path as one word, never
// through a shell.
TEST_F(EntryScreenTest, SavedFileNamedAfterTheForm) {
  const std::string odd = RealDir() + "odd $(touch pwned); dir/";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  const std::string saved = "Defaults saved in " + odd + "daytag";
  const struct {
    const char* what;
    std::string dpkg;  // what the fake dpkg does, "" for none
    std::vector<std::string> lines;
  } cases[] = {
      {"a file of no package", "", {saved}},
      {"a file of a package",
       "echo \"daytag-test: $3\"",
       {saved,
        odd + "daytag belongs to the package daytag-test: an upgrade of the "
              "package replaces it, and these defaults with it.",
        "For defaults of your own, run tagsetup without a path: it edits " +
            DefaultsFilesOfProcess().user + ", which daytag reads first."}},
      {"dpkg names another file only",
       "echo \"daytag-test: $3.other\"",
       {saved}},
      {"dpkg fails", "echo \"daytag-test: $3\"; exit 1", {saved}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((dir_ / "dpkg").c_str());
    std::remove((dir_ / "dpkg.args").c_str());
    if (!c.dpkg.empty()) {
      // Found first on tagsetup's PATH.
      WriteFile(dir_ / "dpkg", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                   (dir_ / "dpkg.args") + "'\n" + c.dpkg +
                                   "\n");
      chmod((dir_ / "dpkg").c_str(), 0755);
    }
    WriteFile(odd + "daytag", exe_image_);
    args_ = "'" + odd + "daytag'";
    Start();
    Send({"x", "F10"});
    ASSERT_EQ(WaitExit(), 0) << ErrText();
    EXPECT_EQ(OutputLines(), c.lines);
    if (!c.dpkg.empty()) {
      EXPECT_EQ(ReadFile(dir_ / "dpkg.args"), "-S\n--\n" + odd + "daytag\n");
    }
    EXPECT_FALSE(PathExists(dir_ / "pwned"));
    EXPECT_FALSE(PathExists(odd + "pwned"));
  }
}

// Once the file is open and the form built, tagsetup is confined by the
// kernel to that file (strace shows the restriction in force): the form
// still runs on its terminal and the save goes into the file.
TEST_F(EntryScreenTest, TheFormRunsConfinedToTheEditedFile) {
  if (std::string why = testing::WhyNoConfinementTrace(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  for (const std::string& word : testing::ConfinementTrace(dir_ / "trace")) {
    launcher_ += "'" + word + "' ";
  }
  Start();
  Send({"x", "F10"});
  ASSERT_EQ(WaitExit(), 0) << ErrText();
  EXPECT_TRUE(testing::ConfinedInTrace(ReadFile(dir_ / "trace")));
  EXPECT_NE(Exe(), exe_image_);
  ExpectOnlyRecordChanged();
}

// Backspace held at the start of a field deletes nothing, here or in the
// field before.
TEST_F(EntryScreenTest, BackspaceAtTheStartOfAFieldStaysThere) {
  DefaultsBlock loaded = LoadedRecord();
  loaded.LogMode = 'A';
  loaded.NewExtension = ".QWK";
  loaded.DateFormat = 3;
  const struct {
    const char* field;
    std::vector<std::string> keys;
    int row;
  } cases[] = {
      {"field 7", {"BTab", "BSpace", "BSpace", "BSpace"}, 21},
      {"field 6", {"BTab", "BTab", "BSpace", "BSpace", "BSpace"}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    PutRecord(loaded);
    Start();
    Send(c.keys);
    Send({"C-k"});  // a key that changes nothing: the ones before are done
    ASSERT_TRUE(WaitFor([&] { return Cursor() == std::make_pair(c.row, 33); }));
    Send({"C-d"});
    ASSERT_EQ(WaitExit(), 0);
    EXPECT_EQ(Bytes(SavedRecord()), Bytes(loaded));
  }
}

// Every byte of a value survives: unedited values are saved as loaded,
// edited ones hold what was kept and what was typed, in the locale's
// encoding; bytes that are no character of the locale show as '?'.
TEST_F(EntryScreenTest, EveryByteOfAValueSurvives) {
  const std::string wide = "\xE7\x94\xA8";  // U+7528, two cells
  auto times = [](int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string cp437_log = "\x84\x81.LOG";
  const std::string wide_log = times(26, wide) + "x";  // 79 bytes
  using Edit = std::function<void(DefaultsBlock&)>;
  struct Case {
    const char* what;
    const char* locale;
    Edit load;
    std::string shown;  // on the form before any key
    std::vector<std::string> keys;
    Edit saved;
    bool rings;  // the terminal may sound bells close together as one
  };
  const Case cases[] = {
      {"edited bytes of another code page, UTF-8",
       "C.UTF-8",
       [&](auto& b) { b.LogFileName = cp437_log; },
       ": ??.LOG___",
       {"Tab", "Tab", "Tab", "End", "x", "F10"},
       [&](auto& b) { b.LogFileName = cp437_log + "x"; },
       false},
      {"edited bytes of another code page, C locale",
       "C",
       [&](auto& b) { b.LogFileName = cp437_log; },
       ": ??.LOG___",
       {"Tab", "Tab", "Tab", "End", "x", "F10"},
       [&](auto& b) { b.LogFileName = cp437_log + "x"; },
       false},
      {"unedited wide characters beyond the field, UTF-8",
       "C.UTF-8",
       [&](auto& b) { b.LogFileName = wide_log; },
       ": " + times(22, wide) + "_",
       {"Tab", "Tab", "Tab", "Tab", "F10"},
       [&](auto&) {},
       false},
      {"unedited wide characters beyond the field, C locale",
       "C",
       [&](auto& b) { b.LogFileName = wide_log; },
       ": " + std::string(45, '?'),
       {"Tab", "Tab", "Tab", "Tab", "F10"},
       [&](auto&) {},
       false},
      {"a 67-character TargetDir without its '/', entered and left",
       "C.UTF-8",
       [](auto& b) { b.TargetDir = std::string(67, 'T'); },
       ": " + std::string(45, 'T'),
       {"Tab", "Tab", "BTab", "BTab", "F10"},
       [](auto&) {},
       false},
      {"edited wide characters beyond the field",
       "C.UTF-8",
       [&](auto& b) { b.LogFileName = wide_log; },
       "",
       {"Tab", "Tab", "Tab", "End", "BSpace", "F10"},
       [&](auto& b) { b.LogFileName = times(25, wide) + "x"; },
       false},
      {"wide characters typed into an empty field",
       "C.UTF-8",
       [](auto&) {},
       "",
       {wide + wide, "F10"},
       [&](auto& b) { b.FileSpec = wide + wide; },
       false},
      {"a character the C locale cannot hold: a bell per byte, the form goes "
       "on",
       "C",
       [](auto&) {},
       "",
       {"\xC3\xA9", "ab", "F10"},
       [](auto& b) { b.FileSpec = "ab"; },
       true},
      {"a wide character past the field's 45 bytes is refused",
       "C.UTF-8",
       [](auto&) {},
       "",
       {"Tab", times(16, wide), "F10"},
       [&](auto& b) { b.TargetDir = times(15, wide) + "/"; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DefaultsBlock loaded = LoadedRecord();
    c.load(loaded);
    PutRecord(loaded);
    locale_ = c.locale;
    Start();
    if (!c.shown.empty()) {
      EXPECT_NE(ScreenText().find(c.shown), std::string::npos) << ScreenText();
    }
    Send(c.keys);
    ASSERT_EQ(WaitExit(), 0) << ErrText();
    DefaultsBlock want = loaded;
    c.saved(want);
    EXPECT_EQ(Bytes(SavedRecord()), Bytes(want));
    EXPECT_EQ(Bells() > 0, c.rings);
  }
}

// tagsetup PATH edits that daytag, also from another folder and with
// another daytag on the PATH.
TEST_F(EntryScreenTest, NamedDaytagEditedFromAnotherFolder) {
  ASSERT_EQ(mkdir((dir_ / "elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir_ / "mine").c_str(), 0755), 0);
  PutRecord(LoadedRecord());
  WriteFile(dir_ / "mine/daytag", exe_image_);
  chmod((dir_ / "mine/daytag").c_str(), 0755);
  cwd_ = dir_ / "elsewhere";
  args_ = "'" + (dir_ / "mine/daytag") + "'";
  Start();
  Send({"/home/me/*.qwk", "F10"});
  ASSERT_EQ(WaitExit(), 0) << ErrText();
  std::string mine = ReadFile(dir_ / "mine/daytag");
  DefaultsBlock want = LoadedRecord();
  want.FileSpec = "/home/me/*.qwk";
  EXPECT_EQ(mine.substr(offset_, kDefaultsBlockSize), Bytes(want));
  EXPECT_EQ(Exe(), exe_image_);  // the daytag on the PATH is untouched
}

// No key of the terminal leaves the form but a lone Esc: keys and
// sequences that a TERM does not name, Alt with a letter and the F-keys are
// read whole and only ring the bell; Home, End, Ins and Del edit under
// every TERM; a pasted line is typed. After each key the field shows what
// it holds, so a sequence's rest typed into it shows there.
TEST_F(EntryScreenTest, NoKeyOfTheTerminalThrowsEditsAway) {
  const struct {
    std::vector<std::string> keys;  // "paste:" and a line to paste
    const char* shows;              // field 1 afterwards
    bool rings;
  } steps[] = {
      {{"abc"}, "abc", false},
      {{"Home", "1"}, "1abc", false},
      {{"End", "2"}, "1abc2", false},
      {{"IC", "Home", "x", "IC"}, "xabc2", false},
      {{"Home", "DC"}, "abc2", false},
      {{"PPage", "p"}, "pabc2", true},
      {{"NPage", "n"}, "pnabc2", true},
      {{"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F11", "F12"},
       "pnabc2",
       true},
      {{"M-a", "M-z", "z"}, "pnzabc2", true},
      {{"hex:1b5b32357e", "hex:1b5b5b41", "hex:1b4f3550", "y"},
       "pnzyabc2",
       true},
      {{"End", "paste:/home/me/*.qwk"}, "pnzyabc2/home/me/*.qwk", false},
  };
  const struct {
    const char* term;
    const char* last_key;  // F10 saves, Esc leaves
  } terminals[] = {
      {"xterm", "F10"},
      {"xterm-256color", "Escape"},
      {"screen-256color", "F10"},
      {"linux", "Escape"},
  };
  for (const auto& t : terminals) {
    SCOPED_TRACE(t.term);
    PutRecord(LoadedRecord());
    Start(80, 24, t.term);
    for (const auto& step : steps) {
      SCOPED_TRACE(step.keys.front());
      const int bells = Bells();
      for (const std::string& key : step.keys) {
        if (key.rfind("paste:", 0) == 0) {
          ASSERT_EQ(
              Tmux({"set-buffer", "-b", "line", key.substr(6)}).exit_status, 0);
          ASSERT_EQ(
              Tmux({"paste-buffer", "-b", "line", "-t", "form"}).exit_status,
              0);
        } else {
          Send({key});
        }
      }
      std::string shows = step.shows;
      shows.resize(45, '_');
      ASSERT_TRUE(WaitFor([&] { return FieldCells(2, 45) == shows; }))
          << ScreenText();
      if (step.rings) {
        EXPECT_TRUE(WaitFor([&] { return Bells() > bells; }));
      }
      ASSERT_FALSE(PathExists(dir_ / "status"));
    }
    Send({t.last_key});
    ASSERT_EQ(WaitExit(), 0) << ErrText();
    DefaultsBlock want = LoadedRecord();
    const bool saved = std::string(t.last_key) == "F10";
    if (saved) want.FileSpec = std::end(steps)[-1].shows;
    EXPECT_EQ(Bytes(SavedRecord()), Bytes(want));
    // The outcome is the last line (the Linux console keeps the form above
    // it).
    EXPECT_EQ(
        OutputLines().back(),
        saved ? "Defaults saved in " + RealDir() + "daytag" : "Nothing saved");
  }
}

// F10 with a value that daytag would refuse to run with shows why on the
// help line, rings the bell and puts the cursor in the field at fault; the
// form stays until the value is mended.
TEST_F(EntryScreenTest, AcceptRefusesWhatDaytagRefuses) {
  using Edit = std::function<void(DefaultsBlock&)>;
  const std::string dir67(67, 'D');
  const struct {
    const char* what;
    Edit load;
    std::vector<std::string> keys;
    const char* why;
    int row;  // of the field at fault
    std::vector<std::string> mend;
    Edit saved;
  } cases[] = {
      {"a log mode of X typed",
       [](auto&) {},
       {"Tab", "Tab", "Tab", "Tab", "x", "F10"},
       "Log mode 'X' in the settings is not A, O or N",
       8,
       {"a", "F10"},
       [](auto& b) { b.LogMode = 'A'; }},
      {"a stored log mode of X, F10 from field 1",
       [](auto& b) { b.LogMode = 'X'; },
       {"F10"},
       "Log mode 'X' in the settings is not A, O or N",
       8,
       {"o", "F10"},
       [](auto& b) { b.LogMode = 'O'; }},
      {"a stored TargetDir without its '/' for a copy",
       [&](auto& b) {
         b.TargetDir = dir67;
         b.TransferMode = 'C';
       },
       {"F10"},
       "The TargetDir setting does not end in '/'",
       4,
       {"Tab", "n", "F10"},
       [](auto& b) { b.TransferMode = 'N'; }},
      {"an extension that is no DOS extension",
       [](auto&) {},
       {"BTab", "BTab", "*", "F10"},
       "New extension in the settings is not a DOS extension",
       10,
       {"End", "BSpace", "q", "F10"},
       [](auto& b) { b.NewExtension = ".Q"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DefaultsBlock loaded = LoadedRecord();
    c.load(loaded);
    PutRecord(loaded);
    Start();
    Send(c.keys);
    ASSERT_TRUE(WaitFor([&] { return HelpLine() == c.why; })) << ScreenText();
    EXPECT_EQ(Cursor(), std::make_pair(c.row, 33));
    EXPECT_TRUE(WaitFor([&] { return Bells() == 1; }));
    EXPECT_FALSE(PathExists(dir_ / "status"));
    Send(c.mend);
    ASSERT_EQ(WaitExit(), 0) << ErrText();
    DefaultsBlock want = loaded;
    c.saved(want);
    EXPECT_EQ(Bytes(SavedRecord()), Bytes(want));
  }
}

// In a locale without UTF-8 the frame is ASCII, and so is the divider above
// the help line.
TEST_F(EntryScreenTest, DividerInALocaleWithoutUtf8) {
  locale_ = "C";
  Start();
  EXPECT_EQ(Screen()[21], "+" + std::string(78, '-') + "+");
  Send({"Escape"});
  EXPECT_EQ(WaitExit(), 0);
}

}  // namespace
}  // namespace daytag::screen_test
