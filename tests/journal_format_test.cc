// The journal's line format and its parser: fields, change lines, the
// run's header and the last block of a journal's text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "daytag/core/change_recorder.h"
#include "daytag/records/journal_lines.h"
#include "daytag/undo/undo_journal.h"

namespace daytag {
namespace {

// Checks the journal's text from its smallest unit up: one escaped field, one change line, one
// path against the run's folders, and then a whole text down to its last block. The expected texts
// are written out as literals, so a change to the format on disk fails here even where the writer
// and the parser still agree with each other. The parsers answer with a result and fill the
// caller's objects through pointers. The tests share no state, but several block tests pass the
// same block to one parse after another, so each result must replace what the last one left.
TEST(JournalFieldTest, EscapesOnlyWhatWouldBreakALineAndRoundTrips) {
  struct Case {
    std::string text;
    std::string field;
  };
  // Spaces separate the fields of a line and a line feed ends it, so neither may stand raw in a
  // field: the byte 0Ah becomes the four characters \x0A, with capital hex digits. The backslash
  // is doubled so that a name that really holds \x41 is not read back as the letter A.
  const std::vector<Case> cases = {
      {"mail/KORJUL04.QWK", "mail/KORJUL04.QWK"},
      {"my mail/A B", "my\\x20mail/A\\x20B"},
      {"back\\slash", "back\\\\slash"},
      {std::string("tab\tnl\ncr\r\x7f\x1a", 12),
       "tab\\x09nl\\x0Acr\\x0D\\x7F\\x1A"},
      {"\x81\xE9t\xC3\xA9", "\x81\xE9t\xC3\xA9"},  // bytes from 80h as they are
      {"\\x41", "\\\\x41"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeField(c.text), c.field) << c.text;
    std::string back;
    EXPECT_TRUE(UnescapeField(c.field, &back)) << c.field;
    EXPECT_EQ(back, c.text);
  }
}

TEST(JournalFieldTest, RefusesFieldsTheWriterNeverMakes) {
  // Each text breaks one rule: an empty field, an escape cut short, digits that are not hex, an
  // unknown escape, or a raw space or tab. The field a\x41 is refused although it could be
  // decoded, as the writer would have put aA; a text thus has one spelling only.
  for (std::string field :
       {"", "a\\", "a\\x4", "a\\xZZ", "a\\q", "a\\x41", "a b", "a\tb"}) {
    std::string text;
    EXPECT_FALSE(UnescapeField(field, &text)) << field;
  }
}

// Each change with the line that holds it, and back.
TEST(JournalLineTest, EveryKindRoundTrips) {
  // The initialisers go by position, so a new member in the middle of Change shifts every row. A
  // time is written as its two parts, seconds and nine digits of nanoseconds: {-1, 999999999}
  // gives -1.999999999, although it stands for a billionth of a second before zero.
  struct Case {
    Change change;
    const char* line;
  } cases[] = {
      {{ChangeKind::kRename,
        "/m/KORVELIN.QWK",
        "/m/KORJUL04.QWK",
        0,
        {},
        {2049, 1183},
        true,
        false,
        {},
        false},
       "rename /m/KORVELIN.QWK /m/KORJUL04.QWK 2049 1183"},
      {{ChangeKind::kCopy,
        "/m/A B.QWK",
        "/to/A B.QWK",
        5,
        {709563600, 7},
        {64768, 12},
        true,
        false,
        {},
        false},
       "copy /m/A\\x20B.QWK /to/A\\x20B.QWK 5 709563600.000000007 64768 12"},
      {{ChangeKind::kMove,
        "/m/K.QWK",
        "/p/K.QWK",
        1234,
        {-1, 999999999},
        {1, 2},
        true,
        false,
        {},
        false},
       "move /m/K.QWK /p/K.QWK 1234 -1.999999999 1 2"},
      {{ChangeKind::kDelete,
        "/m/OLD.QWK",
        "",
        0,
        {0, 0},
        {},
        false,
        false,
        {},
        false},
       "delete /m/OLD.QWK 0 0.000000000"},
      // A rename with its facts, with and without a birth time.
      {{ChangeKind::kRename,
        "/m/K",
        "/m/L",
        17,
        {709563600, 5},
        {2049, 1183},
        true,
        true,
        {1704067200, 123456789},
        true},
       "rename /m/K /m/L 17 709563600.000000005 2049 1183 "
       "1704067200.123456789"},
      {{ChangeKind::kRename,
        "/m/A",
        "/m/B",
        0,
        {1, 0},
        {2, 3},
        true,
        true,
        {},
        false},
       "rename /m/A /m/B 0 1.000000000 2 3"},
      // Lines of a journal written before identities were recorded.
      {{ChangeKind::kRename, "m/A", "m/B", 0, {}, {}, false, false, {}, false},
       "rename m/A m/B"},
      {{ChangeKind::kMove,
        "m/K",
        "p/K",
        3,
        {4, 5},
        {},
        false,
        false,
        {},
        false},
       "move m/K p/K 3 4.000000005"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatChange(c.change), c.line);
    Change back;
    // A failed parse ends the test here, before the checks below read back.
    ASSERT_TRUE(ParseChange(c.line, &back)) << c.line;
    // Formatting the parsed change again also covers the kind, the time and the birth time, which
    // are not compared one by one below.
    EXPECT_EQ(FormatChange(back), c.line);
    EXPECT_EQ(back.from, c.change.from);
    EXPECT_EQ(back.to, c.change.to);
    EXPECT_EQ(back.has_id, c.change.has_id) << c.line;
    EXPECT_EQ(back.id, c.change.id) << c.line;
    EXPECT_EQ(back.size, c.change.size) << c.line;
    EXPECT_EQ(back.born_known, c.change.born_known) << c.line;
  }
}

TEST(JournalLineTest, RefusesLinesOfTheWrongShape) {
  // The word and the count of numbers after the paths decide the shape. A rename may have none,
  // two (identity), four (size, time, identity) or five (a birth time too), so one, three and six
  // are refused here. A copy takes no birth time and a delete no identity. The fraction 1.5 fails
  // for want of nine digits, and a doubled space would make an empty field.
  for (std::string line : {"",
                           "rename a",
                           "rename a b c",
                           "copy a b 5",
                           "copy a b x 1.000000000",
                           "copy a b 5 1.5",
                           "copy a b -5 1.000000000",
                           "delete a 1",
                           "move a b 1 1.000000000 x",
                           "erase a",
                           "rename  a b",
                           "rename a b 1",
                           "rename a b 1 x",
                           "copy a b 5 1.000000000 1",
                           "rename a b 5 1.000000000 1",
                           "rename a b 5 1.000000000 1 2 3",
                           "rename a b 5 1.000000000 1 2 1.000000000 4",
                           "copy a b 5 1.000000000 1 2 1.000000000",
                           "id a 1",
                           "id a 1 x",
                           "delete a 1 1.000000000 2 3",
                           "run 2026 daytag"}) {
    Change c;
    EXPECT_FALSE(ParseChange(line, &c)) << line;
  }
}

TEST(JournalFolderTest, OnlyNamesDirectlyInTheRunsFoldersPass) {
  const std::vector<std::string> folders = {"/home/bbs/mail/", "/srv/p/"};
  // The path is judged by its spelling: mail/../mail leads back into the folder and is still
  // refused. What follows the folder must be one plain name, so an empty rest or .. fails too.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/home/bbs/mail/KORJUL04.QWK", true},
      {"/srv/p/KORJUL04.QWK", true},
      {"/home/bbs/KORJUL04.QWK", false},           // above the folder
      {"/home/bbs/mail/sub/KORJUL04.QWK", false},  // below it
      {"/home/bbs/mail/../mail/KORJUL04.QWK", false},
      {"/home/bbs/mail/./KORJUL04.QWK", false},
      {"/home/bbs//mail/KORJUL04.QWK", false},
      {"/home/bbs/mail/", false},
      {"/home/bbs/mail/..", false},
      {"mail/KORJUL04.QWK", false},
      {"", false},
  };
  for (const auto& [path, in] : cases) {
    EXPECT_EQ(InRunFolders(path, folders), in) << path;
  }
}

TEST(JournalBlockTest, TakesTheLastBlockAndIgnoresATornLine) {
  std::string text =
      "run 2026-12-21T10:00:00+0000 daytag a/*.QWK\n"
      "rename a/X.QWK a/XDEC21.QWK\n"
      "run 2026-12-22T10:00:00+0000 daytag a/*.QWK --journal=J\n"
      "rename a/Y.QWK a/YDEC22.QWK\n"
      "delete a/Z.QWK 3 1.000000000\n"
      "rename a/W.QWK a/W";  // torn by a kill
  JournalBlock block;
  int bad = 0;
  ASSERT_EQ(ParseLastBlock(text, &block, &bad), BlockParse::kFound);
  EXPECT_EQ(block.header,
            "run 2026-12-22T10:00:00+0000 daytag a/*.QWK --journal=J");
  EXPECT_EQ(block.offset,
            static_cast<std::int64_t>(text.find("run 2026-12-22")));
  // The torn line would parse as a good rename to a/W; only the missing line end tells that it was
  // cut short, so it must not count as a change.
  ASSERT_EQ(block.changes.size(), 2u);
  EXPECT_EQ(block.changes[0].to, "a/YDEC22.QWK");
  EXPECT_EQ(block.changes[1].kind, ChangeKind::kDelete);
  // Offsets run parallel to the changes and count bytes from the start of the whole text, not of
  // the block.
  EXPECT_EQ(block.line_offsets[1],
            static_cast<std::int64_t>(text.find("delete")));
  // The end lies just after the last whole line, which is where the torn one begins.
  EXPECT_EQ(block.end, static_cast<std::int64_t>(text.find("rename a/W")));
}

TEST(JournalBlockTest, TheHeaderNamesTheRunsDirectoryAndFolders) {
  std::string header = FormatRunHeader("2026-12-22T10:00:00", "/home/my bbs",
                                       {"/home/my bbs/mail/", "/srv/packets/"},
                                       {"mail/*.QWK", "--journal=J"});
  EXPECT_EQ(header,
            "run 2026-12-22T10:00:00 /home/my\\x20bbs /home/my\\x20bbs/mail/ "
            "/srv/packets/ daytag mail/*.QWK --journal=J");
  JournalBlock block;
  int bad = 0;
  // The header comes without its line end, and without one it would count as torn.
  ASSERT_EQ(ParseLastBlock(header + "\n", &block, &bad), BlockParse::kFound);
  EXPECT_EQ(block.dir, "/home/my bbs");
  EXPECT_EQ(block.folders,
            (std::vector<std::string>{"/home/my bbs/mail/", "/srv/packets/"}));
  // A journal of an earlier daytag: the directory, no folders.
  ASSERT_EQ(ParseLastBlock("run 2026 /home daytag a\n", &block, &bad),
            BlockParse::kFound);
  EXPECT_EQ(block.dir, "/home");
  // The block still held two folders from the first parse, so this also shows that they are
  // cleared.
  EXPECT_TRUE(block.folders.empty());
  // A folder that is no absolute path names none.
  ASSERT_EQ(ParseLastBlock("run 2026 /home mail/ daytag a\n", &block, &bad),
            BlockParse::kFound);
  EXPECT_TRUE(block.folders.empty());
  ASSERT_EQ(ParseLastBlock("run 2026 daytag\n", &block, &bad),
            BlockParse::kFound);
  EXPECT_EQ(block.dir, "");
}

// An id line gives the file the latest change of the block left at its
// path the identity it has since; one naming no such path is damage.
TEST(JournalBlockTest, AnIdLineRenumbersTheLatestChangeOfItsPath) {
  EXPECT_EQ(FormatNewId("/m/A B", {7, 8}), "id /m/A\\x20B 7 8");
  // The packet goes from /m/X to /m/A to /p/A. The id line names /p/A, where the move left it, so
  // the move's identity turns from 5 6 into 7 8 while the rename before it keeps 5 6.
  const std::string text =
      "run t daytag\n"
      "rename /m/X /m/A 1 1.000000000 5 6\n"
      "move /m/A /p/A 1 1.000000000 5 6\n"
      "id /p/A 7 8\n"
      "rename /m/Y /m/B 1 1.000000000 5 9\n";
  JournalBlock block;
  int bad = 0;
  ASSERT_EQ(ParseLastBlock(text, &block, &bad), BlockParse::kFound);
  ASSERT_EQ(block.changes.size(), 3u);
  EXPECT_EQ(block.changes[0].id, (FileId{5, 6}));
  EXPECT_EQ(block.changes[1].id, (FileId{7, 8}));
  // The id line adds neither a change nor an offset, so index 2 belongs to the fifth line of the
  // text.
  EXPECT_EQ(block.line_offsets[2],
            static_cast<std::int64_t>(text.find("rename /m/Y")));
  EXPECT_EQ(ParseLastBlock("run t daytag\nid /m/A 7 8\n", &block, &bad),
            BlockParse::kDamaged);
  // Lines count from 1, the header included.
  EXPECT_EQ(bad, 2);
}

TEST(JournalBlockTest, NoBlockAndDamagedLines) {
  JournalBlock block;
  int bad = 0;
  EXPECT_EQ(ParseLastBlock("", &block, &bad), BlockParse::kNoBlock);
  EXPECT_EQ(ParseLastBlock("run 1 daytag", &block, &bad),
            BlockParse::kNoBlock);  // torn header
  // A whole line with no header before it is damage, not the mere lack of a block.
  EXPECT_EQ(ParseLastBlock("rename a b\n", &block, &bad), BlockParse::kDamaged);
  EXPECT_EQ(bad, 1);
  // The last line has its line end, so it cannot pass for a torn one and makes the block damaged.
  EXPECT_EQ(ParseLastBlock("run t daytag\nrename a b\nxx\n", &block, &bad),
            BlockParse::kDamaged);
  EXPECT_EQ(bad, 3);
}

}  // namespace
}  // namespace daytag
