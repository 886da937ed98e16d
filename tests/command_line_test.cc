/*
 * Feeds word lists to ParseCommandLine and compares the outcome and the settings left in a
 * DefaultsBlock with table rows, then tests the splitting step alone. Check fills a fresh block
 * from Record, parses into it and compares it with the row's Expect, so no case depends on an
 * earlier one. Record and Expect agree on names and paths but differ in transfer mode, log mode
 * and date format. That difference shows whether a run reset those three or a report left them as
 * they were.
 */
#include "daytag/cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daytag {
namespace {

// The settings a command line leaves behind, starting from a record whose
// every setting differs from what a switch would set.
struct Expect {
  std::string file_spec = "REC.*";
  std::string target_dir = "/rec/";
  char transfer = 'N';
  std::string log_name = "/rec.log";
  char log_mode = 'N';
  int date_format = 1;
  std::string ext = ".REC";
};

// CollisionMode is not overwritten here, and Check expects 'C' in it after each accepted command
// line.
DefaultsBlock Record() {
  DefaultsBlock b = ShippedDefaults();
  b.FileSpec = "REC.*";
  b.TargetDir = "/rec/";
  b.TransferMode = 'X';
  b.LogFileName = "/rec.log";
  b.LogMode = 'X';
  // 9 is outside the accepted formats, since /V=9 is rejected, so a 9 in the result can have come
  // only from this record.
  b.DateFormat = 9;
  b.NewExtension = ".REC";
  return b;
}

struct Case {
  std::vector<std::string> words;
  CommandOutcome outcome;
  Expect expect;
};

// The brackets keep blank words visible in a failure message: three spaces and an empty word print
// as "[   ][]". The ASSERT leaves only this function, so a caller's loop goes on to its next case.
void Check(const Case& c) {
  DefaultsBlock s = Record();
  std::string label;
  for (const auto& w : c.words) label += "[" + w + "]";
  ASSERT_EQ(ParseCommandLine(c.words, &s), c.outcome) << label;
  // Settings are not compared after a help or invalid outcome, which is why such rows leave their
  // Expect as {}.
  if (c.outcome == OutcomeInvalid || c.outcome == OutcomeHelp) return;
  EXPECT_EQ(s.FileSpec.view(), c.expect.file_spec) << label;
  EXPECT_EQ(s.TargetDir.view(), c.expect.target_dir) << label;
  EXPECT_EQ(s.TransferMode, c.expect.transfer) << label;
  EXPECT_EQ(s.LogFileName.view(), c.expect.log_name) << label;
  EXPECT_EQ(s.LogMode, c.expect.log_mode) << label;
  EXPECT_EQ(s.DateFormat, c.expect.date_format) << label;
  EXPECT_EQ(s.NewExtension.view(), c.expect.ext) << label;
  EXPECT_EQ(s.CollisionMode, 'C') << label;
}

// Items are taken left to right and the first decisive one settles the outcome: "-?" before "/Q"
// gives help, "/Q" before "/?" is invalid. Blank words count as no items, and no items means help.
TEST(ParseCommandLineTest, HelpAndOutcomes) {
  const Case cases[] = {
      {{}, OutcomeHelp, {}},           {{""}, OutcomeHelp, {}},
      {{"   ", ""}, OutcomeHelp, {}},  {{"/?"}, OutcomeHelp, {}},
      {{"-?", "/Q"}, OutcomeHelp, {}},  // items after ? are never looked at
      {{"?"}, OutcomeHelp, {}},        {{"/Q", "/?"}, OutcomeInvalid, {}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(ParseCommandLineTest, WorkedExampleOfTheHelpScreen) {
  Expect e;
  e.file_spec = "/mail/*.QWK";
  e.transfer = 'M';
  // The argument has no final '/'; the parser adds it to a target folder that is not empty.
  e.target_dir = "/packets/";
  e.log_name = "/var/log/ZELT.DAT";
  e.log_mode = 'O';
  e.date_format = 3;
  Check({{"/mail/*.QWK", "/M=/packets", "/L=/var/log/ZELT.DAT", "/A=O", "/V=3"},
         OutcomeRun,
         e});
}

TEST(ParseCommandLineTest, ResetsAfterTheLastItem) {
  // Without L, V, C or M the run logs nothing, uses format 1 and transfers
  // nothing; fields no switch touches keep their record values.
  Check({{"*.QWK"}, OutcomeRun, {.file_spec = "*.QWK"}});
  // An A switch without L has no effect on a run...
  Check({{"/A=O"}, OutcomeRun, {}});
  // ...but shows in the settings report, which skips the resets.
  Check({{"/A=O", "/S"},
         OutcomeSettings,
         {.transfer = 'X', .log_mode = 'O', .date_format = 9}});
}

// A switch letter works in either case, after '/' or '-' or bare, as "V=2" shows. V takes just the
// first character of its value, so "35" gives 3 and "3/E=TXT" gives 3 with the extension
// untouched. E puts a dot in front if there is none and keeps three characters after it, so "ABCD"
// and ".ABCDE" both end as ".ABC".
TEST(ParseCommandLineTest, SwitchesAndTheirValues) {
  // Order matters in several rows. L sets the log mode to 'A', so "/A=O" counts after L and is
  // overwritten before it. Of C and M the later one decides both mode and folder.
  const Case cases[] = {
      {{"/c=/out"}, OutcomeRun, {.target_dir = "/out/", .transfer = 'C'}},
      {{"-M=/out/"}, OutcomeRun, {.target_dir = "/out/", .transfer = 'M'}},
      {{"/C="}, OutcomeRun, {.target_dir = "", .transfer = 'C'}},
      {{"/C=/a", "/M=/b"}, OutcomeRun, {.target_dir = "/b/", .transfer = 'M'}},
      {{"/L=/x.log"}, OutcomeRun, {.log_name = "/x.log", .log_mode = 'A'}},
      {{"/L="}, OutcomeRun, {.log_name = "", .log_mode = 'A'}},
      {{"/L=/x", "/a=o"}, OutcomeRun, {.log_name = "/x", .log_mode = 'O'}},
      {{"/A=O", "/L=/x"}, OutcomeRun, {.log_name = "/x", .log_mode = 'A'}},
      {{"/L=/x", "/A=Z"}, OutcomeRun, {.log_name = "/x", .log_mode = 'A'}},
      {{"/L=/x", "/A="}, OutcomeRun, {.log_name = "/x", .log_mode = 'A'}},
      {{"/L=/var/log/day-log.txt"},
       OutcomeRun,
       {.log_name = "/var/log/day-log.txt", .log_mode = 'A'}},
      {{"/v=6"}, OutcomeRun, {.date_format = 6}},
      {{"/V=35"}, OutcomeRun, {.date_format = 3}},
      {{"V=2"}, OutcomeRun, {.date_format = 2}},
      {{"/V=3/E=TXT"}, OutcomeRun, {.date_format = 3}},
      {{"/E=QWK"}, OutcomeRun, {.ext = ".QWK"}},
      {{"/E=.Q"}, OutcomeRun, {.ext = ".Q"}},
      {{"/E=ABCD"}, OutcomeRun, {.ext = ".ABC"}},
      {{"/E=.ABCDE"}, OutcomeRun, {.ext = ".ABC"}},
      {{"/E="}, OutcomeRun, {.ext = ""}},
      {{"/E=."}, OutcomeRun, {.ext = "."}},  // no extension
      {{"/E=\x84XT"}, OutcomeRun, {.ext = ".\x84XT"}},
      {{"/L=/x", "/A=O", "/V=2", "/C=/t", "/S"},
       OutcomeSettings,
       {.target_dir = "/t/",
        .transfer = 'C',
        .log_name = "/x",
        .log_mode = 'O',
        .date_format = 2}},
  };
  for (const Case& c : cases) Check(c);
}

// D ends the walk but what came before it stays: "/V=3" ahead of D leaves 3. The 'X' values show
// that the resets of a run were skipped.
TEST(ParseCommandLineTest, DefaultsSwitchKeepsTheRecordAndStopsTheWalk) {
  Check({{"/V=3", "/D"},
         OutcomeDefaults,
         {.transfer = 'X', .log_mode = 'X', .date_format = 3}});
  // Format 9 proves that "/V=3" after D was not applied, and the unknown "/Q" does not make the
  // line invalid.
  Check({{"/D", "/V=3", "/Q"},
         OutcomeDefaults,
         {.transfer = 'X', .log_mode = 'X', .date_format = 9}});
  Check({{"s"},
         OutcomeSettings,
         {.transfer = 'X', .log_mode = 'X', .date_format = 9}});
}

// A name longer than one character with no '=' is a file specification, even after a '/', and
// keeps that slash. Two limits apply: 79 characters in all, and 67 for the folder part with its
// '/'. So 66 letters, "/" and "*.QWK" pass at 72 characters, while 67 letters and "/" fail at 68.
TEST(ParseCommandLineTest, FileSpecifications) {
  const Case cases[] = {
      {{"/home/bbs/*.QWK"}, OutcomeRun, {.file_spec = "/home/bbs/*.QWK"}},
      {{"/home/bbs/MY-FILE.QWK"},
       OutcomeRun,
       {.file_spec = "/home/bbs/MY-FILE.QWK"}},
      {{"/HELP"}, OutcomeRun, {.file_spec = "/HELP"}},
      {{"my dir/*.QWK"}, OutcomeRun, {.file_spec = "my dir/*.QWK"}},
      {{"AB"}, OutcomeRun, {.file_spec = "AB"}},
      {{"A\tB"}, OutcomeRun, {.file_spec = "A\tB"}},  // a tab is no break
      {{std::string(79, 'F')}, OutcomeRun, {.file_spec = std::string(79, 'F')}},
      {{std::string(67, 'd') + "/"}, OutcomeInvalid, {}},
      {{std::string(66, 'd') + "/*.QWK"},
       OutcomeRun,
       {.file_spec = std::string(66, 'd') + "/*.QWK"}},
  };
  for (const Case& c : cases) Check(c);
}

// V needs a value whose first character is 1 to 6. A name longer than one character may not have a
// value, and a second file specification is refused instead of replacing the first.
TEST(ParseCommandLineTest, Rejections) {
  const std::vector<std::vector<std::string>> invalid = {
      {"/X"},
      {"/"},
      {"-"},
      {"=3"},
      {"VV=3"},
      {"AB="},
      {"/V"},
      {"/V="},
      {"/V=0"},
      {"/V=7"},
      {"/V=9"},
      {"/V=x"},
      {"*.QWK", "*.TXT"},  // an unquoted wildcard the shell expanded
      {std::string(80, 'F')},
      {"/C=" + std::string(67, 'd')},  // 68 with the trailing '/'
      {"/L=" + std::string(80, 'l')},
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e",
       "f", "g"},  // 16 words
  };
  for (const auto& words : invalid) Check({words, OutcomeInvalid, {}});
  // Values at their limits are taken.
  Check({{"/C=" + std::string(66, 'd')},
         OutcomeRun,
         {.target_dir = std::string(66, 'd') + "/", .transfer = 'C'}});
  // Nothing is appended to a log name, so all 79 characters are available to the caller, unlike
  // the folder above that must leave room for its '/'.
  Check({{"/L=" + std::string(79, 'l')},
         OutcomeRun,
         {.log_name = std::string(79, 'l'), .log_mode = 'A'}});
  // Fifteen words are fine.
  Check({{"/V=1", "/V=1", "/V=1", "/V=1", "/V=1", "/V=1", "/V=1", "/V=1",
          "/V=1", "/V=1", "/V=1", "/V=1", "/V=1", "/V=1", "/V=2"},
         OutcomeRun,
         {.date_format = 2}});
}

TEST(SplitCommandLineTest, NameAndValue) {
  CmdItems items;
  // All leading switch marks are dropped and the first '=' divides name from value, so later ones
  // stay in the value. The blank word makes no item, hence a count of 3 from four words.
  ASSERT_TRUE(SplitCommandLine({"--/A=B=C", "/V=", "x", "  "}, &items));
  ASSERT_EQ(items.count, 3);
  EXPECT_EQ(items.items[0].Name.view(), "A");
  EXPECT_EQ(items.items[0].Value.view(), "B=C");
  EXPECT_EQ(items.items[1].Name.view(), "V");
  // has_value tells "/V=", whose value is empty, from "x", which has none.
  EXPECT_TRUE(items.items[1].has_value);
  EXPECT_TRUE(items.items[1].Value.empty());
  EXPECT_EQ(items.items[2].Name.view(), "x");
  EXPECT_FALSE(items.items[2].has_value);
  // Cleared items have empty names and values.
  EXPECT_EQ(items.items[3].Name.front(), 0);
  // Index 14 is the last slot that fifteen words can fill.
  EXPECT_TRUE(items.items[14].Value.empty());
}

}  // namespace
}  // namespace daytag
