// Numbering of date-coded names against real scratch directories: the
// name FindFreeName settles on, 1 to 999 in turn, and random folders
// against trying every form in turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/dos_stamp.h"
#include "daytag/run/run_driver.h"
#include "daytag/transfer/rename_transfer.h"
#include "host/console.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/rename_fixture.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::FaultEnv;
using testing::kJuly4th1992;
using testing::ListDir;
using testing::Op;
using testing::PathExists;
using testing::ReadFile;
using testing::RenameTest;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// Which name FindFreeName settles on, given the names present.
TEST_F(RenameTest, FindFreeNameNumbersTheEndOfTheWholeName) {
  struct Case {
    const char* name;
    std::vector<std::string> in_source;
    std::vector<std::string> in_target;
    char transfer;
    const char* expected;
  } cases[] = {
      {"KORJUL04.QWK", {}, {}, 'N', "KORJUL04.QWK"},
      {"KORJUL04.QWK",
       {"KORJUL04.QWK", "KORJUL04.QW1"},
       {},
       'N',
       "KORJUL04.QW2"},
      {"KORJUL04.QWK", {}, {"KORJUL04.QWK"}, 'C', "KORJUL04.QW1"},
      {"KORJUL04.QWK", {}, {"KORJUL04.QWK"}, 'N', "KORJUL04.QWK"},
      {"KORJUL04.QWK", {"KORJUL04.QWK"}, {"KORJUL04.QW1"}, 'M', "KORJUL04.QW2"},
      {"KORJUL04", {"KORJUL04"}, {}, 'N', "KORJUL01"},
      // A directory of that name does not count as taken.
      {"KORJUL04.QWK", {"KORJUL04.QWK/"}, {}, 'N', "KORJUL04.QWK"},
  };
  for (const Case& c : cases) {
    TempDir s, t;
    for (const std::string& n : c.in_source) {
      if (n.back() == '/') {
        mkdir((s / n).c_str(), 0755);
      } else {
        WriteFile(s / n, "");
      }
    }
    for (const std::string& n : c.in_target) WriteFile(t / n, "");
    state_.run.SourceDir = s.path();
    state_.run.settings.TargetDir = t.path();
    state_.run.settings.TransferMode = TransferModeOf(c.transfer);
    LString<255> name(c.name);
    ASSERT_TRUE(FindFreeName(state_.run, state_.caches, &name)) << c.name;
    EXPECT_EQ(name.view(), c.expected) << c.name << " " << c.transfer;
  }
}

// Files that all get one date-coded name, renamed one after another: the
// names numbering gives them, in the order it gives them, and the first
// file that finds no free name any more.
TEST_F(RenameTest, NumberingCountsOneToNineHundredNinetyNine) {
  struct Case {
    const char* ext;
    int files;
    std::vector<std::string> named;  // a sample of the names, in order given
    int unnamed;                     // files left with no free name
  } cases[] = {
      {".QWK",
       101,
       {"KORJUL04.QWK", "KORJUL04.QW1", "KORJUL04.QW9", "KORJUL04.Q10",
        "KORJUL04.Q99", "KORJUL04.100"},
       0},
      {"",
       101,
       {"KORJUL04", "KORJUL01", "KORJUL09", "KORJUL10", "KORJUL99", "KORJU100"},
       0},
      // Digits past a one-letter extension would run into the base.
      {".Q", 12, {"KORJUL04.Q", "KORJUL04.1", "KORJUL04.9"}, 2},
      {".QWK", 1001, {"KORJUL04.QWK", "KORJUL04.999"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.files));
    TempDir s;
    state_.run.SourceDir = s.path();
    FaultEnv env;
    env.JournalOnly({Op::kRename});
    state_.run.env = &env;
    std::vector<std::string> given;
    int unnamed = 0;
    for (int i = 0; i < c.files; ++i) {
      char old_name[16];
      std::snprintf(old_name, sizeof old_name, "KOR%04d%s", i, c.ext);
      WriteFile(s / old_name, "");
      std::size_t renames = env.calls().size();
      Run(old_name);
      if (env.calls().size() == renames) {
        EXPECT_EQ(outcome_.text(), kNoFreeNameText);
        EXPECT_TRUE(PathExists(s / old_name));
        ++unnamed;
        continue;
      }
      given.push_back(env.calls().back().path.substr(s.path().size()));
    }
    EXPECT_EQ(unnamed, c.unnamed);
    EXPECT_EQ(given.size(), static_cast<std::size_t>(c.files - c.unnamed));
    // The sample appears in the order given, each name exactly once.
    auto at = given.begin();
    for (const std::string& name : c.named) {
      at = std::find(at, given.end(), name);
      ASSERT_NE(at, given.end()) << name;
    }
    EXPECT_EQ(std::set<std::string>(given.begin(), given.end()).size(),
              given.size());
    state_.run.env = &env_;
  }
}

// The reference numbering: every form tried in turn on disk, a form is
// taken when a file (no directory) of that name is in the source folder or,
// with a copy, in the target folder.
void ReferenceRun(const std::string& src, const std::string& dst) {
  auto is_file = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  };
  for (const std::string& name : ListDir(src)) {
    // The pattern *.QW?: an extension of QW and at most one more letter.
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || name.substr(dot, 3) != ".QW" ||
        name.size() - dot > 4 || !is_file(src + name)) {
      continue;
    }
    struct stat st;
    stat((src + name).c_str(), &st);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    char day[3];
    std::snprintf(day, sizeof day, "%02d", tm.tm_mday);
    const std::string unnumbered =
        name.substr(0, 3) + months[tm.tm_mon] + day + name.substr(dot);
    if (unnumbered == name) continue;
    for (int n = 0; n <= 999; ++n) {
      std::string form = unnumbered;
      if (n > 0) {
        std::string digits = std::to_string(n);
        form.replace(form.size() - digits.size(), digits.size(), digits);
      }
      if (is_file(src + form) || (!dst.empty() && is_file(dst + form))) {
        continue;
      }
      // A directory of that name makes the rename fail.
      if (rename((src + name).c_str(), (src + form).c_str()) == 0 &&
          !dst.empty()) {
        WriteFile(dst + form, ReadFile(src + form));
      }
      break;
    }
  }
}

// Random folders where many files share a date-coded name, with numbered
// names, directories and target files in the way: a run gives every file
// the name that trying every form in turn gives it.
TEST(NumberingTest, SameNamesAsTryingEveryFormInTurn) {
  std::mt19937 rng(5);
  const char* prefixes[] = {"KOR", "ABC"};
  for (int round = 0; round < 12; ++round) {
    const bool copy = round % 2 == 1;
    TempDir run_src, run_dst, ref_src, ref_dst;
    std::vector<std::pair<std::string, std::string>> files;  // name, where
    const int count = 20 + static_cast<int>(rng() % 120);
    for (int i = 0; i < count; ++i) {
      std::string prefix = prefixes[rng() % 2];
      char name[16];
      unsigned r = static_cast<unsigned>(rng() % 10);
      if (r < 7) {
        std::string tail;
        for (int k = 0; k < 5; ++k) tail += "0123456789JKLZ"[rng() % 14];
        std::snprintf(name, sizeof name, "%s%s.QWK", prefix.c_str(),
                      tail.c_str());
      } else {
        std::snprintf(name, sizeof name, "%sJUL04.Q%02u", prefix.c_str(),
                      static_cast<unsigned>(rng() % 30));
      }
      files.emplace_back(name, r == 9 ? (copy ? "target" : "dir") : "source");
      if (r == 8) files.emplace_back(name, "dir");
    }
    for (auto [src, dst] :
         {std::pair<const TempDir*, const TempDir*>{&run_src, &run_dst},
          {&ref_src, &ref_dst}}) {
      for (const auto& [name, where] : files) {
        const std::string path = (where == "target" ? *dst : *src) / name;
        if (where == "dir") {
          mkdir((*src / ("D" + name)).c_str(), 0755);
          mkdir((*src / name.substr(0, 3)).c_str(), 0755);
        } else {
          WriteFile(path, name);
          SetLocalMtime(path, 1992, 7, 4);
        }
      }
      if (round % 3 == 0) {  // a directory that bears its own name
        mkdir((*src / "KORJUL04.QWK").c_str(), 0755);
        SetLocalMtime(*src / "KORJUL04.QWK", 1992, 7, 4);
      } else if (round % 3 == 1) {  // renamed away, its name free again
        WriteFile(*src / "KORJUL04.QWK", "January");
        SetLocalMtime(*src / "KORJUL04.QWK", 1992, 1, 1);
      } else {  // a numbered form renamed away frees its number
        WriteFile(*src / "KORJUL04.QW3", "January");
        SetLocalMtime(*src / "KORJUL04.QW3", 1992, 1, 1);
      }
    }
    RecordingConsole console;
    RunSetup state(DosEnv::Default(), &console, ShippedDefaults());
    std::vector<std::string> words = {run_src.path() + "*.QW?", "/V=1"};
    if (copy) words.push_back("/C=" + run_dst.path());
    ASSERT_LE(RunDaytag(words, state), 1);  // 1: a file failed
    ReferenceRun(ref_src.path(), copy ? ref_dst.path() : "");
    ASSERT_EQ(ListDir(run_src.path()), ListDir(ref_src.path()))
        << "round " << round;
    ASSERT_EQ(ListDir(run_dst.path()), ListDir(ref_dst.path()))
        << "round " << round;
  }
}

}  // namespace
}  // namespace daytag
