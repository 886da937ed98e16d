// The fixture of the tests of the built daytag as scripts and cron jobs
// use it: a scratch root holding mail/ with packets, copies of daytag with
// other defaults, and the user nobody to run as.
#ifndef DAYTAG_TESTS_SCRIPT_USE_FIXTURE_H_
#define DAYTAG_TESTS_SCRIPT_USE_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/defaults_block.h"
#include "tests/test_support.h"

namespace daytag::testing {

inline const std::string kBanner = kBannerText;
inline constexpr uid_t kNobody = 65534;

// Every entry below dir with its contents: what a run may not change.
inline std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const std::string& name : ListDir(dir)) {
    struct stat st;
    std::string path = dir + name;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      for (const auto& [sub, what] : Tree(path + "/")) {
        tree[name + "/" + sub] = what;
      }
      tree[name + "/"] = "";
    } else {
      tree[name] = ReadFile(path) + " @" + std::to_string(st.st_mtime);
    }
  }
  return tree;
}

// A scratch root (that the user nobody may enter) holding mail/ with
// packets stamped in July 1992.
class ScriptUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ / "mail").c_str(), 0755), 0);
  }

  // A packet in mail/ stamped 4 July 1992 (year 1979: no valid date).
  void Mail(const std::string& name, int year = 1992) {
    WriteFile(root_ / ("mail/" + name), name + " data");
    SetLocalMtime(root_ / ("mail/" + name), year, 7, 4);
  }

  ProcessResult Daytag(const std::vector<std::string>& args,
                       const std::string& program = DAYTAG_BIN,
                       const std::vector<std::string>& prefix = {}) {
    ProcessOptions options;
    options.cwd = root_.path();
    options.prefix = prefix;
    return RunProgram(program, args, options);
  }

  // A copy of daytag, in a folder nobody may read, with its defaults
  // record changed by edit.
  std::string DaytagWith(const std::function<void(DefaultsBlock&)>& edit) {
    EXPECT_EQ(chmod(bin_.path().c_str(), 0755), 0);
    std::string path = bin_ / ("daytag" + std::to_string(++copies_));
    EXPECT_TRUE(testing::CopyWithRecord(DAYTAG_BIN, path, edit));
    return path;
  }

  TempDir root_;
  TempDir bin_;
  int copies_ = 0;
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_SCRIPT_USE_FIXTURE_H_
