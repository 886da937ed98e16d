// tagsetup's entry form in a real terminal: terminals it refuses,
// resizes, the edited and saved file named, the confinement to that file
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
