#include "daytag/run_driver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::size_t CodePoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Records every entry the search hands over; can fail a search or raise
// an interrupt on the first find-next.
class RecordingEnv : public DosEnvWrapper {
 public:
  RecordingEnv() : DosEnvWrapper(DosEnv::Default()) {}
  std::uint16_t FindFirst(std::string_view p, std::uint8_t m, DirSearch* s,
                          SearchRec* f) override {
    patterns.emplace_back(p);
    if (first_code) return first_code;
    return Note(DosEnvWrapper::FindFirst(p, m, s, f), *f);
  }
  std::uint16_t FindFirstIn(DosDir d, std::string_view p, std::uint8_t m,
                            DirSearch* s, SearchRec* f) override {
    patterns.emplace_back(p);
    if (first_code) return first_code;
    return Note(DosEnvWrapper::FindFirstIn(d, p, m, s, f), *f);
  }
  std::uint16_t FindNext(DirSearch* s, SearchRec* f) override {
    if (interrupt_on_next) raise(SIGTERM);
    return Note(DosEnvWrapper::FindNext(s, f), *f);
  }
  std::uint16_t Note(std::uint16_t code, const SearchRec& f) {
    if (code == kDosOk) visited.push_back(f.Name.str());
    return code;
  }
  std::uint16_t first_code = 0;
  bool interrupt_on_next = false;
  std::vector<std::string> patterns;
  std::vector<std::string> visited;
};

class RunDriverTest : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& words) {
    return RunDaytag(words, state);
  }
  RecordingEnv env;
  RecordingConsole console;
  RunState state{&env, &console, ShippedDefaults()};
  TempDir dir;
};

const char* const kBanner[] = {
    "DAYTAG - The Datemark Utility. Version 1.05",
    "The latest version can always be found at the",
};

TEST_F(RunDriverTest, HelpScreenIsTwentyThreeBoxedLinesAfterAClear) {
  EXPECT_EQ(Run({}), 0);
  ASSERT_EQ(console.lines.size(), 23u);
  EXPECT_EQ(console.clears, 1);
  for (const std::string& line : console.lines) {
    EXPECT_EQ(CodePoints(line), 72u) << line;
  }
  EXPECT_EQ(console.lines[2], console.lines[20]);
  EXPECT_EQ(console.lines[0].substr(0, 3), "╒");
  EXPECT_EQ(console.lines[19],
            "│parameters must be separated be \"=\" signs. For Example :      "
            "        │");
  EXPECT_TRUE(env.patterns.empty());
}

TEST_F(RunDriverTest, SettingsReportLines) {
  struct Case {
    char transfer;
    std::string target;
    char log_mode;
    int format;
    std::vector<std::string> lines;
  } cases[] = {
      {'N',
       "",
       'N',
       1,
       {"Current FileSpec  : ", "File will NOT be moved after renaming",
        "No logs of the transaction will be kept",
        "File converted to Month/Day format"}},
      {'C',
       "",
       'A',
       2,
       {"Current FileSpec  : ", "File will be copied to  after renaming",
        "All transactions will be appended to /l.log",
        "File converted to Month/Day/Year format"}},
      {'M',
       "/t/",
       'O',
       4,
       {"Current FileSpec  : ", "File will be moved to /t/ after renaming",
        "All transactions will be written to /l.log",
        "File converted to Day/Month/Date format"}},
      {'x', "", 'o', 7, {"Current FileSpec  : "}},
      {'N',
       "",
       'N',
       3,
       {"Current FileSpec  : ", "File will NOT be moved after renaming",
        "No logs of the transaction will be kept",
        "File converted to Month/Year format"}},
      {'N',
       "",
       'N',
       5,
       {"Current FileSpec  : ", "File will NOT be moved after renaming",
        "No logs of the transaction will be kept",
        "File converted to Day/Month format"}},
      {'N',
       "",
       'N',
       6,
       {"Current FileSpec  : ", "File will NOT be moved after renaming",
        "No logs of the transaction will be kept",
        "File converted to Day/Date format"}},
  };
  for (const Case& c : cases) {
    console.lines.clear();
    state.settings.TransferMode = c.transfer;
    state.settings.TargetDir = c.target;
    state.settings.LogMode = c.log_mode;
    state.settings.LogFileName = "/l.log";
    state.settings.DateFormat = static_cast<std::uint8_t>(c.format);
    ShowSettings(state);
    EXPECT_EQ(console.lines, c.lines) << c.transfer << c.log_mode << c.format;
  }
}

TEST_F(RunDriverTest, RunVisitsEveryMatchDirectoriesIncluded) {
  WriteFile(dir / "B.QWK", "");
  WriteFile(dir / "A.QWK", "");
  WriteFile(dir / "C.TXT", "");
  mkdir((dir / "SUB.QWK").c_str(), 0755);
  EXPECT_EQ(Run({dir.path() + "*.QWK"}), 0);
  EXPECT_EQ(env.visited,
            (std::vector<std::string>{"A.QWK", "B.QWK", "SUB.QWK"}));
  EXPECT_EQ(state.SourceDir.view(), dir.path());
  EXPECT_TRUE(state.ErrorText.empty());
  ASSERT_EQ(console.lines.size(), 3u);  // the banner alone
  EXPECT_EQ(console.lines[0], kBanner[0]);
  EXPECT_EQ(console.lines[1], kBanner[1]);
}

TEST_F(RunDriverTest, CheckFileSpecSetsSourceDirOrTheError) {
  state.settings.FileSpec = "/a/b/*.QWK";
  CheckFileSpec(state);
  EXPECT_EQ(state.SourceDir.view(), "/a/b/");
  state.settings.FileSpec = "*.QWK";
  CheckFileSpec(state);
  EXPECT_EQ(state.SourceDir.view(), "");
  EXPECT_TRUE(state.ErrorText.empty());
  state.settings.FileSpec = "";
  CheckFileSpec(state);
  EXPECT_EQ(state.ErrorText.view(),
            "No filespec specified for the conversion process");
}

TEST_F(RunDriverTest, EmptyFileSpecStillSearchesWithTheEmptyPattern) {
  EXPECT_EQ(Run({"/D"}), 0);
  EXPECT_EQ(env.patterns, (std::vector<std::string>{""}));
  EXPECT_EQ(console.lines.size(), 3u);
}

TEST_F(RunDriverTest, SearchFailuresEndTheRunWithStatusOne) {
  struct Case {
    std::uint16_t code;
    const char* line;
  } cases[] = {
      {3, "Directory does not exist. Terminating program..."},
      {5, "Directory cannot be searched (error 5). Terminating program..."},
      {31, "Directory cannot be searched (error 31). Terminating program..."},
  };
  for (const Case& c : cases) {
    console.lines.clear();
    env.first_code = c.code;
    EXPECT_EQ(Run({"*.QWK"}), 1);
    ASSERT_EQ(console.lines.size(), 4u);
    EXPECT_EQ(console.lines[3], c.line);
  }
}

TEST_F(RunDriverTest, UnusableSettingsStopBeforeAnyFile) {
  WriteFile(dir / "A.QWK", "");
  state.settings.FileSpec = dir.path() + "*.QWK";
  state.settings.DateFormat = 0;
  EXPECT_EQ(Run({"/D"}), 1);
  EXPECT_EQ(console.lines.back(),
            "Date format 0 in the settings is not one of 1 to 6. "
            "Terminating program...");
  state.settings.DateFormat = 1;
  state.settings.LogMode = 'x';
  EXPECT_EQ(Run({"/D"}), 1);
  EXPECT_EQ(console.lines.back(),
            "Log mode 'x' in the settings is not A, O or N. "
            "Terminating program...");
  state.settings.LogMode = 'N';
  state.settings.FileSpec = std::string("/").append(67, 'd').append("/*.QWK");
  EXPECT_EQ(Run({"/D"}), 1);
  EXPECT_EQ(console.lines.back(),
            "The directory part of the FileSpec setting is longer than 67 "
            "characters. Terminating program...");
  EXPECT_TRUE(env.patterns.empty());
  // The resets of a plain run make the same record usable.
  state.settings.LogMode = 'x';
  state.settings.FileSpec = dir.path() + "*.QWK";
  EXPECT_EQ(Run({dir.path() + "*.QWK"}), 0);
}

TEST_F(RunDriverTest, InvalidCommandLineWritesOneLine) {
  EXPECT_EQ(Run({"/X"}), 0);
  EXPECT_EQ(console.lines, (std::vector<std::string>{"Invalid command line"}));
}

TEST_F(RunDriverTest, InterruptEndsTheRunAfterTheFileInHand) {
  for (const char* n : {"A.QWK", "B.QWK", "C.QWK"}) WriteFile(dir / n, "");
  env.interrupt_on_next = true;
  EXPECT_EXIT(
      {
        int status = Run({dir.path() + "*.QWK"});
        std::fprintf(stderr, "visited %zu\n", env.visited.size());
        std::exit(status);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "visited 2");
}

}  // namespace
}  // namespace daytag
