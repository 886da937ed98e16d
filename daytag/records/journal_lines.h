// The lines of the journal of a run (--journal=FILE), formatted and parsed
// (JournalWriter appends them, the undo reads them back). The journal is a
// text file to which a run appends one block, a header line with the time, the
// run's folders and the command line, then one line per change, each written
// whole before its change is made. The run holds an exclusive lock on the file
// from the header to the last line, so the blocks of two runs never interleave.
// --undo reads the last block back. Lines end in LF; fields are separated by
// one blank; a backslash, a blank, a control character or DEL inside a path is
// written as \\ or \xHH, every other byte as it is. Paths are absolute.
//
//   run 2026-12-22T10:00:00 /home/bbs /home/bbs/mail/ /home/bbs/packets/ daytag
//   mail/*.QWK /M=packets rename /home/bbs/mail/KORVELIN.QWK
//   /home/bbs/mail/KORJUL04.QWK 1234 709563600.000000000 2049 1183
//   1704067200.123456789 move /home/bbs/mail/KORJUL04.QWK
//   /home/bbs/packets/KORJUL04.QWK 1234 709563600.000000000 2049 1183 copy
//   /home/bbs/mail/AB.QWK /home/bbs/packets/ABFEB29.QWK 5 709563600.000000000
//   2049 1190 delete /home/bbs/mail/KORJUL04.QWK 12 709563600.000000000 id
//   /home/bbs/packets/KORJUL04.QWK 41 77
//
// A rename line holds the file's size, modification time, device and inode
// and, where the file system tells it, its birth time (what a reuse of the
// inode number cannot fake); lines of earlier journals hold less. An id
// line follows a change whose file system gave the file a new inode number
// (a rename by link and unlink, as on sshfs): the identity the file at the
// path has since.
#ifndef DAYTAG_DAYTAG_RECORDS_JOURNAL_LINES_H_
#define DAYTAG_DAYTAG_RECORDS_JOURNAL_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/core/change_recorder.h"
#include "host/dos_env.h"

namespace daytag {

// A path or word as one field: \ becomes \\, bytes up to 20h and 7Fh \xHH.
std::string EscapeField(std::string_view text);
// The reverse; false for an empty field or an escape EscapeField never
// writes.
bool UnescapeField(std::string_view field, std::string* text);

// The header line of a block (no line end): "run", the time, the run's
// working directory, the folders the run works in (absolute, each ending
// in '/'), "daytag" and the words of the command line.
std::string FormatRunHeader(std::string_view time, std::string_view dir,
                            const std::vector<std::string>& folders,
                            const std::vector<std::string>& words);
// One change as a line (no line end), and back. ParseChange is false for a
// line that is no change line.
std::string FormatChange(const Change& change);
bool ParseChange(std::string_view line, Change* change);
// FormatChange's line appended to *line.
void AppendChange(const Change& change, std::string* line);
// The id line of the file at path (see above), and back: false for a line
// that is no id line.
std::string FormatNewId(std::string_view path, const FileId& id);
bool ParseNewId(std::string_view line, std::string* path, FileId* id);

// The last block of a journal's text.
struct JournalBlock {
  std::int64_t offset = 0;  // where its header line starts
  std::string header;       // the header line without its line end
  std::string dir;          // the run's working directory ("": unknown)
  // The folders the run worked in; none in a journal written before they
  // were recorded.
  std::vector<std::string> folders;
  std::vector<Change> changes;
  std::vector<std::int64_t> line_offsets;  // where each change's line starts
  std::int64_t end = 0;  // after the last whole line (a torn line is cut)
};

// What ParseLastBlock found.
enum class BlockParse {
  kFound,    // *block holds the last block
  kNoBlock,  // the text holds no block
  kDamaged,  // a whole line of the last block (or a line before the first
             // header) is no journal line: *bad_line is its number (1-based)
};

// Finds the last block of text.
BlockParse ParseLastBlock(std::string_view text, JournalBlock* block,
                          int* bad_line);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RECORDS_JOURNAL_LINES_H_
