#include "daytag/undo/undo.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "daytag/core/error_text.h"
#include "daytag/records/journal_lines.h"
#include "daytag/undo/undo_files.h"
#include "daytag/undo/undo_journal.h"
#include "daytag/undo/undo_steps.h"
#include "host/dos_file.h"

namespace daytag {
namespace {

// An undo of a journal's last block: the journal read, its steps taken
// back newest first (UndoSteps), and the journal cut after each.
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
        out_(output.console, output.preview, output.verbose, dry_run),
        journal_file_(journal_env),
        files_(env) {}

  Undoer(const Undoer&) = delete;
  Undoer& operator=(const Undoer&) = delete;

  UndoEnd Run() {
    std::string text;
    if (!OpenAndRead(&text)) return UndoEnd::kNotAll;
    JournalBlock block;
    int bad_line = 0;
    switch (ParseLastBlock(text, &block, &bad_line)) {
      case BlockParse::kFound:
        break;
      case BlockParse::kNoBlock:
        return out_.Stop("The journal " + journal_ +
                         " holds no run to take back");
      case BlockParse::kDamaged:
        return out_.Stop("The journal " + journal_ + " is damaged at line " +
                         std::to_string(bad_line) + ". Terminating program...");
    }
    if (!Checkable(block)) {
      return out_.Stop(
          "The journal " + journal_ +
          " was written by an earlier daytag and names neither the "
          "run's folders nor its files' identities, which an undo "
          "checks: nothing was taken back. Terminating program...");
    }
    std::string cwd;
    if (env_.GetCurrentDir(&cwd) != kDosOk) cwd.clear();
    if (!cwd.empty() && cwd.back() != '/') cwd += '/';
    out_.SetCurrentDir(std::move(cwd));
    // Every folder is opened once, before the first step: a link of another
    // user on the way to one ends the undo before any change.
    std::string refused;
    OpenRefusal refusal = OpenRefusal::kNone;
    if (files_.Open(block.folders, &refused, &refusal) != kDosOk) {
      return out_.Stop(ForeignLinkFolderText(out_.Show(refused)));
    }
    FileId journal_id;
    journal_env_.GetHandleId(journal_file_.get(), &journal_id).IgnoreError();
    if (output_.before_steps) {
      output_.before_steps(block.folders, journal_file_.get());
    }
    UndoEnd end = TakeBack(block, journal_id);
    if (journal_file_.Close() != kDosOk) {
      end = out_.Stop("Unable to update the journal " + journal_ +
                      ". Terminating program...");
    }
    return end;
  }

 private:
  // The journal, opened, locked and read whole; false when it cannot be,
  // its line told.
  bool OpenAndRead(std::string* text) {
    std::string_view why;
    DosCode code = ReadJournalForUndo(journal_env_, journal_, &journal_file_,
                                      text, &why, dry_run_);
    if (code == kDosOk) return true;
    std::string reason(why);
    if (!reason.empty()) reason = ": " + reason;
    out_.Stop("Unable to read the journal " + journal_ + " (error " +
              std::to_string(code.number()) + ")" + reason +
              ". Terminating program...");
    return false;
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

  UndoEnd TakeBack(const JournalBlock& block, const FileId& journal_id) {
    UndoSteps steps(files_, out_, block.changes, block.folders, journal_id);
    for (std::size_t i = block.changes.size(); i-- > 0;) {
      if (output_.interrupted && output_.interrupted()) return out_.end();
      const Change& change = block.changes[i];
      if (output_.step) {
        const std::string path =
            out_.Show(change.to.empty() ? change.from : change.to);
        output_.step(
            {block.changes.size() - 1 - i, block.changes.size(), path});
      }
      const UndoOutcome outcome = steps.Take(i);
      if (outcome == UndoOutcome::kLeft) {
        kept_.insert(kept_.begin(), FormatChange(steps.Kept(i)));
        lowest_kept_ = block.line_offsets[i];
        continue;
      }
      // A move copied back stays in the journal until the rename before
      // it is done too: a rerun knows the copy from the line.
      if (outcome == UndoOutcome::kDone && steps.TakeCopiedBack()) {
        pending_trim_ = true;
        continue;
      }
      if (!Trim(block.line_offsets[i])) return UndoEnd::kNotAll;
      pending_trim_ = false;
    }
    // The steps are done: the folders go before the journal's last update.
    files_.Close();
    // With nothing left the header goes too; otherwise it stays in front
    // of the steps left.
    if (kept_.empty()) {
      if (!Trim(block.offset)) return UndoEnd::kNotAll;
    } else if (pending_trim_ && !Trim(lowest_kept_)) {
      return UndoEnd::kNotAll;
    }
    return dry_run_ ? UndoEnd::kTakenBack : out_.end();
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
      out_.Stop("Unable to update the journal " + journal_ + " (error " +
                std::to_string(code.number()) + "). Terminating program...");
      return false;
    }
    return true;
  }

  DosEnv& env_;
  DosEnv& journal_env_;
  std::string journal_;
  bool dry_run_;
  const UndoOutput& output_;
  UndoLines out_;
  DosFile journal_file_;
  UndoFolders files_;              // the run's folders, open
  std::vector<std::string> kept_;  // lines left, oldest first
  std::int64_t lowest_kept_ = 0;   // where the oldest of them starts
  bool pending_trim_ = false;      // a move copied back is still in the journal
};

}  // namespace

UndoEnd UndoLastRun(DosEnv& env, std::string_view journal_path, bool dry_run,
                    const UndoOutput& output, DosEnv* journal_env) {
  Undoer undoer(env, journal_env != nullptr ? *journal_env : env, journal_path,
                dry_run, output);
  return undoer.Run();
}

}  // namespace daytag
