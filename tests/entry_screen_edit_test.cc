// tagsetup's entry form in a real terminal, key by key: every byte of a
// value kept, no key throwing edits away, F10 refusing what daytag would
// refuse (see tests/entry_screen_fixture.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/entry_screen_fixture.h"

namespace daytag::screen_test {
namespace {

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

}  // namespace
}  // namespace daytag::screen_test
