#include "daytag/undo/undo_steps.h"

#include <string>
#include <utility>

#include "daytag/core/error_text.h"
#include "daytag/transfer/copy_engine.h"
#include "daytag/transfer/private_names.h"
#include "daytag/undo/undo_journal.h"

namespace daytag {
namespace {

// the two names of a change, in the order of the line
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string Arrow(std::string_view from, std::string_view to) {
  std::string line(from);
  line += " -> ";
  line += to;
  return line;
}

// The file at c.from is the one this step brings back: the very inode
// (a rename back), or a copy back: a file of the moved one's size and
// time. Only asked once the moved file is gone.
bool BroughtBack(const Change& c, const FileInfo& at_from) {
  return at_from.id == c.id || SameFacts(at_from, c);
}

}  // namespace

std::string UndoLines::Show(const std::string& path) const {
  if (!cwd_.empty() && path.compare(0, cwd_.size(), cwd_) == 0) {
    return path.substr(cwd_.size());
  }
  return path;
}

void UndoLines::Tell(const std::string& line) const {
  if (show_steps_ && preview_) preview_(line);
}

void UndoLines::Problem(const std::string& line) {
  end_ = UndoEnd::kNotAll;
  if (!dry_run_ && console_ != nullptr) console_->WriteLine(line);
  if (show_steps_ && preview_) preview_(line);
}

UndoEnd UndoLines::Stop(const std::string& line) const {
  if (console_ != nullptr) console_->WriteLine(line);
  return UndoEnd::kNotAll;
}

UndoOutcome UndoSteps::Take(std::size_t i) {
  step_ = i;
  const Change& change = lines_[i];
  return Refused(change) ? UndoOutcome::kGivenUp : Step(change);
}

Change UndoSteps::Kept(std::size_t i) const {
  Change kept = lines_[i];
  // A file copied back across file systems is another inode now.
  auto it = now_id_.find(kept.to);
  if (kept.kind == ChangeKind::kRename && it != now_id_.end()) {
    kept.id = it->second;
    kept.born_known = false;  // a copy back is born anew
  }
  return kept;
}

// A line whose paths lie outside the run's folders, go through "..", or
// name the journal itself is never acted on.
bool UndoSteps::Refused(const Change& c) {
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
    Fail(c, UndoOutcome::kGivenUp,
         out_.Show(*path) + why + ", the step is refused");
    return true;
  }
  return false;
}

bool UndoSteps::IsJournal(std::string_view path) {
  FileInfo info;
  return files_.Entry(path, &info) == kDosOk && info.id == journal_id_;
}

UndoOutcome UndoSteps::Step(const Change& change) {
  switch (change.kind) {
    case ChangeKind::kRename:
      return RenameBack(change);
    case ChangeKind::kMove:
      return MoveBack(change);
    case ChangeKind::kCopy:
      return RemoveCopy(change);
    case ChangeKind::kDelete:
      if (NotDeleted(change)) return UndoOutcome::kDone;
      out_.Problem(
          out_.Show(change.from) +
          ": deleted by the run as a file in the way, cannot come back");
      return UndoOutcome::kGivenUp;
  }
  return UndoOutcome::kGivenUp;
}

// A deletion that was never made: the file at c.from still has the size
// and time the line records.
bool UndoSteps::NotDeleted(const Change& c) {
  FileInfo info;
  return files_.Entry(c.from, &info) == kDosOk && SameFacts(info, c);
}

// A later step of this file was not taken back: the file is not where
// this step expects it.
bool UndoSteps::Blocked(const Change& change, UndoOutcome* outcome) {
  auto it = blocked_.find(change.to);
  if (it == blocked_.end()) return false;
  out_.Problem(Arrow(out_.Show(change.to), out_.Show(change.from)) +
               ": left, as a later step of this file was not taken back");
  *outcome = it->second;
  blocked_[change.from] = it->second;
  return true;
}

UndoOutcome UndoSteps::Fail(const Change& change, UndoOutcome outcome,
                            const std::string& line) {
  out_.Problem(line);
  blocked_[change.from] = outcome;
  return outcome;
}

// The identity the file at c.to must have: the recorded one, or the one
// a copy back across file systems gave it in this undo.
FileId UndoSteps::Expected(const Change& c) const {
  auto it = now_id_.find(c.to);
  return it != now_id_.end() ? it->second : c.id;
}

// info (the entry at c.to) is the file c's line left there: the identity
// and the facts the line records (an earlier journal's rename line
// records none; a folder's size and time change with what it holds), or
// the very file an earlier step of this undo brought there (a copy back
// is born anew, a link copied back made anew).
bool UndoSteps::LeftThere(const FileInfo& info, const Change& c) const {
  auto it = now_id_.find(c.to);
  if (it != now_id_.end()) return info.id == it->second;
  return HoldsFile(info, c, c.id);
}

// The change of c was never made: the entry at c.from is still the file
// the line names (a killed run wrote the line and made no change).
bool UndoSteps::NeverMade(const Change& c) {
  FileInfo info;
  return c.has_id && files_.Entry(c.from, &info) == kDosOk &&
         HoldsFile(info, c, c.id);
}

// The step's old name is taken by another entry: the file stays where it
// is.
UndoOutcome UndoSteps::Taken(const Change& c, const std::string& line) {
  return Fail(c, UndoOutcome::kLeft,
              line + ": " + out_.Show(c.from) + " is taken, left as it is");
}

UndoOutcome UndoSteps::Stranger(const Change& c, const std::string& line) {
  return Fail(c, UndoOutcome::kLeft,
              line + ": " + out_.Show(c.to) +
                  " is not the file the run put there, " + out_.Show(c.from) +
                  " is left as it is");
}

UndoOutcome UndoSteps::Done(const Change& c, const std::string& line) {
  FileInfo back;
  if (files_.Entry(c.from, &back) == kDosOk) now_id_[c.from] = back.id;
  out_.Tell(line);
  return UndoOutcome::kDone;
}

UndoOutcome UndoSteps::RenameBack(const Change& c) {
  UndoOutcome outcome;
  if (Blocked(c, &outcome)) return outcome;
  std::string line = Arrow(out_.Show(c.to), out_.Show(c.from));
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
    return Fail(c, UndoOutcome::kGivenUp,
                line + ": " + out_.Show(c.to) + " is no longer there");
  }
  if (code == kDosOk && !LeftThere(info, c)) {
    return NeverMade(c) ? UndoOutcome::kDone : Stranger(c, line);
  }
  if (files_.Exists(c.from)) {
    return Taken(c, line);
  }
  code = files_.Rename(at, c.from);
  if (code == kDosOk) return Done(c, line);
  if (IsGone(code)) {
    return Fail(c, UndoOutcome::kGivenUp,
                line + ": " + out_.Show(c.to) + " is no longer there");
  }
  if (files_.Exists(c.from)) {
    return Taken(c, line);
  }
  return Fail(c, UndoOutcome::kLeft,
              line + ": " + ErrorNumberLine(code, "rename file back"));
}

// A move whose file and old name are both gone: a killed undo may have
// brought it back and renamed it back already. True (with the file's
// identity kept for that rename) when the rename before it in the
// journal finds the file under its first name.
bool UndoSteps::RenamedBackAlready(const Change& c) {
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
bool UndoSteps::SourceUnderPrivate(const Change& c, std::string* at) {
  for (std::size_t i = step_; i-- > 0;) {
    const Change& r = lines_[i];
    if (r.kind == ChangeKind::kRename && r.to == c.from) {
      return files_.FindPrivate(c.from, r, r.id, at);
    }
  }
  return false;
}

UndoOutcome UndoSteps::MoveBack(const Change& c) {
  UndoOutcome outcome;
  if (Blocked(c, &outcome)) return outcome;
  std::string line = Arrow(out_.Show(c.to), out_.Show(c.from));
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
      out_.Tell(line);
      return UndoOutcome::kDone;
    }
    return Fail(c, UndoOutcome::kGivenUp,
                line + ": " + out_.Show(c.to) + " is no longer there");
  }
  if (code == kDosOk && !LeftThere(info, c)) {
    return NeverMade(c) ? UndoOutcome::kDone : Stranger(c, line);
  }
  if (from_taken) {
    // A copy back whose last step, the moved file's deletion, a kill
    // cut off, or a move across file systems killed before its source
    // went: the source holds the moved file's very bytes.
    if ((SameFacts(back, c) && files_.WholeCopy(to, from)) ||
        files_.SameLink(to, from)) {
      return FinishCopyBack(c, to, from, line);
    }
    return Taken(c, line);
  }
  code = files_.Rename(to, c.from);
  if (code == kDosNotSameDevice) return CopyBack(c, to, line);
  if (code == kDosOk) return Done(c, line);
  if (files_.Exists(c.from)) {
    return Taken(c, line);
  }
  return Fail(c, UndoOutcome::kLeft,
              line + ": " + ErrorNumberLine(code, "move file back"));
}

// The source of c stands whole at from: under its name, or under a
// killed move's private name, from which it takes its name again.
// the line, the source's place, the step's line
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
UndoOutcome UndoSteps::Restored(const Change& c, const std::string& from,
                                const std::string& line) {
  if (from != c.from) {
    if (DosCode code = files_.Rename(from, c.from)) {
      return Fail(c, UndoOutcome::kLeft,
                  line + ": " + ErrorNumberLine(code, "move file back"));
    }
  }
  return Done(c, line);
}

// Across file systems: the moved file is copied to a private name and
// on disk, then renamed to the old name (never over a file), and only
// then the moved file goes.
UndoOutcome UndoSteps::CopyBack(const Change& c, const std::string& to,
                                const std::string& line) {
  const std::string hidden = PrivateName(c.from, c.id.ino, kUndoEnding);
  CopyOutcome copy = files_.CopyToPrivate(to, hidden);
  if (copy == CopyOutcome::kSourceChanged) {
    return Fail(c, UndoOutcome::kLeft,
                line + ": " + out_.Show(c.to) +
                    " changed during the undo, left as it is");
  }
  if (copy != CopyOutcome::kOk) {
    return Fail(c, UndoOutcome::kLeft,
                line + ": " + std::string(CopyErrorText(copy)));
  }
  FileInfo now;
  if (files_.Entry(to, &now) != kDosOk || !(now.id == c.id) ||
      !SameFacts(now, c)) {
    files_.DeleteOwn(hidden).IgnoreError();
    return Fail(c, UndoOutcome::kLeft,
                line + ": " + out_.Show(c.to) +
                    " changed during the undo, left as it is");
  }
  DosCode code = files_.Rename(hidden, c.from);
  if (code != kDosOk) {
    files_.DeleteOwn(hidden).IgnoreError();
    if (files_.Exists(c.from)) {
      return Taken(c, line);
    }
    return Fail(c, UndoOutcome::kLeft,
                line + ": " + ErrorNumberLine(code, "move file back"));
  }
  files_.SyncFolderOf(c.from);
  return FinishCopyBack(c, to, c.from, line);
}

// The copy back stands at from (the old name, or a killed move's private
// name): the moved file at to goes, then the copy back takes the name.
// the moved file's place, then the source's, as the move went
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
UndoOutcome UndoSteps::FinishCopyBack(const Change& c, const std::string& to,
                                      const std::string& from,
                                      const std::string& line) {
  copied_back_ = true;
  if (DosCode code = files_.DeleteOwn(to)) {
    out_.Problem(line + ": copied back, but " +
                 ErrorNumberLine(code, "delete the moved file"));
  }
  return Restored(c, from, line);
}

UndoOutcome UndoSteps::RemoveCopy(const Change& c) {
  FileInfo info;
  DosCode code = files_.Entry(c.to, &info);
  if (IsGone(code)) return UndoOutcome::kDone;  // nothing left to remove
  if (code == kDosOk && (!(info.id == c.id) || !SameFacts(info, c))) {
    out_.Problem(out_.Show(c.to) + ": not the copy the run made of " +
                 out_.Show(c.from) + ", left as it is");
    return UndoOutcome::kLeft;
  }
  if (code == kDosOk) code = files_.DeleteOwn(c.to);
  if (code != kDosOk) {
    out_.Problem(out_.Show(c.to) + ": " +
                 ErrorNumberLine(code, "remove the copy"));
    return UndoOutcome::kLeft;
  }
  out_.Tell("remove " + out_.Show(c.to));
  return UndoOutcome::kDone;
}

}  // namespace daytag
