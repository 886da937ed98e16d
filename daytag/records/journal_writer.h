// The writer of a run's block of the journal (its lines: journal_lines.h).
#ifndef DAYTAG_DAYTAG_RECORDS_JOURNAL_WRITER_H_
#define DAYTAG_DAYTAG_RECORDS_JOURNAL_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "daytag/core/change_recorder.h"
#include "host/dos_env.h"
#include "host/dos_file.h"

namespace daytag {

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

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RECORDS_JOURNAL_WRITER_H_
