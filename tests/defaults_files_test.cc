// The defaults files beside the record inside daytag: where they are, which
// one a run reads, what is refused, and what /S says of it.
#include "host/defaults_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::Lines;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

std::string Bytes(const DefaultsBlock& b) {
  return {reinterpret_cast<const char*>(RecordBytes(b)), kDefaultsBlockSize};
}

DefaultsBlock WithSpec(const char* spec) {
  DefaultsBlock b = ShippedDefaults();
  b.FileSpec = spec;
  return b;
}

TEST(DefaultsFilesTest, PlacesFollowXdgAndHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string user;
  };
  const Case cases[] = {
      {"/x/conf", "/home/u", "/x/conf/daytag/defaults"},
      {"/x/conf/", "/home/u", "/x/conf/daytag/defaults"},
      {nullptr, "/home/u", "/home/u/.config/daytag/defaults"},
      {nullptr, "/", "/.config/daytag/defaults"},
      // A relative or empty XDG_CONFIG_HOME counts as unset.
      {"conf", "/home/u", "/home/u/.config/daytag/defaults"},
      {"", "/home/u", "/home/u/.config/daytag/defaults"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    DefaultsFiles files = DefaultsFilesFor(c.xdg, c.home);
    EXPECT_EQ(files.user, c.user)
        << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    EXPECT_EQ(files.system, "/etc/daytag/defaults");
  }
}

// The first of the user's file, the system's file and the executable's
// own record that exists is read; one that exists but holds no record of
// this version is an error, never passed over.
TEST(DefaultsFilesTest, FirstThatExistsIsRead) {
  TempDir dir;
  const DefaultsFiles files{dir / "user", dir / "system"};
  const DefaultsBlock own = WithSpec("own/*.*");
  const DefaultsBlock user = WithSpec("user/*.*");
  const DefaultsBlock system = WithSpec("system/*.*");
  DefaultsBlock other_version = user;
  other_version.Version = "1.06";
  struct Case {
    const char* what;
    std::string user;    // the user's file's bytes; "-" for no file
    std::string system;  // the system's file's bytes; "-" for no file
    DefaultsSource source;
    const DefaultsBlock* record;  // nullptr: refused
  };
  const std::string none = "-";
  const Case cases[] = {
      {"all three", Bytes(user), Bytes(system), DefaultsSource::kUserFile,
       &user},
      {"no user's file", none, Bytes(system), DefaultsSource::kSystemFile,
       &system},
      {"neither file", none, none, DefaultsSource::kExecutable, &own},
      {"a user's file cut short", Bytes(user).substr(0, 242), Bytes(system),
       DefaultsSource::kUserFile, nullptr},
      {"a user's file too long", Bytes(user) + "\n", Bytes(system),
       DefaultsSource::kUserFile, nullptr},
      {"another version's record", Bytes(other_version), none,
       DefaultsSource::kUserFile, nullptr},
      {"a broken system's file", none, std::string(243, 'x'),
       DefaultsSource::kSystemFile, nullptr},
  };
  for (const Case& c : cases) {
    unlink(files.user.c_str());
    unlink(files.system.c_str());
    if (c.user != none) WriteFile(files.user, c.user);
    if (c.system != none) WriteFile(files.system, c.system);
    LoadedDefaults loaded = LoadDefaults(*DosEnv::Default(), files, own);
    EXPECT_EQ(loaded.source, c.source) << c.what;
    const std::string path = c.source == DefaultsSource::kUserFile ? files.user
                             : c.source == DefaultsSource::kSystemFile
                                 ? files.system
                                 : "";
    EXPECT_EQ(loaded.path, path) << c.what;
    if (c.record != nullptr) {
      EXPECT_TRUE(loaded.ok()) << c.what << ": " << loaded.error;
      EXPECT_EQ(Bytes(loaded.record), Bytes(*c.record)) << c.what;
    } else {
      EXPECT_EQ(loaded.error,
                path +
                    ": holds no defaults record of daytag 1.05 (243 bytes, "
                    "the marker first)")
          << c.what;
    }
  }
  // A folder in the file's place, and a file that cannot be read.
  unlink(files.user.c_str());
  ASSERT_EQ(mkdir(files.user.c_str(), 0755), 0);
  EXPECT_EQ(LoadDefaults(*DosEnv::Default(), files, own).error,
            files.user + ": is a folder, not a defaults record");
}

// /S names where the stored defaults came from, below the settings; a
// defaults file that cannot be used ends a run before anything is done.
TEST(DefaultsFilesTest, SettingsNameTheirSource) {
  TempDir dir;
  const std::string file = dir / "conf/daytag/defaults";
  ASSERT_EQ(mkdir((dir / "conf").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "conf/daytag").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::string bytes;  // the user's file; "" for none
    std::vector<std::string> args;
    int status;
    std::vector<std::string> tail;  // the last lines on standard error
  };
  const Case cases[] = {
      {"from the user's file",
       Bytes(WithSpec("/bbs/*.QWK")),
       {"/S"},
       0,
       {"Current FileSpec  : /bbs/*.QWK",
        "File will NOT be moved after renaming",
        "No logs of the transaction will be kept",
        "File converted to Month/Day format", "Stored defaults from " + file}},
      {"from the executable",
       "",
       {"/S"},
       0,
       {"File converted to Month/Day format",
        "Stored defaults from the daytag executable"}},
      {"a broken file ends a run",
       "junk",
       {"/D"},
       1,
       {"daytag: " + file +
        ": holds no defaults record of daytag 1.05 (243 bytes, the marker "
        "first)"}},
  };
  for (const Case& c : cases) {
    unlink(file.c_str());
    if (!c.bytes.empty()) WriteFile(file, c.bytes);
    ProcessOptions options;
    options.cwd = dir.path();
    options.env["XDG_CONFIG_HOME"] = dir / "conf";
    ProcessResult r = RunProgram(DAYTAG_BIN, c.args, options);
    EXPECT_EQ(r.exit_status, c.status) << c.what;
    std::vector<std::string> lines = Lines(r.err);
    ASSERT_GE(lines.size(), c.tail.size()) << c.what;
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - c.tail.size(), lines.end()),
        c.tail)
        << c.what;
  }
}

}  // namespace
}  // namespace daytag
