// The journal of a run (--journal=FILE): a text file to which a run appends
// one block, a header line with the time, the run's folders and the command
// line, then one line per change, each written whole before its change is
// made. The run holds an exclusive lock on the file from the header to the
// last line, so the blocks of two runs never interleave. --undo reads the
// last block back. Lines end in LF; fields are separated by one blank; a
// backslash, a blank, a control character or DEL inside a path is written
// as \\ or \xHH, every other byte as it is. Paths are absolute.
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
#ifndef DAYTAG_DAYTAG_RECORDS_JOURNAL_H_
#define DAYTAG_DAYTAG_RECORDS_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/core/run_stop.h"
#include "host/dos_env.h"
#include "host/dos_file.h"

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
  std::int64_t size = 0;  // kRename: only with has_facts
  FileTime time;          // modification time; kRename: only with has_facts
  // Device and inode of the file at to (a rename, a move, a copy); a line
  // of a journal written before they were recorded has none.
  FileId id;
  bool has_id = false;
  // A rename line: size and time are recorded (with the identity; a line
  // of an earlier journal has neither). Every other kind always has them.
  bool has_facts = false;
  // A rename line: the file's birth time, where the file system gives one.
  FileTime born;
  bool born_known = false;
};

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

// Receives each change of a run as it happens (the journal, or the dry
// run's list of the file in hand).
class ChangeRecorder {
 public:
  virtual ~ChangeRecorder() = default;
  // Called before the change is made (a copy: once it stands, before it
  // counts); a stop when the change cannot be recorded, which is then not
  // made (the run ends).
  virtual RunStop Record(const Change& change) = 0;
  // The change last recorded was not made after all; a second call takes
  // back the one before it too (a move writes two lines ahead of one
  // change).
  virtual void Retract() {}
  // The change last recorded was made, and its file at path has another
  // identity since (a file system that renames by link and unlink gives
  // it a new inode number): id is what the file system now says. A stop
  // when it cannot be recorded (the change stands).
  virtual RunStop Renumbered(std::string_view /*path*/, const FileId& /*id*/) {
    return {};
  }
  // False when Record uses only a change's kind and names: the facts of
  // the entry (size, time, identity) are then not read for it.
  virtual bool WantsFacts() const { return true; }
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

// Appends one run's block to a journal file. Every line reaches the file
// whole before its change is made, so a killed run leaves every change but
// the one in hand. The header goes in one write on a handle opened for
// appending; the change lines are stored into a window of the file in
// memory where the host gives one (no system call a line), else written
// one write a line. A window reserves room ahead of the last line, which
// Close cuts off again; a killed run leaves it as zero bytes after its
// last line end, which the next Open cuts as it cuts a torn line, and
// which a reader of the journal takes for a torn line.
class JournalWriter {
 public:
  // window_bytes: the room a window takes at a time (a test makes it small
  // to cross windows).
  explicit JournalWriter(DosEnv* env, std::size_t window_bytes = kWindowBytes)
      : env_(env), file_(*env), window_bytes_(window_bytes) {}
  ~JournalWriter() { Close().IgnoreError(); }
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  static constexpr std::size_t kWindowBytes = std::size_t{1} << 20;

  // Opens path for appending (creating it when missing), waits for the
  // exclusive lock that another run or undo of it holds, cuts a torn last
  // line that a killed run left, and writes the header. 0 or a DOS code; 5
  // for a file that is not empty and does not start as a journal does
  // ("run "), which is left untouched; 5 with refusal() telling why for a
  // file that is no regular file or that no other user may steer the run's
  // own files to.
  DosCode Open(std::string_view path, std::string_view header);
  // The same of the journal name in the open folder (path: how the
  // journal is named in messages).
  DosCode Open(DosDir folder, std::string_view name, std::string_view path,
               std::string_view header);
  // Why the last Open refused the file, kNone unless it did.
  OpenRefusal refusal() const { return refusal_; }
  // Writes one change line, before the change is made. 0, a DOS code, or
  // 101 for a short write; a line the disk took only in part is cut off
  // again, so the journal always ends with a whole line. Also 101 where
  // another hand cut the file short under the window: the file is then
  // left as it was cut, and takes no more lines.
  DosCode Record(const Change& change);
  // Takes the last line Record wrote out again (its change was not made),
  // with the id line after it, if any; a second call takes the line before
  // it, a third nothing more.
  DosCode Retract();
  // Writes the id line of the file at path, after its change was made.
  DosCode RecordNewId(std::string_view path, const FileId& id);
  // Every line from now on goes in a write of its own, never into a window:
  // for a journal that is also another writer's file (the run's log),
  // whose appends would land after a window's room.
  // REQUIRES: Open succeeded and no change line was recorded since.
  void WriteEveryLine() { no_window_ = true; }
  // Cuts off the room a window reserved and closes the file; 0 or the
  // first failing call's code. Nothing when not open.
  DosCode Close();
  bool is_open() const { return file_.is_open(); }
  // Identity of the open journal file.
  DosCode Identity(FileId* id) { return env_->GetHandleId(file_.get(), id); }
  const std::string& path() const { return path_; }

 private:
  // Writes *line and a line end (appended to it); with may_store into the
  // window where there is one.
  DosCode WriteLine(std::string* line, bool may_store);
  // Stores line into the window, moving it on first where the line does
  // not fit; 1 where the host gives no window.
  DosCode StoreLine(std::string_view line);
  // Gives the window back and cuts the file to the journal's end.
  DosCode DropWindow();

  DosEnv* env_;
  DosFile file_;
  std::size_t window_bytes_;
  FileWindow window_;
  std::int64_t window_offset_ = 0;  // where in the file window_ starts
  bool no_window_ = false;          // the host gave none: lines are written
  bool cut_short_ = false;  // another hand cut the file under the window
  std::string path_;
  std::int64_t end_ = 0;                 // the size of the journal
  std::int64_t line_start_ = 0;          // where the last change line starts
  std::int64_t earlier_line_start_ = 0;  // and the one before it
  OpenRefusal refusal_ = OpenRefusal::kNone;
  std::string line_;  // the change line in hand, its room kept for the next
};

// Opens the journal at path for an undo (kJournalOpen, and the trust rule: the
// user's own file, which no one else may write, in a folder no one else may
// write), waits for its lock and reads it whole into *text. 0 with *journal
// open, or the DOS code (*journal stays open when the open went through;
// *refusal tells why the open refused it). For a preview the journal is
// opened for reading only (kJournalToPreview): the same refusals, nothing
// opened for writing.
// REQUIRES: *journal holds no file.
DosCode ReadJournalForUndo(DosEnv& env, std::string_view path, DosFile* journal,
                           std::string* text, OpenRefusal* refusal,
                           bool preview = false);

// True for a path an undo may act on: absolute, without "." or ".." or
// empty components, directly inside one of the run's folders (each ending
// in '/').
bool InRunFolders(std::string_view path,
                  const std::vector<std::string>& folders);

// The facts of the entry at path: of a symbolic link, the link's own
// (never what it points to); else GetFileInfo's. *is_link (when given)
// tells which.
DosCode ReadEntryInfo(DosEnv& env, std::string_view path, FileInfo* info,
                      bool* is_link = nullptr);

// The size and modification time a change records for path (a stat, never
// an open: a FIFO in the way must not block the run), with its identity
// (and for a rename its birth time where known).
DosCode ReadChangeFacts(DosEnv& env, std::string_view path, Change* change);
// The same facts from info (an entry's own, as GetEntry gives them).
void TakeChangeFacts(const FileInfo& info, Change* change);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RECORDS_JOURNAL_H_
