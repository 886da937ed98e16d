// The steps of an undo: what taking back one journal line does on disk
// (a rename back, a moved file brought back, a copy removed), each only
// while the file still is the one the change left, and the lines that tell
// of it.
#ifndef DAYTAG_DAYTAG_UNDO_UNDO_STEPS_H_
#define DAYTAG_DAYTAG_UNDO_UNDO_STEPS_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/core/change_recorder.h"
#include "daytag/undo/undo_end.h"
#include "daytag/undo/undo_files.h"
#include "host/console.h"
#include "host/dos_env.h"

namespace daytag {

// Where a step leaves the file it could not bring back, and whether the
// earlier steps of that file stay in the journal (to be tried again) or are
// given up with it.
enum class UndoOutcome { kDone, kLeft, kGivenUp };

// The lines of an undo: in a dry run every step's line and every problem
// to preview; in a real undo the problems to the console, and with verbose
// every step's line and problem to preview too.
class UndoLines {
 public:
  // console and preview may be none.
  UndoLines(Console* console, std::function<void(std::string_view)> preview,
            bool verbose, bool dry_run)
      : console_(console),
        preview_(std::move(preview)),
        show_steps_(dry_run || verbose),
        dry_run_(dry_run) {}

  // The current directory (ending in '/'; "" when unknown), below which
  // Show gives paths relative to it.
  void SetCurrentDir(std::string cwd) { cwd_ = std::move(cwd); }
  // A path as the lines show it: relative to the current directory where
  // it lies below it, as the run's command line named it.
  std::string Show(const std::string& path) const;
  // A step's line.
  void Tell(const std::string& line) const;
  // A problem's line; the undo then ends kNotAll.
  void Problem(const std::string& line);
  // The line of what ends the undo, on the console; returns kNotAll.
  UndoEnd Stop(const std::string& line) const;
  // kNotAll once a problem was told, else kTakenBack.
  UndoEnd end() const { return end_; }

 private:
  Console* console_;
  std::function<void(std::string_view)> preview_;
  bool show_steps_;
  bool dry_run_;
  std::string cwd_;
  UndoEnd end_ = UndoEnd::kTakenBack;
};

// Takes back the lines of one journal block, newest first, on the run's
// open folders.
class UndoSteps {
 public:
  // lines: the block's changes; folders: the run's (each ending in '/');
  // journal_id: the journal's identity, whose path no step acts on.
  // REQUIRES: every argument outlives this.
  UndoSteps(UndoFolders& files, UndoLines& out,
            const std::vector<Change>& lines,
            const std::vector<std::string>& folders, const FileId& journal_id)
      : files_(files),
        out_(out),
        lines_(lines),
        folders_(folders),
        journal_id_(journal_id) {}
  UndoSteps(const UndoSteps&) = delete;
  UndoSteps& operator=(const UndoSteps&) = delete;

  // Takes back line i, or refuses it (a path outside the run's folders,
  // through "..", or the journal's own).
  // REQUIRES: the lines after i were taken first.
  UndoOutcome Take(std::size_t i);
  // Line i as the journal keeps it when its step was left: with the
  // identity that a copy back across file systems gave its file.
  Change Kept(std::size_t i) const;
  // True once when the step last taken copied a move back across file
  // systems (the move's line then stays until the rename before it is
  // done: a rerun knows the copy from it).
  bool TakeCopiedBack() { return std::exchange(copied_back_, false); }

 private:
  bool Refused(const Change& c);
  bool IsJournal(std::string_view path);
  UndoOutcome Step(const Change& change);
  bool NotDeleted(const Change& c);
  bool Blocked(const Change& change, UndoOutcome* outcome);
  UndoOutcome Fail(const Change& change, UndoOutcome outcome,
                   const std::string& line);
  UndoOutcome Taken(const Change& c, const std::string& line);
  FileId Expected(const Change& c) const;
  bool LeftThere(const FileInfo& info, const Change& c) const;
  bool NeverMade(const Change& c);
  UndoOutcome Stranger(const Change& c, const std::string& line);
  UndoOutcome Done(const Change& c, const std::string& line);
  UndoOutcome RenameBack(const Change& c);
  bool RenamedBackAlready(const Change& c);
  bool SourceUnderPrivate(const Change& c, std::string* at);
  UndoOutcome MoveBack(const Change& c);
  UndoOutcome Restored(const Change& c, const std::string& from,
                       const std::string& line);
  UndoOutcome CopyBack(const Change& c, const std::string& to,
                       const std::string& line);
  UndoOutcome FinishCopyBack(const Change& c, const std::string& to,
                             const std::string& from, const std::string& line);
  UndoOutcome RemoveCopy(const Change& c);

  UndoFolders& files_;
  UndoLines& out_;
  const std::vector<Change>& lines_;
  const std::vector<std::string>& folders_;
  FileId journal_id_;
  std::map<std::string, UndoOutcome> blocked_;
  // Identity of a file this undo brought back, by its path.
  std::map<std::string, FileId> now_id_;
  std::size_t step_ = 0;      // the line in hand
  bool copied_back_ = false;  // the step in hand copied a move back
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_UNDO_UNDO_STEPS_H_
