#include "daytag/records/journal_writer.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "daytag/records/journal_lines.h"
#include "daytag/records/record_opens.h"

namespace daytag {
namespace {

// How much of the file's end is read per step when looking for the last
// line end.
constexpr std::size_t kTailChunk = 4096;

}  // namespace

// a path and a line of text; a swap fails every journal test
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
DosCode JournalWriter::Open(std::string_view path, std::string_view header) {
  return Open(kWorkingDir, path, path, header);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
DosCode JournalWriter::Open(DosDir folder, std::string_view name,
                            std::string_view path, std::string_view header) {
  Close().IgnoreError();
  no_window_ = false;
  cut_short_ = false;
  std::int64_t size = 0;
  DosCode code =
      OpenRecordAt(&file_, folder, name, kJournalOpen, &size, &refusal_);
  if (code == kDosFileNotFound) {
    DosFile created(*env_);
    OpenReply reply;
    code = created.OpenAt(
        folder, name,
        {OpenKind::kCreate, OpenMode::kReadWrite, CreateMode::kNew}, &reply);
    if (code == kDosOk) code = created.Close();
    // Created meanwhile by another run: appended to all the same.
    if (code == kDosOk || code == kDosAccessDenied) {
      code = OpenRecordAt(&file_, folder, name, kJournalOpen, &size, &refusal_);
    }
  }
  if (code != kDosOk) return code;
  const DosHandle h = file_.get();
  path_ = std::string(path);
  // Another run or undo of this journal holds it until its last line:
  // this block starts after that one's.
  if ((code = env_->Lock(h))) return code;
  if ((code = env_->FileSize(h, &size))) return code;

  // A run killed in the middle of a write leaves a torn line: cut it, so
  // that this block starts on a line of its own.
  // Only a journal is appended to and cut: a file of another kind named by
  // mistake is left as it is (cutting its "torn line" would empty it).
  if (size > 0) {
    const std::string_view start = "run ";
    char head[4];
    std::size_t got = 0;
    if ((code = env_->ReadAt(h, 0, head, start.size(), &got))) return code;
    if (got == 0 || start.substr(0, got) != std::string_view(head, got)) {
      Close().IgnoreError();
      return kDosAccessDenied;
    }
  }
  std::int64_t keep = size;
  char chunk[kTailChunk];
  while (keep > 0) {
    std::int64_t from = keep > static_cast<std::int64_t>(kTailChunk)
                            ? keep - static_cast<std::int64_t>(kTailChunk)
                            : 0;
    std::size_t got = 0;
    code = env_->ReadAt(h, from, chunk, static_cast<std::size_t>(keep - from),
                        &got);
    if (code != kDosOk) return code;
    std::string_view tail(chunk, got);
    std::size_t lf = tail.rfind('\n');
    if (lf != std::string_view::npos) {
      keep = from + static_cast<std::int64_t>(lf) + 1;
      break;
    }
    keep = from;
  }
  if (keep != size && (code = env_->Truncate(h, keep))) return code;
  end_ = keep;
  // The header is written: a new journal starts as a journal does before
  // any room is reserved, and WriteEveryLine finds no window yet.
  std::string line(header);
  return WriteLine(&line, /*may_store=*/false);
}

DosCode JournalWriter::Record(const Change& change) {
  line_.clear();
  AppendChange(change, &line_);
  return WriteLine(&line_, /*may_store=*/true);
}

DosCode JournalWriter::Retract() {
  if (!file_.is_open()) return kDosInvalidHandle;
  // The line before goes next (a move's rename and move lines, both
  // written ahead of its one change); a third retraction takes nothing.
  const std::int64_t before = earlier_line_start_;
  earlier_line_start_ = std::min(earlier_line_start_, line_start_);
  if (window_.data != nullptr && line_start_ < window_offset_) {
    // The line began in an earlier window: the bytes go as written ones do.
    if (DosCode code = DropWindow()) return code;
  }
  if (window_.data != nullptr) {
    // The window holds the last change line (and its id line): they go
    // back to the zero bytes a reader takes for the reserve.
    DosCode code = env_->StoreInWindow(
        window_, static_cast<std::size_t>(line_start_ - window_offset_),
        nullptr, static_cast<std::size_t>(end_ - line_start_));
    if (code != kDosOk) {
      cut_short_ = true;
      return code;
    }
    end_ = line_start_;
    line_start_ = before;
    return kDosOk;
  }
  // The position goes along: a FUSE file system may write an appending
  // handle's next line where the position stands.
  DosCode code = env_->Truncate(file_.get(), line_start_);
  if (code == kDosOk) code = env_->Seek(file_.get(), line_start_);
  if (code == kDosOk) {
    end_ = line_start_;
    line_start_ = before;
  }
  return code;
}

DosCode JournalWriter::RecordNewId(std::string_view path, const FileId& id) {
  // A Retract takes the change line back with its id line.
  const std::int64_t change_start = line_start_;
  const std::int64_t earlier_start = earlier_line_start_;
  line_ = FormatNewId(path, id);
  DosCode code = WriteLine(&line_, /*may_store=*/true);
  line_start_ = change_start;
  earlier_line_start_ = earlier_start;
  return code;
}

DosCode JournalWriter::WriteLine(std::string* line, bool may_store) {
  if (!file_.is_open()) return kDosInvalidHandle;
  if (cut_short_) return kDosDiskWriteError;
  const DosHandle h = file_.get();
  *line += '\n';  // within the room AppendChange reserved
  if (may_store && !no_window_) {
    DosCode code = StoreLine(*line);
    // A file cut short under the window by another hand ends the journal
    // here: it is left as that hand left it.
    if (code == kDosOk || cut_short_) return code;
    // No window (here, or no room for one): the reserve goes, and this
    // line and the rest are written, which tells a full disk exactly.
    no_window_ = true;
    if ((code = DropWindow())) return code;
  }
  std::size_t written = 0;
  DosCode code = env_->Write(h, line->data(), line->size(), &written);
  if (code == kDosOk && written != line->size()) code = kDosDiskWriteError;
  if (code != kDosOk) {
    // Whatever part of the line reached the disk goes again: the journal
    // ends with a whole line, and its change is not made.
    if (env_->Truncate(h, end_) == kDosOk) env_->Seek(h, end_).IgnoreError();
    return code;
  }
  earlier_line_start_ = line_start_;
  line_start_ = end_;
  end_ += static_cast<std::int64_t>(line->size());
  return kDosOk;
}

DosCode JournalWriter::StoreLine(std::string_view line) {
  const auto size = static_cast<std::int64_t>(line.size());
  if (window_.data == nullptr ||
      end_ + size > window_offset_ + static_cast<std::int64_t>(window_.size)) {
    env_->UnmapWindow(&window_);
    const std::size_t room = std::max(window_bytes_, line.size());
    if (DosCode code = env_->MapWindow(file_.get(), end_, room, &window_)) {
      return code;
    }
    window_offset_ = end_;
  }
  if (DosCode code = env_->StoreInWindow(
          window_, static_cast<std::size_t>(end_ - window_offset_), line.data(),
          line.size())) {
    cut_short_ = true;
    return code;
  }
  earlier_line_start_ = line_start_;
  line_start_ = end_;
  end_ += size;
  return kDosOk;
}

DosCode JournalWriter::DropWindow() {
  env_->UnmapWindow(&window_);
  // Cut only where the file grew: a refused window may have reserved
  // nothing, and a FUSE file system may mishandle appends after a cut.
  std::int64_t size = 0;
  DosCode code = env_->FileSize(file_.get(), &size);
  if (code == kDosOk && size != end_) code = env_->Truncate(file_.get(), end_);
  return code;
}

DosCode JournalWriter::Close() {
  if (!file_.is_open()) return kDosOk;
  DosCode code = kDosOk;
  if (cut_short_) {
    env_->UnmapWindow(&window_);
  } else if (window_.data != nullptr) {
    code = DropWindow();
  }
  DosCode closed = file_.Close();
  return code ? code : closed;
}

}  // namespace daytag
