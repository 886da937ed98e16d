// The journal of a run (--journal=FILE): a text file to which a run appends
// one block, a header line with the time and the command line and then one
// line per change it made, each written before the next change starts.
// --undo reads the last block back. Lines end in LF; fields are separated
// by one blank; a backslash, a blank, a control character or DEL inside a
// path is written as \\ or \xHH, every other byte as it is.
//
//   run 2026-12-22T10:00:00 /home/bbs daytag mail/*.QWK /M=packets
//   rename mail/KORVELIN.QWK mail/KORJUL04.QWK
//   move mail/KORJUL04.QWK packets/KORJUL04.QWK 1234 709563600.000000000
//   copy mail/AB.QWK packets/ABFEB29.QWK 5 709563600.000000000
//   delete mail/KORJUL04.QWK 12 709563600.000000000
#ifndef DAYTAG_DAYTAG_JOURNAL_H_
#define DAYTAG_DAYTAG_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/run_stop.h"
#include "host/dos_env.h"

namespace daytag {

enum class ChangeKind {
  kRename,  // from: old path, to: new path (one directory)
  kCopy,    // from: the renamed file, to: its copy; size and time of the copy
  kMove,    // from: the renamed file, to: where it went; its size and time
  kDelete,  // from: a file in the way that the run deleted; its size, time
};

struct Change {
  ChangeKind kind = ChangeKind::kRename;
  std::string from;
  std::string to;         // empty for kDelete
  std::int64_t size = 0;  // not for kRename
  FileTime time;          // modification time; not for kRename
};

// A path or word as one field: \ becomes \\, bytes up to 20h and 7Fh \xHH.
std::string EscapeField(std::string_view text);
// The reverse; false for an empty field or an escape EscapeField never
// writes.
bool UnescapeField(std::string_view field, std::string* text);

// The header line of a block (no line end): "run", the time, the run's
// working directory (which relative paths start from), "daytag" and the
// words of the command line.
std::string FormatRunHeader(std::string_view time, std::string_view dir,
                            const std::vector<std::string>& words);
// One change as a line (no line end), and back. ParseChange is false for a
// line that is no change line.
std::string FormatChange(const Change& change);
bool ParseChange(std::string_view line, Change* change);

// The last block of a journal's text.
struct JournalBlock {
  std::int64_t offset = 0;  // where its header line starts
  std::string header;       // the header line without its line end
  std::string dir;          // the run's working directory ("": unknown)
  std::vector<Change> changes;
  std::vector<std::int64_t> line_offsets;  // where each change's line starts
  std::int64_t end = 0;  // after the last whole line (a torn line is cut)
};

// Receives each change of a run as it happens (the journal, or the dry
// run's list of the file in hand).
class ChangeRecorder {
 public:
  virtual ~ChangeRecorder() = default;
  // A stop when the change cannot be recorded (the run then ends).
  virtual RunStop Record(const Change& change) = 0;
};

// Finds the last block of text. Returns 0 with *block filled; 1 when the
// text holds no block; 2 when a whole line of the last block (or a line
// before the first header) is no journal line, with *bad_line its number
// (1-based).
int ParseLastBlock(std::string_view text, JournalBlock* block, int* bad_line);

// Appends one run's block to a journal file. Every line reaches the file in
// one write on a handle opened for appending, so a killed run leaves every
// change but the one in hand.
class JournalWriter {
 public:
  explicit JournalWriter(DosEnv* env) : env_(env) {}
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Opens path for appending (creating it when missing), cuts a torn last
  // line that a killed run left, and writes the header. 0 or a DOS code; 5
  // for a file that is not empty and does not start as a journal does
  // ("run "), which is left untouched; 5 with refusal() telling why for a
  // file that no other user may steer the run's own files to.
  std::uint16_t Open(std::string_view path, std::string_view header);
  // Why the last Open refused the file, kNone unless it did.
  OpenRefusal refusal() const { return refusal_; }
  // Writes one change line. 0, a DOS code, or 101 for a short write.
  std::uint16_t Record(const Change& change);
  // Closes the file; 0 or the close's code. Nothing when not open.
  std::uint16_t Close();
  bool is_open() const { return handle_ >= 0; }
  // Identity of the open journal file.
  std::uint16_t Identity(FileId* id) { return env_->GetHandleId(handle_, id); }
  const std::string& path() const { return path_; }

 private:
  std::uint16_t WriteLine(std::string line);

  DosEnv* env_;
  DosHandle handle_ = -1;
  std::string path_;
  OpenRefusal refusal_ = OpenRefusal::kNone;
};

// The size and modification time a change records for path (a stat, never
// an open: a FIFO in the way must not block the run).
std::uint16_t ReadChangeFacts(DosEnv& env, std::string_view path,
                              Change* change);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_JOURNAL_H_
