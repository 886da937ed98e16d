/*
 * Takes back the last run a journal holds by undoing its changes from the newest to the oldest.
 * The journal is read whole and its last block parsed, relative paths are tied to the run's
 * directory, and then the changes go one by one to the handler for their kind. A step's outcome
 * decides the fate of its journal line: lines done or given up are cut off at once, while lines
 * left are remembered and written back behind the cut. A failed rename or move also marks the
 * file's older path, so that earlier steps of the same file are not tried on a file that is
 * elsewhere. In a dry run the journal is only read.
 */
#include "daytag/undo.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "daytag/copy_engine.h"
#include "daytag/error_text.h"
#include "daytag/journal.h"

namespace daytag {
namespace {

// Where a step leaves the file it could not bring back, and whether the
// earlier steps of that file stay in the journal (to be tried again) or are
// given up with it.
enum class Outcome { kDone, kLeft, kGivenUp };

std::string Arrow(std::string_view from, std::string_view to) {
  std::string line(from);
  line += " -> ";
  line += to;
  return line;
}

bool Exists(DosEnv& env, std::string_view path) {
  std::uint8_t attr = 0;
  return env.GetAttr(path, &attr) == kDosOk;
}

// Either code means the file cannot be found again at that path, so a retry would be pointless;
// other errors may pass and leave the step in the journal.
bool IsGone(std::uint16_t code) {
  return code == kDosFileNotFound || code == kDosPathNotFound;
}

// Deletes a file this undo owns (a copy or a moved file), read-only or not.
std::uint16_t DeleteOwn(DosEnv& env, std::string_view path) {
  // The read-only attribute is cleared first so that it cannot stop the delete. The result of
  // SetAttr is not looked at, as the code of Delete tells the caller whether the file went.
  std::uint8_t attr = 0;
  if (env.GetAttr(path, &attr) == kDosOk && (attr & kAttrReadOnly)) {
    env.SetAttr(path, static_cast<std::uint8_t>(attr & ~kAttrReadOnly));
  }
  return env.Delete(path);
}

// Appends the file to text in pieces until a read fails or returns no bytes. The handle is closed
// both ways, and after an error text may hold a part of the file, so the code must be checked
// first.
std::uint16_t ReadAll(DosEnv& env, std::string_view path, std::string* text) {
  DosHandle h = -1;
  std::uint16_t code = env.Open(path, OpenMode::kRead, &h);
  if (code != kDosOk) return code;
  char buf[65536];
  while (true) {
    std::size_t got = 0;
    if ((code = env.Read(h, buf, sizeof buf, &got)) || got == 0) break;
    text->append(buf, got);
  }
  env.Close(h);
  return code;
}

class Undoer {
 public:
  Undoer(DosEnv& env, std::string_view journal, bool dry_run,
         const UndoOutput& output)
      : env_(env), journal_(journal), dry_run_(dry_run), output_(output) {}

  // Returns 0 or 1 as the status of the undo. The order matters: the journal is opened for writing
  // before the first step, so a journal that cannot be updated ends the undo while the files are
  // still untouched.
  int Run() {
    std::string text;
    if (std::uint16_t code = ReadAll(env_, journal_, &text)) {
      return Stop("Unable to read the journal " + journal_ + " (error " +
                  std::to_string(code) + "). Terminating program...");
    }
    JournalBlock block;
    int bad_line = 0;
    // 1 stands for no block and 2 for a damaged one, with bad_line set; other results go on to the
    // steps.
    switch (ParseLastBlock(text, &block, &bad_line)) {
      case 1:
        return Stop("The journal " + journal_ + " holds no run to take back");
      case 2:
        return Stop("The journal " + journal_ + " is damaged at line " +
                    std::to_string(bad_line) + ". Terminating program...");
    }
    lines_ = block.changes;  // as written, for the steps left
    ResolvePaths(&block);
    // A dry run keeps journal_handle_ at -1, which also skips the Close below.
    if (!dry_run_) {
      if (std::uint16_t code =
              env_.Open(journal_, OpenMode::kReadWrite, &journal_handle_)) {
        return Stop("Unable to update the journal " + journal_ + " (error " +
                    std::to_string(code) + "). Terminating program...");
      }
    }
    int status = TakeBack(block);
    // A failed close may mean that the last update did not reach the journal, so it overrides the
    // status of the steps.
    if (journal_handle_ >= 0 && env_.Close(journal_handle_) != kDosOk) {
      status = Stop("Unable to update the journal " + journal_ +
                    ". Terminating program...");
    }
    return status;
  }

 private:
  // Relative paths start from the run's working directory: when the undo
  // runs elsewhere, they are made to start there.
  void ResolvePaths(JournalBlock* block) {
    if (block->dir.empty()) return;
    FileId here;
    FileId there;
    // The two directories are compared by identity, not by spelling. When either cannot be asked,
    // the paths get the prefix, which is right from any directory if dir is absolute.
    if (env_.GetFileId(".", &here) == kDosOk &&
        env_.GetFileId(block->dir, &there) == kDosOk && here == there) {
      return;
    }
    std::string prefix = block->dir;
    if (prefix.back() != '/') prefix += '/';
    for (Change& c : block->changes) {
      for (std::string* path : {&c.from, &c.to}) {
        // With dir "/data/in", "a.txt" becomes "/data/in/a.txt". Absolute paths stay, and so do
        // empty ones, which would otherwise turn into the directory itself.
        if (!path->empty() && path->front() != '/') *path = prefix + *path;
      }
    }
  }

  // Walks the changes backwards, as a later step may start from the path an earlier one made. The
  // index is unsigned: with 3 changes the test and decrement give 2, 1, 0, and with none the loop
  // does not run.
  int TakeBack(const JournalBlock& block) {
    for (std::size_t i = block.changes.size(); i-- > 0;) {
      // Stopping here needs no journal update: the last Trim wrote back the lines left by then,
      // and lines left since are still in the file.
      if (output_.interrupted && output_.interrupted()) return status_;
      const Change& change = block.changes[i];
      Outcome outcome = Step(change);
      if (outcome == Outcome::kLeft) {
        // Inserted at the front because the walk is backwards, which keeps the lines in the run's
        // order. The text comes from lines_, so relative paths are written back unresolved.
        kept_.insert(kept_.begin(), FormatChange(lines_[i]));
        continue;
      }
      // Reached for kDone and kGivenUp alike: both take the line out of the journal. A failed
      // update ends the undo, as further steps could no longer be recorded.
      if (!Trim(block.line_offsets[i])) return 1;
    }
    // With nothing left the header goes too; otherwise it stays in front
    // of the steps left.
    if (kept_.empty() && !Trim(block.offset)) return 1;
    return dry_run_ ? 0 : status_;
  }

  // Only kLeft keeps a change in the journal. A deleted file has no content to restore, so its
  // line is reported and given up.
  Outcome Step(const Change& change) {
    switch (change.kind) {
      case ChangeKind::kRename:
        return RenameBack(change);
      case ChangeKind::kMove:
        return MoveBack(change);
      case ChangeKind::kCopy:
        return RemoveCopy(change);
      case ChangeKind::kDelete:
        Problem(change.from +
                ": deleted by the run as a file in the way, cannot come back");
        return Outcome::kGivenUp;
    }
    return Outcome::kGivenUp;
  }

  // A later step of this file was not taken back: the file is not where
  // this step expects it.
  bool Blocked(const Change& change, Outcome* outcome) {
    // Say a run renamed A to B and then moved B to C. If C cannot come back, Fail marks B, the
    // from of the move; the rename has B as its to, finds the mark here and is skipped.
    auto it = blocked_.find(change.to);
    if (it == blocked_.end()) return false;
    Problem(Arrow(change.to, change.from) +
            ": left, as a later step of this file was not taken back");
    *outcome = it->second;
    // The mark is passed on to the next older path with the same outcome, so a whole chain of
    // steps is either kept for a rerun or given up together.
    blocked_[change.from] = it->second;
    return true;
  }

  // Reports the problem and marks the older path for Blocked. Failures of renames and moves have
  // to go through here, or earlier steps of the file would run against a path it never returned
  // to.
  Outcome Fail(const Change& change, Outcome outcome, const std::string& line) {
    Problem(line);
    blocked_[change.from] = outcome;
    return outcome;
  }

  Outcome RenameBack(const Change& c) {
    Outcome outcome;
    if (Blocked(c, &outcome)) return outcome;
    std::string line = Arrow(c.to, c.from);
    if (!Exists(env_, c.to)) {
      return Fail(c, Outcome::kGivenUp,
                  line + ": " + c.to + " is no longer there");
    }
    // A taken old name is kLeft, not kGivenUp: once the name is free, a rerun can finish the step.
    if (Exists(env_, c.from)) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + c.from + " is taken, left as it is");
    }
    std::uint16_t code = env_.Rename(c.to, c.from);
    if (code == kDosOk) {
      Tell(line);
      return Outcome::kDone;
    }
    if (IsGone(code)) {
      return Fail(c, Outcome::kGivenUp,
                  line + ": " + c.to + " is no longer there");
    }
    // The old name may have been taken after the check above, so it is asked again to give that
    // reason instead of a bare error code.
    if (Exists(env_, c.from)) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + c.from + " is taken, left as it is");
    }
    return Fail(c, Outcome::kLeft,
                line + ": " + ErrorNumberText(code, "rename file back"));
  }

  Outcome MoveBack(const Change& c) {
    Outcome outcome;
    if (Blocked(c, &outcome)) return outcome;
    std::string line = Arrow(c.to, c.from);
    FileInfo info;
    // Only a missing file ends the step here. After other errors the rename is still tried, and
    // its own code is what gets reported.
    std::uint16_t code = env_.GetFileInfo(c.to, &info);
    if (IsGone(code)) {
      return Fail(c, Outcome::kGivenUp,
                  line + ": " + c.to + " is no longer there");
    }
    if (Exists(env_, c.from)) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + c.from + " is taken, left as it is");
    }
    code = env_.Rename(c.to, c.from);
    if (code == kDosNotSameDevice) return CopyBack(c, line);
    if (code == kDosOk) {
      Tell(line);
      return Outcome::kDone;
    }
    if (Exists(env_, c.from)) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + c.from + " is taken, left as it is");
    }
    return Fail(c, Outcome::kLeft,
                line + ": " + ErrorNumberText(code, "move file back"));
  }

  // Across file systems: the copy is on disk before the moved file goes.
  Outcome CopyBack(const Change& c, const std::string& line) {
    // Static to keep the large buffer off the stack; calls share it, so two must not run at the
    // same time.
    static char buffer[kCopyBufferSize];
    FileId moved;
    // Preset so that a failed GetFileId, which skips the copy, is reported below as a source that
    // could not be opened.
    CopyOutcome copy = CopyOutcome::kOpenSource;
    if (env_.GetFileId(c.to, &moved) == kDosOk) {
      copy = CopyFile(env_, c.to, c.from, buffer, sizeof buffer,
                      /*sync_to_disk=*/true);
    }
    if (copy == CopyOutcome::kOpenDest && Exists(env_, c.from)) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + c.from + " is taken, left as it is");
    }
    if (copy == CopyOutcome::kSourceChanged) {
      return Fail(
          c, Outcome::kLeft,
          line + ": " + c.to + " changed during the undo, left as it is");
    }
    if (copy != CopyOutcome::kOk) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + std::string(CopyErrorText(copy)));
    }
    // Only the very file that was copied goes: one that took its name
    // meanwhile stays, and so does the moved file, the copy going again.
    FileId now;
    if (env_.GetFileId(c.to, &now) != kDosOk || !(now == moved)) {
      DeleteOwn(env_, c.from);
      return Fail(
          c, Outcome::kLeft,
          line + ": " + c.to + " changed during the undo, left as it is");
    }
    if (std::uint16_t code = DeleteOwn(env_, c.to)) {
      // Counts as done although the moved file remains: the old path is filled again, so a rerun
      // would only find it taken. The problem still sets the status to 1.
      Problem(line + ": copied back, but " +
              ErrorNumberText(code, "delete the moved file"));
      return Outcome::kDone;
    }
    Tell(line);
    return Outcome::kDone;
  }

  // Neither reads nor sets blocked_, so a copy that stays does not hold up the earlier steps.
  Outcome RemoveCopy(const Change& c) {
    FileInfo info;
    std::uint16_t code = env_.GetFileInfo(c.to, &info);
    if (IsGone(code)) return Outcome::kDone;  // nothing left to remove
    // Size and time, down to the nanosecond, must match the journal; a copy edited since the run
    // may hold the user's work. It is given up, as a rerun would find the same difference.
    if (code == kDosOk && (info.size != c.size || info.time.sec != c.time.sec ||
                           info.time.nsec != c.time.nsec)) {
      Problem(c.to + ": the copy was changed since the run, left as it is");
      return Outcome::kGivenUp;
    }
    if (code == kDosOk) code = DeleteOwn(env_, c.to);
    if (code != kDosOk) {
      Problem(c.to + ": " + ErrorNumberText(code, "remove the copy"));
      return Outcome::kLeft;
    }
    Tell("remove " + c.to);
    return Outcome::kDone;
  }

  // Cuts the journal at offset and writes back the lines left after it.
  bool Trim(std::int64_t offset) {
    if (dry_run_) return true;
    std::string text;
    for (const std::string& line : kept_) text += line + '\n';
    // With lines at 100, 140 and 180, the last one left and the middle one done, the file is cut
    // at 140 and the last line written there. Later calls use only lower offsets, so the moved
    // lines do not upset line_offsets.
    std::uint16_t code = env_.Truncate(journal_handle_, offset);
    if (code == kDosOk) code = env_.Seek(journal_handle_, offset);
    std::size_t written = 0;
    if (code == kDosOk && !text.empty()) {
      code = env_.Write(journal_handle_, text.data(), text.size(), &written);
      // A short write without an error code is turned into a failure, since lines still to be
      // undone would be missing.
      if (code == kDosOk && written != text.size()) code = kDosDiskWriteError;
    }
    if (code != kDosOk) {
      Stop("Unable to update the journal " + journal_ + " (error " +
           std::to_string(code) + "). Terminating program...");
      return false;
    }
    return true;
  }

  void Tell(const std::string& line) {
    if ((dry_run_ || output_.verbose) && output_.preview) {
      output_.preview(line);
    }
  }

  // Sets status_ for the rest of the undo; a completed dry run returns 0 regardless. With verbose
  // in a real undo the line goes to both outputs.
  void Problem(const std::string& line) {
    status_ = 1;
    if (!dry_run_ && output_.console) output_.console->WriteLine(line);
    if ((dry_run_ || output_.verbose) && output_.preview) {
      output_.preview(line);
    }
  }

  // Leaves status_ alone: the caller has to pass on the returned 1.
  int Stop(const std::string& line) {
    if (output_.console) output_.console->WriteLine(line);
    return 1;
  }

  DosEnv& env_;
  std::string journal_;
  bool dry_run_;
  const UndoOutput& output_;
  DosHandle journal_handle_ = -1;
  std::vector<Change> lines_;
  std::vector<std::string> kept_;  // lines left, oldest first
  // Paths that a later step failed to restore, each with the outcome its earlier steps inherit.
  std::map<std::string, Outcome> blocked_;
  int status_ = 0;
};

}  // namespace

int UndoLastRun(DosEnv& env, std::string_view journal_path, bool dry_run,
                const UndoOutput& output) {
  Undoer undoer(env, journal_path, dry_run, output);
  return undoer.Run();
}

}  // namespace daytag
