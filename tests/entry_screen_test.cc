// tagsetup's entry form in a real terminal: tagsetup runs inside a private
// tmux server (80 x 24 unless a test says otherwise) on a copy of daytag;
// keys go in with send-keys, the screen comes back with capture-pane (also
// after tagsetup ended: the pane stays), and the saved record is read back
// from the copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/defaults_block.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::Lines;
using testing::PathExists;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

constexpr char kMarker[] =
    "\x04"
    "1.05";

// Rows of the fields, in field order, and their help lines.
struct FieldRow {
  int row;
  const char* help;
};
constexpr FieldRow kFieldRows[7] = {
    {2, "Enter the file spec to process. (e.g. C:\\*.QWK)"},
    {4, "Enter the directory to copy or move the file to"},
    {5, "C=Copy file to directory M=Move file to directory N=Neither"},
    {7, "Enter the DOS file name you want a log of all transactions logged"},
    {8,
     "A=Append transactions to file  O=Overwrite existing log file  "
     "N=Neither"},
    {10, "Enter the new extension you want for the file (Blank for same)"},
    {21, "Select the date conversion type you want (1..6)"},
};

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A captured row from its column (1-based) on, counting a code point as a
// cell (as every cell of the form is).
std::string CellsFrom(const std::string& row, int column) {
  std::size_t at = 0;
  for (int cell = 1; cell < column && at < row.size(); ++cell) {
    do {
      ++at;
    } while (at < row.size() &&
             (static_cast<unsigned char>(row[at]) & 0xC0) == 0x80);
  }
  return row.substr(at);
}

// The screen as the form should draw it: 24 rows of 80 cells.
class ExpectedScreen {
 public:
  ExpectedScreen() : rows_(24, std::u32string(80, U' ')) {}
  void Put(int row, int column, const std::string& ascii) {
    for (std::size_t i = 0; i < ascii.size(); ++i) {
      rows_[row - 1][column - 1 + i] = static_cast<unsigned char>(ascii[i]);
    }
  }
  void Put(int row, int column, char32_t c) { rows_[row - 1][column - 1] = c; }
  std::string Row(int row) const { return TrimRight(Utf8(rows_[row - 1])); }

 private:
  std::vector<std::u32string> rows_;
};

// The values the seven fields show, in field order.
using FieldTexts = std::vector<std::string>;

ExpectedScreen FormScreen(const FieldTexts& values, int help_field) {
  ExpectedScreen s;
  s.Put(1, 1, U'╔');
  s.Put(1, 80, U'╗');
  s.Put(24, 1, U'╚');
  s.Put(24, 80, U'╝');
  for (int c = 2; c <= 79; ++c) {
    s.Put(1, c, U'═');
    s.Put(24, c, U'═');
    s.Put(22, c, U'─');
  }
  for (int r = 2; r <= 23; ++r) {
    s.Put(r, 1, U'║');
    s.Put(r, 80, U'║');
  }
  s.Put(22, 1, U'╟');
  s.Put(22, 80, U'╢');
  s.Put(1, 27, "DAYTAG DEFAULT SETUP SCREEN");
  s.Put(24, 53, "ESC-Abort F10-Save defaults");
  s.Put(5, 36, "(C=Copy  M=Move  N=Neither) ");
  s.Put(8, 36, "(A=Append O=Overwrite N=Neither)");
  s.Put(12, 3, "OPTION");
  s.Put(12, 18, "FORMAT");
  s.Put(12, 33, "EXAMPLE");
  const char* formats[6][2] = {
      {"Month,Day", "KORJUL04"},  {"Month,Day,Year", "KJUL0492"},
      {"Month,Year", "KORJUL92"}, {"Day,Month,Date", "SATJUL04"},
      {"Day,Month", "KOSATJUL"},  {"Day,Date", "KORSAT04"}};
  for (int i = 0; i < 6; ++i) {
    s.Put(14 + i, 5, std::to_string(i + 1));
    s.Put(14 + i, 16, formats[i][0]);
    s.Put(14 + i, 31,
          std::string("KORVELIN.QWK ---->  ") + formats[i][1] + ".QWK");
  }
  const char* prompts[7] = {
      "File Specification           :", "Directory to Copy or Move to :",
      "Copy or Move file            :", "Full name of log file to use :",
      "Append or Overwrite Log file :", "New extension of file        :",
      "Date type to use             :"};
  const std::size_t widths[7] = {45, 45, 1, 45, 1, 4, 1};
  for (int i = 0; i < 7; ++i) {
    s.Put(kFieldRows[i].row, 2, prompts[i]);
    std::string cell = values[i].substr(0, widths[i]);
    cell.resize(widths[i], '_');
    s.Put(kFieldRows[i].row, 33, cell);
  }
  std::string help = kFieldRows[help_field - 1].help;
  help.resize(78, ' ');
  s.Put(23, 2, help);
  return s;
}

// A record as daytag may carry it: empty bound strings with old characters
// behind their length, and CollisionMode and the fill byte not shipped.
DefaultsBlock LoadedRecord() {
  DefaultsBlock b = ShippedDefaults();
  b.Fill = 0x5A;
  b.CollisionMode = 'D';
  std::memset(b.FileSpec.data, 'Z', sizeof b.FileSpec.data);
  std::memset(b.TargetDir.data, 'Y', sizeof b.TargetDir.data);
  std::memset(b.LogFileName.data, 'X', sizeof b.LogFileName.data);
  std::memset(b.NewExtension.data, 'W', sizeof b.NewExtension.data);
  return b;
}

std::string Bytes(const DefaultsBlock& b) {
  return std::string(reinterpret_cast<const char*>(RecordBytes(b)),
                     kDefaultsBlockSize);
}

// One copy of daytag in a scratch directory and the tmux server that runs
// tagsetup on it. Started again for each run of the form.
class EntryScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = ReadFile(DAYTAG_BIN);
    offset_ = original_.find(std::string(kMarker, 5));
    ASSERT_NE(offset_, std::string::npos);
    PutRecord(ShippedDefaults());
  }
  void TearDown() override { Tmux({"kill-server"}); }

  // The copy of daytag with record in place of its own.
  void PutRecord(const DefaultsBlock& record) {
    exe_image_ = original_;
    exe_image_.replace(offset_, kDefaultsBlockSize, Bytes(record));
    WriteFile(dir_ / "daytag", exe_image_);
    chmod((dir_ / "daytag").c_str(), 0755);
  }

  std::string Exe() const { return ReadFile(dir_ / "daytag"); }

  DefaultsBlock SavedRecord() const {
    DefaultsBlock b{};
    std::string exe = Exe();
    if (exe.size() >= offset_ + kDefaultsBlockSize) {
      std::memcpy(RecordBytes(b), exe.data() + offset_, kDefaultsBlockSize);
    }
    return b;
  }

  ProcessResult Tmux(std::vector<std::string> args) {
    if (!PathExists(dir_ / "tmux.conf")) {
      WriteFile(dir_ / "tmux.conf", "set -g remain-on-exit on\n");
    }
    args.insert(args.begin(),
                {"-u", "-S", dir_ / "tmux.sock", "-f", dir_ / "tmux.conf"});
    ProcessOptions options;
    options.env = {{"LC_ALL", "C.UTF-8"}};
    options.unset_env = {"TMUX"};
    return RunProgram("tmux", args, options);
  }

  // Runs tagsetup in a fresh server at cols x rows with TERM=term. With
  // expect_form, waits until the form shows its first help line.
  void Start(int cols = 80, int rows = 24,
             const std::string& term = "tmux-256color",
             bool expect_form = true) {
    Tmux({"kill-server"});
    for (const char* f : {"status", "bells", "err"}) {
      std::remove((dir_ / f).c_str());
    }
    // The terminal's modes before and after show that it is left usable;
    // daytag is found in the current directory, ahead of the build's own.
    const std::string cwd = cwd_.empty() ? dir_.path() : cwd_;
    // The pane of an earlier run stays until its server is gone.
    std::remove((dir_ / "tmux.sock").c_str());
    WriteFile(dir_ / "run.sh", "cd '" + dir_.path() +
                                   "' || exit 99\n"
                                   "stty -g > stty.before\n"
                                   "cd '" +
                                   cwd + "' || exit 99\nTERM=" + term +
                                   " LANG=" + locale_ + " LC_ALL=" + locale_ +
                                   " PATH='" + dir_.path() +
                                   ":/usr/bin:/bin' '" TAGSETUP_BIN "' " +
                                   args_ + " 2> '" + dir_.path() +
                                   "err'\n"
                                   "echo $? > '" +
                                   dir_.path() +
                                   "status.new'\n"
                                   "cd '" +
                                   dir_.path() +
                                   "'\n"
                                   "stty -g > stty.after\n"
                                   "mv status.new status\n");
    ProcessResult r =
        Tmux({"new-session", "-d", "-x", std::to_string(cols), "-y",
              std::to_string(rows), "-s", "form", "sh " + (dir_ / "run.sh"),
              ";", "set-hook", "-g", "alert-bell",
              "run-shell \"echo bell >> '" + (dir_ / "bells") + "'\""});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    if (expect_form) {
      // Row 23 holds the first help line (the frame's cells around it
      // differ from locale to locale).
      ASSERT_TRUE(WaitFor([&] {
        return Screen()[22].find(kFieldRows[0].help) != std::string::npos;
      })) << ScreenText();
    }
  }

  static bool WaitFor(const std::function<bool()>& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ready();
  }

  // The screen, 25 rows without trailing blanks.
  std::vector<std::string> Screen() {
    std::vector<std::string> rows =
        Lines(Tmux({"capture-pane", "-p", "-t", "form"}).out);
    rows.resize(25);
    for (std::string& row : rows) row = TrimRight(row);
    return rows;
  }
  std::string ScreenText() {
    std::string text;
    for (const std::string& row : Screen()) text += row + "\n";
    return text;
  }
  // The help line's text (columns 2 to 79 of row 23, trailing blanks cut).
  std::string HelpLine() {
    std::string row = Screen()[22];
    const std::string bar = "║";
    if (row.rfind(bar, 0) != 0) return "";
    row.erase(0, bar.size());
    if (row.size() >= bar.size() &&
        row.compare(row.size() - bar.size(), bar.size(), bar) == 0) {
      row.erase(row.size() - bar.size());
    }
    return TrimRight(row);
  }
  // Columns 33 on of a row (ASCII only).
  std::string FieldCells(int row, std::size_t width) {
    std::string text = Screen()[row - 1];
    std::size_t start = text.find(':');
    return start == std::string::npos ? "" : text.substr(start + 2, width);
  }
  // 1-based row and column of the cursor.
  std::pair<int, int> Cursor() {
    std::string pos =
        Tmux({"display", "-p", "-t", "form", "#{cursor_y},#{cursor_x}"}).out;
    int row = -1, column = -1;
    std::sscanf(pos.c_str(), "%d,%d", &row, &column);
    return {row + 1, column + 1};
  }
  int Bells() {
    int n = 0;
    for (const std::string& line : Lines(ReadFile(dir_ / "bells"))) {
      n += line == "bell";
    }
    return n;
  }

  // Each key separately: a tmux key name, literal text, or "hex:" and the
  // bytes of a sequence.
  void Send(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
      std::vector<std::string> args = {"send-keys", "-t", "form"};
      if (key.rfind("hex:", 0) == 0) {
        args.push_back("-H");
        for (std::size_t i = 4; i + 1 < key.size(); i += 2) {
          args.push_back(key.substr(i, 2));
        }
      } else {
        args.push_back(key);
      }
      ASSERT_EQ(Tmux(args).exit_status, 0) << key;
    }
  }

  // Waits for tagsetup to end; its exit code, the terminal checked to be
  // back in the modes it had.
  int WaitExit() {
    if (!WaitFor([&] { return PathExists(dir_ / "status"); })) {
      ADD_FAILURE() << "tagsetup did not end:\n" << ScreenText();
      return -1;
    }
    // Once the pane is dead, tmux has shown all that was written to it.
    EXPECT_TRUE(WaitFor([&] {
      return Tmux({"display", "-p", "-t", "form", "#{pane_dead}"}).out == "1\n";
    }));
    EXPECT_EQ(ReadFile(dir_ / "stty.before"), ReadFile(dir_ / "stty.after"));
    return std::atoi(ReadFile(dir_ / "status").c_str());
  }
  std::string ErrText() { return ReadFile(dir_ / "err"); }

  // The lines tagsetup left in the terminal after it ended (the history
  // too), wrapped ones joined, without the blank ones and tmux's own.
  std::vector<std::string> OutputLines() {
    std::vector<std::string> out;
    for (std::string& row : Lines(
             Tmux({"capture-pane", "-p", "-J", "-S", "-", "-t", "form"}).out)) {
      row = TrimRight(row);
      if (!row.empty() && row.rfind("Pane is dead", 0) != 0) out.push_back(row);
    }
    return out;
  }

  // The scratch directory with symbolic links resolved, ending in '/'.
  std::string RealDir() const {
    char* real = realpath(dir_.path().c_str(), nullptr);
    std::string out = real != nullptr ? std::string(real) + "/" : "";
    std::free(real);
    return out;
  }

  // Everything of the file but the record is as built.
  void ExpectOnlyRecordChanged() {
    std::string exe = Exe();
    ASSERT_EQ(exe.size(), original_.size());
    EXPECT_TRUE(exe.compare(0, offset_, original_, 0, offset_) == 0);
    std::size_t end = offset_ + kDefaultsBlockSize;
    EXPECT_TRUE(exe.compare(end, std::string::npos, original_, end,
                            std::string::npos) == 0);
  }

  TempDir dir_;
  std::string locale_ = "C.UTF-8";  // tagsetup's LANG and LC_ALL
  std::string args_;                // its command line, shell-quoted
  std::string cwd_;                 // its current directory, "" for dir_
  std::string original_;
  std::string exe_image_;
  std::size_t offset_ = 0;
};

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
    EXPECT_EQ(Cursor(), std::make_pair(2, 33));
    std::string attrs =
        Lines(Tmux({"capture-pane", "-e", "-p", "-t", "form"}).out)[22];
    std::string lead = attrs.substr(0, attrs.find("Enter"));
    for (const std::string& sgr : c.help_sgr) {
      EXPECT_NE(lead.find(sgr), std::string::npos) << sgr;
    }
    EXPECT_EQ(lead.find("44m") != std::string::npos, c.help_sgr.size() > 1);
    Send({"Escape"});
    EXPECT_EQ(WaitExit(), 0);
  }
}

TEST_F(EntryScreenTest, HelpLineFollowsTheCursorAndMovesWrap) {
  Start();
  // Tab visits the fields in order and wraps to the first.
  for (int i = 1; i <= 7; ++i) {
    const FieldRow& f = kFieldRows[i % 7];
    Send({"Tab"});
    ASSERT_TRUE(WaitFor([&] { return HelpLine() == f.help; })) << i;
    EXPECT_EQ(Cursor(), std::make_pair(f.row, 33)) << i;
  }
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
  ASSERT_TRUE(WaitFor([&] { return FieldCells(10, 4) == ".QWK"; }))
      << ScreenText();
  EXPECT_EQ(Bells(), 0);
  Send({"Escape"});
  EXPECT_EQ(WaitExit(), 0);
}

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Start();
    Send(c.keys);
    std::string want = c.shown;
    // The pad character fills the rest of the 45 columns; 用 takes two.
    std::size_t cells = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(want[i]);
      if ((ch & 0xC0) != 0x80) cells += ch >= 0xE0 ? 2 : 1;
    }
    want.append(45 - cells, '_');
    ASSERT_TRUE(WaitFor([&] {
      std::string row = Screen()[1];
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
    Edit edit;
    int bells;
  };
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
      {"choices take any letter",
       {"Tab", "Tab", "x", "Tab", "Tab", "o", "F10"},
       [](DefaultsBlock& b) {
         b.TransferMode = 'X';
         b.LogMode = 'O';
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
    PutRecord(LoadedRecord());
    Start();
    Send(c.keys);
    ASSERT_EQ(WaitExit(), 0) << ErrText();
    DefaultsBlock want = LoadedRecord();
    c.edit(want);
    EXPECT_EQ(Bytes(SavedRecord()), Bytes(want));
    EXPECT_EQ(SavedRecord().CollisionMode, 'D');
    ExpectOnlyRecordChanged();
    EXPECT_EQ(Bells(), c.bells);
  }
}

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
  EXPECT_EQ(saved.CollisionMode, 'D');
  EXPECT_EQ(saved.Fill, 0x5A);
  ExpectOnlyRecordChanged();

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
    bool abort_after;
  } cases[] = {{"7", false}, {"0", true}, {"Space", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    PutRecord(LoadedRecord());
    Start();
    Send({"BTab", c.key, "Tab"});
    ASSERT_TRUE(WaitFor([&] { return Bells() == 1; })) << ScreenText();
    EXPECT_EQ(Cursor(), std::make_pair(21, 33));
    EXPECT_EQ(HelpLine(), kFieldRows[6].help);
    Send({"F10"});
    ASSERT_TRUE(WaitFor([&] { return Bells() == 2; }));
    EXPECT_FALSE(PathExists(dir_ / "status"));
    EXPECT_EQ(Cursor(), std::make_pair(21, 33));
    if (c.abort_after) {
      Send({"Escape"});
      ASSERT_EQ(WaitExit(), 0);
      EXPECT_EQ(Exe(), exe_image_);
      continue;
    }
    Send({"5", "F10"});
    ASSERT_EQ(WaitExit(), 0);
    DefaultsBlock want = LoadedRecord();
    want.DateFormat = 5;
    EXPECT_EQ(Bytes(SavedRecord()), Bytes(want));
  }
}

// Values the form cannot take whole (a 79-character FileSpec,
// bytes that are no characters here) stay as loaded; an out-of-range date
// format sends the cursor to field 7 on F10.
TEST_F(EntryScreenTest, AcceptMovesToTheFailingFieldAndKeepsUnshownBytes) {
  DefaultsBlock loaded = LoadedRecord();
  loaded.FileSpec = std::string(79, 'F');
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
  EXPECT_EQ(HelpLine(), kFieldRows[6].help);
  Send({"2", "F10"});
  ASSERT_EQ(WaitExit(), 0);
  loaded.DateFormat = 2;
  EXPECT_EQ(Bytes(SavedRecord()), Bytes(loaded));
}

TEST_F(EntryScreenTest, AbortLeavesTheFileAsItWas) {
  for (const char* key : {"Escape", "C-c"}) {
    SCOPED_TRACE(key);
    PutRecord(LoadedRecord());
    struct stat before {};
    ASSERT_EQ(stat((dir_ / "daytag").c_str(), &before), 0);
    Start();
    Send({"c:/x", "Tab", "c:/y", "Tab", "m", key});
    ASSERT_EQ(WaitExit(), 0);
    EXPECT_EQ(Exe(), exe_image_);
    struct stat after {};
    ASSERT_EQ(stat((dir_ / "daytag").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
}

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
        "For defaults of your own, copy daytag into ~/bin and run: tagsetup "
        "~/bin/daytag; ~/bin must come before " +
            odd.substr(0, odd.size() - 1) +
            " in PATH, and hash -r makes bash forget the old place."}},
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

}  // namespace
}  // namespace daytag
