// The scratch tree of the tests that run the built daytag on real
// directories: SRC/ and DST/ below a root that holds the log.
#ifndef DAYTAG_TESTS_RENAME_E2E_H_
#define DAYTAG_TESTS_RENAME_E2E_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace daytag::testing {

inline constexpr const char* kNoErrors = "No errors during transaction";

// Files and directories (a name ending in '/') stamped 4 July 1992.
inline void Populate(const std::string& dir,
                     const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    std::string path = dir + n;
    if (n.back() == '/') {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
      path.pop_back();
    } else {
      WriteFile(path, "other");
    }
    SetLocalMtime(path, 1992, 7, 4);
  }
}

// name and its numbered forms 1 to last (the end of the name replaced).
inline std::vector<std::string> Numbered(const std::string& name, int last) {
  std::vector<std::string> names = {name};
  for (int n = 1; n <= last; ++n) {
    std::string digits = std::to_string(n);
    names.push_back(name.substr(0, name.size() - digits.size()) + digits);
  }
  return names;
}

inline std::vector<std::string> Sorted(std::vector<std::string> names) {
  for (std::string& n : names) {
    if (!n.empty() && n.back() == '/') n.pop_back();
  }
  names.erase(std::remove(names.begin(), names.end(), ""), names.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

inline time_t Mtime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// A scratch tree: SRC/ and DST/ below a root that also holds the log.
class RenameE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(src_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dst_.c_str(), 0755), 0);
  }

  // Runs program on spec with args ($SRC, $DST and $ROOT replaced) and,
  // unless told otherwise, the log in the root.
  ProcessResult Daytag(const std::string& spec, std::vector<std::string> args,
                       const std::string& program = DAYTAG_BIN,
                       bool with_log = true) {
    for (std::string& a : args) {
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"$SRC", src_},
            {"$DST", dst_},
            {"$ROOT", root_.path()}}) {
        std::size_t at = a.find(key);
        if (at != std::string::npos) a.replace(at, key.size(), value);
      }
    }
    args.insert(args.begin(), spec);
    if (with_log) args.push_back("/L=" + log_);
    return RunProgram(program, args);
  }

  // A copy of daytag whose defaults record selects deletion of the file in
  // the way instead of numbering.
  std::string DeletionModeDaytag() {
    std::string path = bin_ / "daytag";
    EXPECT_TRUE(testing::CopyWithRecord(
        DAYTAG_BIN, path, [](DefaultsBlock& b) { b.CollisionMode = 'D'; }));
    return path;
  }

  // The log's lines (CR LF removed).
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (std::string line : testing::Lines(ReadFile(log_))) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  TempDir root_;
  TempDir bin_;
  std::string src_ = root_ / "SRC/";
  std::string dst_ = root_ / "DST/";
  std::string log_ = root_ / "LOG.TXT";
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_RENAME_E2E_H_
