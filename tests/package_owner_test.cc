// The package of a file as dpkg -S tells it: only a line that names the
// very path counts, and dpkg gets the path as one word of its argument
// vector, never through a shell. A fake dpkg on PATH records its words.
#include "setup/package_owner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/process_env.h"
#include "tests/fake_process_env.h"
#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::FakeProcessEnv;
using testing::PathExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(OwnerInDpkgOutputTest, OnlyALineOfThePathItselfCounts) {
  const std::string path = "/usr/bin/daytag";
  const struct {
    std::string output;
    std::string owner;
  } cases[] = {
      {"daytag: /usr/bin/daytag\n", "daytag"},
      {"daytag:amd64: /usr/bin/daytag\n", "daytag:amd64"},
      {"daytag, other: /usr/bin/daytag", "daytag, other"},
      {"diversion by local from: /usr/bin/daytag\n"
       "diversion by local to: /usr/bin/daytag.distrib\n"
       "daytag: /usr/bin/daytag\n",
       "daytag"},
      {"diversion by local from: /usr/bin/daytag\n", ""},
      // A pattern match of other files.
      {"daytag: /usr/bin/daytag.real\nx: /usr/bin/daytag2\n", ""},
      {"daytag: /usr/bin\n", ""},
      {": /usr/bin/daytag\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OwnerInDpkgOutput(c.output, path), c.owner) << c.output;
  }
}

class OwningPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    setenv("PATH", (dir_.path() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  // A dpkg that records its words, one a line, then runs body.
  void FakeDpkg(const std::string& body) {
    WriteFile(dir_ / "dpkg", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                 (dir_ / "args") + "'\n" + body + "\n");
    ASSERT_EQ(chmod((dir_ / "dpkg").c_str(), 0755), 0);
  }

  TempDir dir_;
  std::string old_path_;
};

TEST_F(OwningPackageTest, AsksDpkgWithThePathAsOneWord) {
  const std::string odd = dir_.path() + "it's $(touch pwned); `touch pwned` *";
  const struct {
    const char* what;
    std::string body;
    std::string owner;
  } cases[] = {
      {"owned", "echo \"pkg: $3\"", "pkg"},
      {"owned, with noise on standard error", "echo oops >&2; echo \"pkg: $3\"",
       "pkg"},
      {"not owned", "echo 'dpkg-query: no path found' >&2; exit 1", ""},
      {"a listing but a failure", "echo \"pkg: $3\"; exit 2", ""},
      {"killed", "kill -9 $$", ""},
  };
  for (const auto& c : cases) {
    FakeDpkg(c.body);
    EXPECT_EQ(OwningPackage(*ProcessEnv::Default(), odd), c.owner) << c.what;
    EXPECT_EQ(ReadFile(dir_ / "args"), "-S\n--\n" + odd + "\n") << c.what;
    EXPECT_FALSE(PathExists(dir_ / "pwned")) << c.what;
    EXPECT_FALSE(PathExists("pwned")) << c.what;
  }
}

TEST_F(OwningPackageTest, NoAnswerWithoutDpkgOrAnAbsolutePath) {
  setenv("PATH", dir_.path().c_str(), 1);  // no dpkg anywhere on it
  EXPECT_EQ(OwningPackage(*ProcessEnv::Default(), "/usr/bin/daytag"), "");
  setenv("PATH", (dir_.path() + ":/usr/bin:/bin").c_str(), 1);
  FakeDpkg("echo \"pkg: $3\"");
  EXPECT_EQ(OwningPackage(*ProcessEnv::Default(), "daytag"), "");
  EXPECT_FALSE(PathExists(dir_ / "args")) << "dpkg must not run";
}

// On a double of the process: under DPKG_ROOT the path inside that root is
// asked about as the package lists it, and only a run that exits with 0
// tells an owner.
TEST(OwningPackageOfAProcessTest, AsksAboutThePathAsThePackageListsIt) {
  using Runs = std::vector<std::vector<std::string>>;
  const auto asked = [](const std::string& path) {
    return Runs{{"dpkg", "-S", "--", path}};
  };
  const struct {
    const char* what;
    const char* root;  // DPKG_ROOT, nullptr for unset
    std::string path;
    Runs runs;
  } cases[] = {
      {"no root", nullptr, "/usr/bin/daytag", asked("/usr/bin/daytag")},
      {"an empty root", "", "/usr/bin/daytag", asked("/usr/bin/daytag")},
      {"inside the root", "/srv/r", "/srv/r/usr/bin/daytag",
       asked("/usr/bin/daytag")},
      {"a root with its slash", "/srv/r/", "/srv/r/usr/bin/daytag",
       asked("/usr/bin/daytag")},
      {"outside the root", "/srv/r", "/srv/rx/daytag", asked("/srv/rx/daytag")},
      {"the root itself", "/srv/r", "/srv/r", asked("/srv/r")},
      {"a relative path", nullptr, "bin/daytag", {}},
  };
  for (const auto& c : cases) {
    FakeProcessEnv process;
    if (c.root != nullptr) process.variables["DPKG_ROOT"] = c.root;
    process.program = [](const std::vector<std::string>& argv,
                         std::string* output, ProgramEnd* end) {
      *output = "pkg: " + argv.back() + "\n";
      *end = ProgramEnd{true, 0};
      return kDosOk;
    };
    EXPECT_EQ(OwningPackage(process, c.path), c.runs.empty() ? "" : "pkg")
        << c.what;
    EXPECT_EQ(process.runs, c.runs) << c.what;
  }
}

TEST(OwningPackageOfAProcessTest, OnlyAnExitWithZeroTellsAnOwner) {
  const struct {
    const char* what;
    DosCode code;  // of the run
    ProgramEnd end;
    std::string owner;
  } cases[] = {
      {"exit 0", kDosOk, {true, 0}, "pkg"},
      {"exit 1", kDosOk, {true, 1}, ""},
      {"ended by a signal", kDosOk, {false, 0}, ""},
      {"not started", kDosTooManyOpenFiles, {}, ""},
  };
  for (const auto& c : cases) {
    FakeProcessEnv process;
    process.program = [&c](const std::vector<std::string>&, std::string* output,
                           ProgramEnd* end) {
      *output = "pkg: /usr/bin/daytag\n";
      *end = c.end;
      return c.code;
    };
    EXPECT_EQ(OwningPackage(process, "/usr/bin/daytag"), c.owner) << c.what;
  }
}

}  // namespace
}  // namespace daytag
