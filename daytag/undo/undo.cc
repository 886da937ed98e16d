#include "daytag/undo/undo.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "daytag/core/error_text.h"
#include "daytag/records/journal.h"
#include "daytag/records/record_opens.h"
#include "daytag/transfer/copy_engine.h"
#include "daytag/undo/undo_files.h"
#include "host/dos_file.h"

namespace daytag {
namespace {

// Where a step leaves the file it could not bring back, and whether the
// earlier steps of that file stay in the journal (to be tried again) or are
// given up with it.
enum class Outcome { kDone, kLeft, kGivenUp };

// the two names of a change, in the order of the line
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string Arrow(std::string_view from, std::string_view to) {
  std::string line(from);
  line += " -> ";
  line += to;
  return line;
}

class Undoer {
 public:
  // the run's host and the journal's, one object except in a dry run
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  Undoer(DosEnv& env, DosEnv& journal_env, std::string_view journal,
         bool dry_run, const UndoOutput& output)
      : env_(env),
        journal_env_(journal_env),
        journal_(journal),
        dry_run_(dry_run),
        output_(output),
        journal_file_(journal_env),
        files_(env) {}

  Undoer(const Undoer&) = delete;
  Undoer& operator=(const Undoer&) = delete;

  int Run() {
    std::string text;
    if (int status = OpenAndRead(&text)) return status;
    JournalBlock block;
    int bad_line = 0;
    switch (ParseLastBlock(text, &block, &bad_line)) {
      case BlockParse::kFound:
        break;
      case BlockParse::kNoBlock:
        return Stop("The journal " + journal_ + " holds no run to take back");
      case BlockParse::kDamaged:
        return Stop("The journal " + journal_ + " is damaged at line " +
                    std::to_string(bad_line) + ". Terminating program...");
    }
    if (!Checkable(block)) {
      return Stop("The journal " + journal_ +
                  " was written by an earlier daytag and names neither the "
                  "run's folders nor its files' identities, which an undo "
                  "checks: nothing was taken back. Terminating program...");
    }
    lines_ = block.changes;
    if (env_.GetCurrentDir(&cwd_) != kDosOk) cwd_.clear();
    if (!cwd_.empty() && cwd_.back() != '/') cwd_ += '/';
    // Every folder is opened once, before the first step: a link of another
    // user on the way to one ends the undo before any change.
    std::string refused;
    OpenRefusal refusal = OpenRefusal::kNone;
    if (files_.Open(block.folders, &refused, &refusal) != kDosOk) {
      return Stop(ForeignLinkFolderText(Show(refused)));
    }
    journal_env_.GetHandleId(journal_file_.get(), &journal_id_).IgnoreError();
    if (output_.before_steps) {
      output_.before_steps(block.folders, journal_file_.get());
    }
    int status = TakeBack(block);
    if (journal_file_.Close() != kDosOk) {
      status = Stop("Unable to update the journal " + journal_ +
                    ". Terminating program...");
    }
    return status;
  }

 private:
  // The journal, opened, locked and read whole.
  int OpenAndRead(std::string* text) {
    OpenRefusal refusal = OpenRefusal::kNone;
    DosCode code = ReadJournalForUndo(journal_env_, journal_, &journal_file_,
                                      text, &refusal, dry_run_);
    if (code == kDosOk) return 0;
    std::string reason(RefusalText(refusal));
    if (!reason.empty()) reason = ": " + reason;
    return Stop("Unable to read the journal " + journal_ + " (error " +
                std::to_string(code.number()) + ")" + reason +
                ". Terminating program...");
  }

  // A block an undo can check: its folders and every file's identity are
  // recorded (a journal of an earlier daytag has neither).
  static bool Checkable(const JournalBlock& block) {
    if (block.folders.empty()) return false;
    for (const Change& c : block.changes) {
      if (c.kind != ChangeKind::kDelete && !c.has_id) return false;
    }
    return true;
  }

  int TakeBack(const JournalBlock& block) {
    folders_ = block.folders;
    for (std::size_t i = block.changes.size(); i-- > 0;) {
      if (output_.interrupted && output_.interrupted()) return status_;
      const Change& change = block.changes[i];
      if (output_.step) {
        const std::string path =
            Show(change.to.empty() ? change.from : change.to);
        output_.step(
            {block.changes.size() - 1 - i, block.changes.size(), path});
      }
      step_ = i;
      Outcome outcome = Refused(change) ? Outcome::kGivenUp : Step(change);
      if (outcome == Outcome::kLeft) {
        Change kept = lines_[i];
        // A file copied back across file systems is another inode now.
        auto it = now_id_.find(kept.to);
        if (kept.kind == ChangeKind::kRename && it != now_id_.end()) {
          kept.id = it->second;
          kept.born_known = false;  // a copy back is born anew
        }
        kept_.insert(kept_.begin(), FormatChange(kept));
        lowest_kept_ = block.line_offsets[i];
        continue;
      }
      // A move copied back stays in the journal until the rename before
      // it is done too: a rerun knows the copy from the line.
      if (outcome == Outcome::kDone && copied_back_) {
        copied_back_ = false;
        pending_trim_ = true;
        continue;
      }
      if (!Trim(block.line_offsets[i])) return 1;
      pending_trim_ = false;
    }
    // The steps are done: the folders go before the journal's last update.
    files_.Close();
    // With nothing left the header goes too; otherwise it stays in front
    // of the steps left.
    if (kept_.empty()) {
      if (!Trim(block.offset)) return 1;
    } else if (pending_trim_ && !Trim(lowest_kept_)) {
      return 1;
    }
    return dry_run_ ? 0 : status_;
  }

  // A line whose paths lie outside the run's folders, go through "..", or
  // name the journal itself is never acted on.
  bool Refused(const Change& c) {
    for (const std::string* path : {&c.from, &c.to}) {
      if (path->empty() && c.kind == ChangeKind::kDelete) continue;
      std::string why;
      if (!InRunFolders(*path, folders_)) {
        why = " lies outside the run's folders";
      } else if (IsJournal(*path)) {
        why = " is the journal itself";
      } else {
        continue;
      }
      Fail(c, Outcome::kGivenUp, Show(*path) + why + ", the step is refused");
      return true;
    }
    return false;
  }

  // A path as the lines show it: relative to the current directory where
  // it lies below it, as the run's command line named it.
  std::string Show(const std::string& path) const {
    if (!cwd_.empty() && path.compare(0, cwd_.size(), cwd_) == 0) {
      return path.substr(cwd_.size());
    }
    return path;
  }

  bool IsJournal(std::string_view path) {
    FileInfo info;
    return files_.Entry(path, &info) == kDosOk && info.id == journal_id_;
  }

  Outcome Step(const Change& change) {
    switch (change.kind) {
      case ChangeKind::kRename:
        return RenameBack(change);
      case ChangeKind::kMove:
        return MoveBack(change);
      case ChangeKind::kCopy:
        return RemoveCopy(change);
      case ChangeKind::kDelete:
        if (NotDeleted(change)) return Outcome::kDone;
        Problem(Show(change.from) +
                ": deleted by the run as a file in the way, cannot come back");
        return Outcome::kGivenUp;
    }
    return Outcome::kGivenUp;
  }

  // A deletion that was never made: the file at c.from still has the size
  // and time the line records.
  bool NotDeleted(const Change& c) {
    FileInfo info;
    return files_.Entry(c.from, &info) == kDosOk && SameFacts(info, c);
  }

  // A later step of this file was not taken back: the file is not where
  // this step expects it.
  bool Blocked(const Change& change, Outcome* outcome) {
    auto it = blocked_.find(change.to);
    if (it == blocked_.end()) return false;
    Problem(Arrow(Show(change.to), Show(change.from)) +
            ": left, as a later step of this file was not taken back");
    *outcome = it->second;
    blocked_[change.from] = it->second;
    return true;
  }

  Outcome Fail(const Change& change, Outcome outcome, const std::string& line) {
    Problem(line);
    blocked_[change.from] = outcome;
    return outcome;
  }

  // The identity the file at c.to must have: the recorded one, or the one
  // a copy back across file systems gave it in this undo.
  FileId Expected(const Change& c) const {
    auto it = now_id_.find(c.to);
    return it != now_id_.end() ? it->second : c.id;
  }

  // info (the entry at c.to) is the file c's line left there: the identity
  // and the facts the line records (an earlier journal's rename line
  // records none; a folder's size and time change with what it holds), or
  // the very file an earlier step of this undo brought there (a copy back
  // is born anew, a link copied back made anew).
  bool LeftThere(const FileInfo& info, const Change& c) const {
    auto it = now_id_.find(c.to);
    if (it != now_id_.end()) return info.id == it->second;
    return HoldsFile(info, c, c.id);
  }

  // The change of c was never made: the entry at c.from is still the file
  // the line names (a killed run wrote the line and made no change).
  bool NeverMade(const Change& c) {
    FileInfo info;
    return c.has_id && files_.Entry(c.from, &info) == kDosOk &&
           HoldsFile(info, c, c.id);
  }

  Outcome Stranger(const Change& c, const std::string& line) {
    return Fail(c, Outcome::kLeft,
                line + ": " + Show(c.to) +
                    " is not the file the run put there, " + Show(c.from) +
                    " is left as it is");
  }

  Outcome Done(const Change& c, const std::string& line) {
    FileInfo back;
    if (files_.Entry(c.from, &back) == kDosOk) now_id_[c.from] = back.id;
    Tell(line);
    return Outcome::kDone;
  }

  Outcome RenameBack(const Change& c) {
    Outcome outcome;
    if (Blocked(c, &outcome)) return outcome;
    std::string line = Arrow(Show(c.to), Show(c.from));
    FileInfo info;
    // Where the file is: its new name, or the private name a killed move
    // across file systems gave it in the same folder.
    std::string at = c.to;
    DosCode code = files_.Entry(c.to, &info);
    if (IsGone(code) && files_.FindPrivate(c.to, c, Expected(c), &at)) {
      code = files_.Entry(at, &info);
    }
    if (IsGone(code)) {
      // Taken back by an undo that was killed before it could say so.
      FileInfo back;
      if (files_.Entry(c.from, &back) == kDosOk && LeftThere(back, c)) {
        return Done(c, line);
      }
      return Fail(c, Outcome::kGivenUp,
                  line + ": " + Show(c.to) + " is no longer there");
    }
    if (code == kDosOk && !LeftThere(info, c)) {
      return NeverMade(c) ? Outcome::kDone : Stranger(c, line);
    }
    if (files_.Exists(c.from)) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + Show(c.from) + " is taken, left as it is");
    }
    code = files_.Rename(at, c.from);
    if (code == kDosOk) return Done(c, line);
    if (IsGone(code)) {
      return Fail(c, Outcome::kGivenUp,
                  line + ": " + Show(c.to) + " is no longer there");
    }
    if (files_.Exists(c.from)) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + Show(c.from) + " is taken, left as it is");
    }
    return Fail(c, Outcome::kLeft,
                line + ": " + ErrorNumberLine(code, "rename file back"));
  }

  // The file at c.from is the one this step brings back: the very inode
  // (a rename back), or a copy back: a file of the moved one's size and
  // time. Only asked once the moved file is gone.
  static bool BroughtBack(const Change& c, const FileInfo& at_from) {
    return at_from.id == c.id || SameFacts(at_from, c);
  }

  // A move whose file and old name are both gone: a killed undo may have
  // brought it back and renamed it back already. True (with the file's
  // identity kept for that rename) when the rename before it in the
  // journal finds the file under its first name.
  bool RenamedBackAlready(const Change& c) {
    for (std::size_t i = step_; i-- > 0;) {
      const Change& r = lines_[i];
      if (r.kind != ChangeKind::kRename || r.to != c.from) continue;
      FileInfo first;
      if (files_.Entry(r.from, &first) != kDosOk || !BroughtBack(c, first)) {
        return false;
      }
      now_id_[c.from] = first.id;
      return true;
    }
    return false;
  }

  // The source of a move across file systems that a killed run left under
  // its private name in the source folder: the file the rename line before
  // the move names. True with *at its path.
  bool SourceUnderPrivate(const Change& c, std::string* at) {
    for (std::size_t i = step_; i-- > 0;) {
      const Change& r = lines_[i];
      if (r.kind == ChangeKind::kRename && r.to == c.from) {
        return files_.FindPrivate(c.from, r, r.id, at);
      }
    }
    return false;
  }

  Outcome MoveBack(const Change& c) {
    Outcome outcome;
    if (Blocked(c, &outcome)) return outcome;
    std::string line = Arrow(Show(c.to), Show(c.from));
    FileInfo info;
    FileInfo back;
    bool link_back = false;  // a link copied back is a new link of that size
    // Where the source and the moved file (or its copy) are: under their
    // names, or under the private names a killed move left.
    std::string from = c.from;
    bool from_taken = files_.Entry(c.from, &back, &link_back) == kDosOk;
    if (!from_taken && SourceUnderPrivate(c, &from)) {
      from_taken = files_.Entry(from, &back, &link_back) == kDosOk;
    }
    std::string to = c.to;
    DosCode code = files_.Entry(c.to, &info);
    if (IsGone(code) && files_.FindPrivate(c.to, c, c.id, &to)) {
      code = files_.Entry(to, &info);
    }
    if (IsGone(code)) {
      if (from_taken &&
          (BroughtBack(c, back) || (link_back && back.size == c.size))) {
        return Restored(c, from, line);
      }
      if (!from_taken && RenamedBackAlready(c)) {
        Tell(line);
        return Outcome::kDone;
      }
      return Fail(c, Outcome::kGivenUp,
                  line + ": " + Show(c.to) + " is no longer there");
    }
    if (code == kDosOk && !LeftThere(info, c)) {
      return NeverMade(c) ? Outcome::kDone : Stranger(c, line);
    }
    if (from_taken) {
      // A copy back whose last step, the moved file's deletion, a kill
      // cut off, or a move across file systems killed before its source
      // went: the source holds the moved file's very bytes.
      if ((SameFacts(back, c) && files_.WholeCopy(to, from)) ||
          files_.SameLink(to, from)) {
        return FinishCopyBack(c, to, from, line);
      }
      return Fail(c, Outcome::kLeft,
                  line + ": " + Show(c.from) + " is taken, left as it is");
    }
    code = files_.Rename(to, c.from);
    if (code == kDosNotSameDevice) return CopyBack(c, to, line);
    if (code == kDosOk) return Done(c, line);
    if (files_.Exists(c.from)) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + Show(c.from) + " is taken, left as it is");
    }
    return Fail(c, Outcome::kLeft,
                line + ": " + ErrorNumberLine(code, "move file back"));
  }

  // The source of c stands whole at from: under its name, or under a
  // killed move's private name, from which it takes its name again.
  // the line, the source's place, the step's line
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  Outcome Restored(const Change& c, const std::string& from,
                   const std::string& line) {
    if (from != c.from) {
      if (DosCode code = files_.Rename(from, c.from)) {
        return Fail(c, Outcome::kLeft,
                    line + ": " + ErrorNumberLine(code, "move file back"));
      }
    }
    return Done(c, line);
  }

  // Across file systems: the moved file is copied to a private name and
  // on disk, then renamed to the old name (never over a file), and only
  // then the moved file goes.
  Outcome CopyBack(const Change& c, const std::string& to,
                   const std::string& line) {
    const std::string hidden = UndoPrivateName(c.from, c.id.ino);
    CopyOutcome copy = files_.CopyToPrivate(to, hidden);
    if (copy == CopyOutcome::kSourceChanged) {
      return Fail(
          c, Outcome::kLeft,
          line + ": " + Show(c.to) + " changed during the undo, left as it is");
    }
    if (copy != CopyOutcome::kOk) {
      return Fail(c, Outcome::kLeft,
                  line + ": " + std::string(CopyErrorText(copy)));
    }
    FileInfo now;
    if (files_.Entry(to, &now) != kDosOk || !(now.id == c.id) ||
        !SameFacts(now, c)) {
      files_.DeleteOwn(hidden).IgnoreError();
      return Fail(
          c, Outcome::kLeft,
          line + ": " + Show(c.to) + " changed during the undo, left as it is");
    }
    DosCode code = files_.Rename(hidden, c.from);
    if (code != kDosOk) {
      files_.DeleteOwn(hidden).IgnoreError();
      if (files_.Exists(c.from)) {
        return Fail(c, Outcome::kLeft,
                    line + ": " + Show(c.from) + " is taken, left as it is");
      }
      return Fail(c, Outcome::kLeft,
                  line + ": " + ErrorNumberLine(code, "move file back"));
    }
    files_.SyncFolderOf(c.from);
    return FinishCopyBack(c, to, c.from, line);
  }

  // The copy back stands at from (the old name, or a killed move's private
  // name): the moved file at to goes, then the copy back takes the name.
  // the moved file's place, then the source's, as the move went
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  Outcome FinishCopyBack(const Change& c, const std::string& to,
                         const std::string& from, const std::string& line) {
    copied_back_ = true;
    if (DosCode code = files_.DeleteOwn(to)) {
      Problem(line + ": copied back, but " +
              ErrorNumberLine(code, "delete the moved file"));
    }
    return Restored(c, from, line);
  }

  Outcome RemoveCopy(const Change& c) {
    FileInfo info;
    DosCode code = files_.Entry(c.to, &info);
    if (IsGone(code)) return Outcome::kDone;  // nothing left to remove
    if (code == kDosOk && (!(info.id == c.id) || !SameFacts(info, c))) {
      Problem(Show(c.to) + ": not the copy the run made of " + Show(c.from) +
              ", left as it is");
      return Outcome::kLeft;
    }
    if (code == kDosOk) code = files_.DeleteOwn(c.to);
    if (code != kDosOk) {
      Problem(Show(c.to) + ": " + ErrorNumberLine(code, "remove the copy"));
      return Outcome::kLeft;
    }
    Tell("remove " + Show(c.to));
    return Outcome::kDone;
  }

  // Cuts the journal at offset and writes back the lines left after it.
  bool Trim(std::int64_t offset) {
    if (dry_run_) return true;
    std::string text;
    for (const std::string& line : kept_) text += line + '\n';
    DosCode code = journal_env_.Truncate(journal_file_.get(), offset);
    if (code == kDosOk) code = journal_env_.Seek(journal_file_.get(), offset);
    std::size_t written = 0;
    if (code == kDosOk && !text.empty()) {
      code = journal_env_.Write(journal_file_.get(), text.data(), text.size(),
                                &written);
      if (code == kDosOk && written != text.size()) code = kDosDiskWriteError;
    }
    if (code != kDosOk) {
      Stop("Unable to update the journal " + journal_ + " (error " +
           std::to_string(code.number()) + "). Terminating program...");
      return false;
    }
    return true;
  }

  void Tell(const std::string& line) {
    if ((dry_run_ || output_.verbose) && output_.preview) {
      output_.preview(line);
    }
  }

  void Problem(const std::string& line) {
    status_ = 1;
    if (!dry_run_ && output_.console) output_.console->WriteLine(line);
    if ((dry_run_ || output_.verbose) && output_.preview) {
      output_.preview(line);
    }
  }

  int Stop(const std::string& line) {
    if (output_.console) output_.console->WriteLine(line);
    return 1;
  }

  DosEnv& env_;
  DosEnv& journal_env_;
  std::string journal_;
  bool dry_run_;
  const UndoOutput& output_;
  DosFile journal_file_;
  UndoFolders files_;  // the run's folders, open
  FileId journal_id_;
  std::vector<std::string> folders_;
  std::string cwd_;  // ending in '/'; "" when unknown
  std::vector<Change> lines_;
  std::vector<std::string> kept_;  // lines left, oldest first
  std::int64_t lowest_kept_ = 0;   // where the oldest of them starts
  std::map<std::string, Outcome> blocked_;
  // Identity of a file this undo brought back, by its path.
  std::map<std::string, FileId> now_id_;
  std::size_t step_ = 0;       // the line in hand
  bool copied_back_ = false;   // the step in hand copied a move back
  bool pending_trim_ = false;  // a move copied back is still in the journal
  int status_ = 0;
};

}  // namespace

int UndoLastRun(DosEnv& env, std::string_view journal_path, bool dry_run,
                const UndoOutput& output, DosEnv* journal_env) {
  Undoer undoer(env, journal_env != nullptr ? *journal_env : env, journal_path,
                dry_run, output);
  return undoer.Run();
}

}  // namespace daytag
