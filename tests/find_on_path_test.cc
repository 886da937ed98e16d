// The setup driver's FindOnPath: the order of places it tries for the
// daytag to edit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/file_exists.h"
#include "setup/find_daytag.h"
#include "tests/fault_env.h"
#include "tests/recording_console.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::CopyWithRecord;
using testing::FaultEnv;
using testing::FindRecord;
using testing::Op;
using testing::ReadFile;
using testing::RunProgram;
using testing::SetLocalMtime;
using testing::TempDir;
using testing::WriteFile;

// Makes a scratch directory the current one for its lifetime.
class ScratchCwd {
 public:
  // The old directory is read before the change, so the destructor can go back to it. The
  // destructor's body runs before dir_ is destroyed, so the process has already left the scratch
  // directory by then.
  ScratchCwd() {
    char buf[4096];
    EXPECT_NE(getcwd(buf, sizeof buf), nullptr);
    old_ = buf;
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
  }
  ~ScratchCwd() { EXPECT_EQ(chdir(old_.c_str()), 0); }
  // A copy would change the directory back a second time when it ends.
  ScratchCwd(const ScratchCwd&) = delete;
  ScratchCwd& operator=(const ScratchCwd&) = delete;

 private:
  TempDir dir_;
  std::string old_;
};

// Creates path (relative to the current directory) with its directories;
// a path ending in '/' is a directory.
void MakePath(const std::string& path) {
  // Makes each parent in turn: "opt/setup/daytag" gives "opt", then "opt/setup". The result of
  // mkdir is ignored because paths of one case may share a parent that already exists.
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  // back() needs a path that is not empty.
  if (path.back() != '/') WriteFile(path, "");
}

// The names FindOnPath looked up, in order.
std::vector<std::string> Probed(const FaultEnv& env) {
  // Look-ups that found nothing count too, so the list shows the whole search and where it
  // stopped.
  std::vector<std::string> names;
  for (const testing::Call& c : env.calls()) {
    if (c.op == Op::kGetAttr) names.push_back(c.path);
  }
  return names;
}

TEST(FindOnPathTest, TriesTheNameThenOwnDirectoryThenEachPathEntry) {
  // 250 characters and "/daytag" make 257, over the limit of 255, while the directory's own name
  // is still short enough to create. The file therefore exists, and only the length rule keeps it
  // from being found.
  const std::string long_dir(250, 'L');
  struct Case {
    const char* what;
    std::vector<std::string> paths;  // files, and directories ending in '/'
    std::string own_dir;
    std::string path;
    bool found;
    std::string full_name;
    std::vector<std::string> probed;
  };
  // When nothing is found, the full name is still set, to the bare name. The PATH ":a/::: b :c/"
  // splits into "", "a/", "", "", " b " and "c/": the empty entries give no look-up, "a/" gets no
  // second slash, the blanks around b stay, and "c/" is not reached.
  const Case cases[] = {
      {"nowhere: empty entries skipped, the last one tried",
       {},
       "opt/setup/",
       "dos::util:X",
       false,
       "daytag",
       {"daytag", "opt/setup/daytag", "dos/daytag", "util/daytag", "X/daytag"}},
      {"the current directory first",
       {"daytag", "opt/setup/daytag", "dos/daytag"},
       "opt/setup/",
       "dos",
       true,
       "daytag",
       {"daytag"}},
      {"beside the setup program before the PATH",
       {"opt/setup/daytag", "dos/daytag"},
       "opt/setup",
       "dos",
       true,
       "opt/setup/daytag",
       {"daytag", "opt/setup/daytag"}},
      {"first PATH entry that holds it; entries kept as they are",
       {" b /daytag", "c/daytag"},
       "",
       ":a/::: b :c/",
       true,
       " b /daytag",
       {"daytag", "a/daytag", " b /daytag"}},
      {"a directory of that name is passed over",
       {"c/daytag", "daytag/", "opt/daytag/"},
       "opt/",
       "c",
       true,
       "c/daytag",
       {"daytag", "opt/daytag", "c/daytag"}},
      {"only empty entries", {}, "", ":::", false, "daytag", {"daytag"}},
      {"a name longer than 255 characters is not tried",
       {long_dir + "/daytag"},
       "",
       long_dir + ":c",
       false,
       "daytag",
       {"daytag", "c/daytag"}},
  };
  for (const Case& c : cases) {
    // Must come before MakePath, whose paths are relative; a new directory for each case keeps the
    // files of one from being found in the next.
    ScratchCwd cwd;
    for (const std::string& p : c.paths) MakePath(p);
    FaultEnv env;
    LString<255> full;
    EXPECT_EQ(FindOnPath(env, "daytag", c.own_dir, c.path, &full), c.found)
        << c.what;
    EXPECT_EQ(full.str(), c.full_name) << c.what;
    EXPECT_EQ(Probed(env), c.probed) << c.what;
  }
  FaultEnv env;
  LString<255> full = "x";
  EXPECT_FALSE(FindOnPath(env, "", "/opt/", "/dos", &full));
  EXPECT_TRUE(Probed(env).empty()) << "an empty name is never looked up";
}

TEST(FindOnPathTest, OwnDirectoryHoldsThisProgram) {
  std::string dir = OwnDirectory(*ProcessEnv::Default());
  // Stops the test here on an empty string, for which back() is undefined.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // The name is appended directly, which relies on the slash checked above.
  EXPECT_TRUE(FileExists(*DosEnv::Default(), dir + TEST_PROGRAM_NAME));
}

}  // namespace
}  // namespace daytag
