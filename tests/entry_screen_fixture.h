// The fixture of the tests of tagsetup's entry form in a real terminal:
// tagsetup runs inside a private tmux server (80 x 24 unless a test says
// otherwise) on a copy of daytag; keys go in with send-keys, the screen
// comes back with capture-pane (also after tagsetup ended: the pane
// stays), and the saved record is read back from the copy.
#ifndef DAYTAG_TESTS_ENTRY_SCREEN_FIXTURE_H_
#define DAYTAG_TESTS_ENTRY_SCREEN_FIXTURE_H_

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

namespace daytag::screen_test {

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

inline std::string Utf8(const std::u32string& text) {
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

inline std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A captured row from its column (1-based) on, counting a code point as a
// cell (as every cell of the form is).
inline std::string CellsFrom(const std::string& row, int column) {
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

inline ExpectedScreen FormScreen(const FieldTexts& values, int help_field) {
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
inline DefaultsBlock LoadedRecord() {
  DefaultsBlock b = ShippedDefaults();
  b.Fill = 0x5A;
  b.CollisionMode = 'D';
  std::memset(b.FileSpec.data, 'Z', sizeof b.FileSpec.data);
  std::memset(b.TargetDir.data, 'Y', sizeof b.TargetDir.data);
  std::memset(b.LogFileName.data, 'X', sizeof b.LogFileName.data);
  std::memset(b.NewExtension.data, 'W', sizeof b.NewExtension.data);
  return b;
}

inline std::string Bytes(const DefaultsBlock& b) {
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
    WriteFile(dir_ / "run.sh",
              "cd '" + dir_.path() +
                  "' || exit 99\n"
                  "stty -g > stty.before\n"
                  "cd '" +
                  cwd + "' || exit 99\nTERM=" + term + " LANG=" + locale_ +
                  " LC_ALL=" + locale_ + " PATH='" + dir_.path() +
                  ":/usr/bin:/bin' " + launcher_ + " '" TAGSETUP_BIN "' " +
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
  // a row and a width of cells
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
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
  std::string launcher_;  // words run before it (strace), shell-quoted
  std::string original_;
  std::string exe_image_;
  std::size_t offset_ = 0;
};

}  // namespace daytag::screen_test

#endif  // DAYTAG_TESTS_ENTRY_SCREEN_FIXTURE_H_
