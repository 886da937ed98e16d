// The defaults record as the built executable carries it, and proof that
// daytag reads its settings from those bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace daytag {
namespace {

using testing::CopyWithRecord;
using testing::FindRecord;
using testing::Lines;
using testing::ReadFile;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

TEST(DefaultsRecordTest, BuiltProgramCarriesTheShippedRecordOnce) {
  std::string image = ReadFile(DAYTAG_BIN);
  const std::string marker(
      "\x04"
      "1.05",
      5);
  std::size_t first = image.find(marker);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(image.find(marker, first + 1), std::string::npos)
      << "the marker must occur exactly once";

  std::string expected = marker;
  expected += std::string(1, '\0');   // fill byte
  expected += std::string(80, '\0');  // FileSpec
  expected += std::string(68, '\0');  // TargetDir
  expected += "NC";                   // TransferMode, CollisionMode
  expected += std::string(80, '\0');  // LogFileName
  expected += "N\x01";                // LogMode, DateFormat
  expected += std::string(5, '\0');   // NewExtension
  ASSERT_EQ(expected.size(), 243u);
  EXPECT_EQ(image.substr(first, 243), expected);
}

class PatchedCopyTest : public ::testing::Test {
 protected:
  std::string Report(const std::function<void(DefaultsBlock&)>& edit) {
    std::string copy = dir / "daytag";
    EXPECT_TRUE(CopyWithRecord(DAYTAG_BIN, copy, edit));
    testing::ProcessResult r = RunProgram(copy, {"/S"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    return r.err;
  }
  TempDir dir;
};

TEST_F(PatchedCopyTest, SettingsReportShowsThePatchedValues) {
  std::string report = Report([](DefaultsBlock& b) {
    b.FileSpec = "/home/bbs/*.QWK";
    b.TargetDir = "/home/bbs/packets/";
    b.TransferMode = 'M';
    b.LogFileName = "/var/log/daytag.log";
    b.LogMode = 'O';
    b.DateFormat = 4;
  });
  EXPECT_EQ(report,
            "Current FileSpec  : /home/bbs/*.QWK\n"
            "File will be moved to /home/bbs/packets/ after renaming\n"
            "All transactions will be written to /var/log/daytag.log\n"
            "File converted to Day/Month/Date format\n"
            "Stored defaults from the daytag executable\n");
}

TEST_F(PatchedCopyTest, StringFieldsAreReadByTheirLengthBytes) {
  // A full field is followed directly by the next field's length byte; a
  // shorter value over a longer one leaves old characters behind it; a
  // length byte above the capacity reads as the capacity.
  std::string report = Report([](DefaultsBlock& b) {
    b.FileSpec = std::string(79, 'F');
    b.TargetDir = "/old/long/dir/";
    b.TargetDir = "/t/";
    b.TransferMode = 'C';
    b.LogFileName = std::string(79, 'L');
    b.LogFileName.len = 250;
    b.LogMode = 'A';
  });
  std::vector<std::string> lines = Lines(report);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Current FileSpec  : " + std::string(79, 'F'));
  EXPECT_EQ(lines[1], "File will be copied to /t/ after renaming");
  EXPECT_EQ(lines[2],
            "All transactions will be appended to " + std::string(79, 'L'));
}

TEST_F(PatchedCopyTest, VersionShowsTheRecordsVersionText) {
  std::string copy = dir / "daytag";
  // Another version text with the same length still starts the record.
  ASSERT_TRUE(CopyWithRecord(DAYTAG_BIN, copy,
                             [](DefaultsBlock& b) { b.Version = "9.99"; }));
  testing::ProcessResult r = RunProgram(copy, {"--version"});
  EXPECT_EQ(Lines(r.out).at(0), "daytag (DAYTAG) 9.99");
}

TEST_F(PatchedCopyTest, RunRefusesUnusableRecordSettings) {
  struct Case {
    std::function<void(DefaultsBlock&)> edit;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {[](DefaultsBlock& b) { b.DateFormat = 9; },
       {"/D"},
       "Date format 9 in the settings is not one of 1 to 6. "
       "Terminating program..."},
      // A stored extension is used by a plain run without /E as well.
      {[](DefaultsBlock& b) { b.NewExtension = ".Q*"; },
       {"*.QWK"},
       "New extension in the settings is not a DOS extension. "
       "Terminating program..."},
      {[](DefaultsBlock& b) { b.NewExtension = "QWK"; },
       {"/D"},
       "New extension in the settings is not a DOS extension. "
       "Terminating program..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir work;
    WriteFile(work / "KORVELIN.QWK", "k");
    std::string copy = dir / "daytag";
    ASSERT_TRUE(CopyWithRecord(DAYTAG_BIN, copy, [&](DefaultsBlock& b) {
      b.FileSpec = "*.QWK";
      c.edit(b);
    }));
    testing::ProcessOptions options;
    options.cwd = work.path();
    testing::ProcessResult r = RunProgram(copy, c.args, options);
    EXPECT_EQ(r.exit_status, 1);
    std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], c.line);
    EXPECT_EQ(testing::ListDir(work.path()),
              std::vector<std::string>{"KORVELIN.QWK"});
  }
  // The same record with the extension set on the command line runs.
  TempDir work;
  WriteFile(work / "KORVELIN.QWK", "k");
  testing::ProcessOptions options;
  options.cwd = work.path();
  EXPECT_EQ(
      RunProgram(dir / "daytag", {"*.QWK", "/E=TXT"}, options).exit_status, 0);
}

}  // namespace
}  // namespace daytag
