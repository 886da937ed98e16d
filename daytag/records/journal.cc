#include "daytag/records/journal.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "common/file_spec.h"
#include "daytag/records/journal_trust.h"
#include "daytag/records/record_opens.h"

namespace daytag {
namespace {

constexpr std::string_view kHeaderWord = "run";
constexpr std::string_view kNewIdWord = "id";
// How much of the file's end is read per step when looking for the last
// line end.
constexpr std::size_t kTailChunk = 4096;

bool MustEscape(unsigned char c) { return c <= 0x20 || c == 0x7F; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view KindWord(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::kRename:
      return "rename";
    case ChangeKind::kCopy:
      return "copy";
    case ChangeKind::kMove:
      return "move";
    case ChangeKind::kDelete:
      return "delete";
  }
  return "";
}

bool KindOfWord(std::string_view word, ChangeKind* kind) {
  for (ChangeKind k : {ChangeKind::kRename, ChangeKind::kCopy,
                       ChangeKind::kMove, ChangeKind::kDelete}) {
    if (word == KindWord(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

// The fields of a line, split at single blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t blank = line.find(' ', start);
    if (blank == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, blank - start));
    start = blank + 1;
  }
}

template <typename T>
bool ParseNumber(std::string_view text, T* value) {
  if (text.empty()) return false;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// Appends the decimal digits of value.
template <typename T>
void AppendNumber(std::string* line, T value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  line->append(digits, end);
}

// Appends "SECONDS.NANOSECONDS", the nanoseconds as nine digits.
void AppendTime(std::string* line, FileTime t) {
  AppendNumber(line, t.sec);
  char nsec[24];
  auto [end, error] = std::to_chars(nsec, nsec + sizeof nsec, t.nsec);
  const auto count = static_cast<std::size_t>(end - nsec);
  line->push_back('.');
  if (count < 9) line->append(9 - count, '0');
  line->append(nsec, end);
}

bool ParseTime(std::string_view text, FileTime* t) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != 9) {
    return false;
  }
  return ParseNumber(text.substr(0, dot), &t->sec) &&
         ParseNumber(text.substr(dot + 1), &t->nsec) && t->nsec >= 0;
}

bool IsHeader(std::string_view line) {
  return line.substr(0, kHeaderWord.size() + 1) == "run ";
}

// The working directory and the folders of a header line: the fields
// between the time and "daytag" (an earlier journal has only the
// directory). Either stays empty when the line holds no such fields.
void ReadHeader(std::string_view line, JournalBlock* block) {
  std::vector<std::string_view> f = Fields(line);
  std::size_t word = 3;
  while (word < f.size() && f[word] != "daytag") ++word;
  if (word >= f.size() || !UnescapeField(f[2], &block->dir)) {
    block->dir.clear();
    return;
  }
  for (std::size_t i = 3; i < word; ++i) {
    std::string folder;
    if (!UnescapeField(f[i], &folder) || folder.front() != '/') {
      block->folders.clear();
      return;
    }
    block->folders.push_back(std::move(folder));
  }
}

// An id line gives the latest change of the block that left a file at its
// path that file's new identity; false for a line that is none, or names
// a path no change of the block left a file at.
bool TakeNewId(std::string_view line, JournalBlock* block) {
  std::string path;
  FileId id;
  if (!ParseNewId(line, &path, &id)) return false;
  for (auto c = block->changes.rbegin(); c != block->changes.rend(); ++c) {
    if (c->kind != ChangeKind::kDelete && c->has_id && c->to == path) {
      c->id = id;
      return true;
    }
  }
  return false;
}

// Appends text to *line as EscapeField gives it.
void AppendEscaped(std::string* line, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      *line += "\\\\";
    } else if (MustEscape(c)) {
      const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0x0F]};
      line->append(escape, sizeof escape);
    } else {
      *line += ch;
    }
  }
}

}  // namespace

std::string EscapeField(std::string_view text) {
  std::string field;
  field.reserve(text.size());
  AppendEscaped(&field, text);
  return field;
}

bool UnescapeField(std::string_view field, std::string* text) {
  text->clear();
  if (field.empty()) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    char ch = field[i];
    if (MustEscape(static_cast<unsigned char>(ch))) return false;
    if (ch != '\\') {
      *text += ch;
      continue;
    }
    if (i + 1 < field.size() && field[i + 1] == '\\') {
      *text += '\\';
      ++i;
      continue;
    }
    if (i + 3 >= field.size() || field[i + 1] != 'x') return false;
    int high = HexDigit(field[i + 2]);
    int low = HexDigit(field[i + 3]);
    if (high < 0 || low < 0) return false;
    unsigned char c = static_cast<unsigned char>(high * 16 + low);
    if (!MustEscape(c)) return false;  // only what had to be escaped
    *text += static_cast<char>(c);
    i += 3;
  }
  return true;
}

// the header's fields in the order the line holds them
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
std::string FormatRunHeader(std::string_view time, std::string_view dir,
                            const std::vector<std::string>& folders,
                            const std::vector<std::string>& words) {
  // NOLINTEND(bugprone-easily-swappable-parameters)
  std::string line(kHeaderWord);
  line += ' ';
  line += time;
  line += ' ';
  line += EscapeField(dir);
  for (const std::string& folder : folders) {
    line += ' ';
    line += EscapeField(folder);
  }
  line += " daytag";
  for (const std::string& word : words) {
    line += ' ';
    line += EscapeField(word);
  }
  return line;
}

std::string FormatChange(const Change& change) {
  std::string line;
  AppendChange(change, &line);
  return line;
}

void AppendChange(const Change& change, std::string* line) {
  // Room for the words, the numbers and a line end: one allocation at most.
  line->reserve(line->size() + change.from.size() + change.to.size() + 128);
  line->append(KindWord(change.kind));
  line->push_back(' ');
  AppendEscaped(line, change.from);
  if (change.kind != ChangeKind::kDelete) {
    line->push_back(' ');
    AppendEscaped(line, change.to);
  }
  const bool rename = change.kind == ChangeKind::kRename;
  // A rename line has its facts only with its identity.
  if (!rename || (change.has_facts && change.has_id)) {
    line->push_back(' ');
    AppendNumber(line, change.size);
    line->push_back(' ');
    AppendTime(line, change.time);
  }
  if (change.kind != ChangeKind::kDelete && change.has_id) {
    line->push_back(' ');
    AppendNumber(line, change.id.dev);
    line->push_back(' ');
    AppendNumber(line, change.id.ino);
    if (rename && change.has_facts && change.born_known) {
      line->push_back(' ');
      AppendTime(line, change.born);
    }
  }
}

bool ParseChange(std::string_view line, Change* change) {
  std::vector<std::string_view> f = Fields(line);
  Change c;
  if (f.empty() || !KindOfWord(f[0], &c.kind)) return false;
  const std::size_t paths = c.kind == ChangeKind::kDelete ? 1 : 2;
  const std::size_t fields = f.size() - 1 - paths;
  std::size_t facts = 2;
  std::size_t ids = 0;
  // The shapes each kind has, earlier journals' included: a rename with
  // nothing, its identity, or its facts, identity and birth time too; a
  // copy or move with its facts and maybe its identity; a delete with its
  // facts.
  switch (c.kind) {
    case ChangeKind::kRename:
      if (f.size() < 1 + paths || fields == 1 || fields == 3 || fields > 5) {
        return false;
      }
      facts = fields >= 4 ? 2 : 0;
      ids = fields >= 2 ? 2 : 0;
      c.born_known = fields == 5;
      break;
    case ChangeKind::kCopy:
    case ChangeKind::kMove:
      if (f.size() < 1 + paths || (fields != 2 && fields != 4)) return false;
      ids = fields - 2;
      break;
    case ChangeKind::kDelete:
      if (f.size() != 1 + paths + 2) return false;
      break;
  }
  c.has_id = ids == 2;
  c.has_facts = facts == 2;
  if (!UnescapeField(f[1], &c.from)) return false;
  if (paths == 2 && !UnescapeField(f[2], &c.to)) return false;
  if (facts == 2 && (!ParseNumber(f[1 + paths], &c.size) || c.size < 0 ||
                     !ParseTime(f[2 + paths], &c.time))) {
    return false;
  }
  const std::size_t at = 1 + paths + facts;
  if (c.has_id &&
      (!ParseNumber(f[at], &c.id.dev) || !ParseNumber(f[at + 1], &c.id.ino))) {
    return false;
  }
  if (c.born_known && !ParseTime(f[at + 2], &c.born)) return false;
  *change = std::move(c);
  return true;
}

std::string FormatNewId(std::string_view path, const FileId& id) {
  std::string line(kNewIdWord);
  line.push_back(' ');
  AppendEscaped(&line, path);
  line.push_back(' ');
  AppendNumber(&line, id.dev);
  line.push_back(' ');
  AppendNumber(&line, id.ino);
  return line;
}

bool ParseNewId(std::string_view line, std::string* path, FileId* id) {
  std::vector<std::string_view> f = Fields(line);
  return f.size() == 4 && f[0] == kNewIdWord && UnescapeField(f[1], path) &&
         ParseNumber(f[2], &id->dev) && ParseNumber(f[3], &id->ino);
}

BlockParse ParseLastBlock(std::string_view text, JournalBlock* block,
                          int* bad_line) {
  *block = JournalBlock();
  bool have_block = false;
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;  // torn by a killed run
    ++number;
    std::string_view line = text.substr(start, end - start);
    auto offset = static_cast<std::int64_t>(start);
    if (IsHeader(line)) {
      have_block = true;
      *block = JournalBlock();
      block->offset = offset;
      block->header = std::string(line);
      ReadHeader(line, block);
    } else {
      Change change;
      if (have_block && ParseChange(line, &change)) {
        block->changes.push_back(std::move(change));
        block->line_offsets.push_back(offset);
      } else if (!have_block || !TakeNewId(line, block)) {
        *bad_line = number;
        return BlockParse::kDamaged;
      }
    }
    start = end + 1;
    block->end = static_cast<std::int64_t>(start);
  }
  return have_block ? BlockParse::kFound : BlockParse::kNoBlock;
}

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

bool InRunFolders(std::string_view path,
                  const std::vector<std::string>& folders) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  std::string_view dir = path.substr(0, path.rfind('/') + 1);
  for (const std::string& folder : folders) {
    if (dir == folder) return true;
  }
  return false;
}

DosCode ReadJournalForUndo(DosEnv& env, std::string_view path, DosFile* journal,
                           std::string* text, OpenRefusal* refusal,
                           bool preview) {
  // The journal's folder by the host's walk, which no link of another user
  // steers, and the journal by its name there.
  const FileSpecParts parts = SplitFileSpec(path);
  DosDir d = kNoDir;
  DosCode code = env.OpenFolder(kWorkingDir, parts.dir, &d, refusal);
  if (code != kDosOk) return code;
  struct Folder {
    DosEnv& env;
    DosDir d;
    ~Folder() { env.CloseDir(d).IgnoreError(); }
  } folder{env, d};
  std::int64_t size = 0;
  if (preview) {
    code =
        OpenRecordAt(journal, d, parts.name, kJournalToPreview, &size, refusal);
  } else {
    code = OpenRecordAt(journal, d, parts.name, kJournalOpen, &size, refusal);
  }
  if (code != kDosOk) return code;
  const DosHandle h = journal->get();
  // The one rule of the run and the undo.
  if ((*refusal = OpenJournalTrustIn(env, d, h)) != OpenRefusal::kNone) {
    return kDosAccessDenied;
  }
  if ((code = env.Lock(h)) || (code = env.FileSize(h, &size))) {
    return code;
  }
  char buf[65536];
  for (std::int64_t at = 0; at < size;) {
    std::size_t got = 0;
    if ((code = env.ReadAt(h, at, buf, sizeof buf, &got))) return code;
    if (got == 0) break;
    text->append(buf, got);
    at += static_cast<std::int64_t>(got);
  }
  return kDosOk;
}

DosCode ReadEntryInfo(DosEnv& env, std::string_view path, FileInfo* info,
                      bool* is_link) {
  std::string target;
  DosCode code = env.GetEntry(path, info, &target);
  if (is_link != nullptr) *is_link = code == kDosOk && !target.empty();
  return code;
}

DosCode ReadChangeFacts(DosEnv& env, std::string_view path, Change* change) {
  FileInfo info;
  DosCode code = ReadEntryInfo(env, path, &info);
  if (code == kDosOk) TakeChangeFacts(info, change);
  return code;
}

void TakeChangeFacts(const FileInfo& info, Change* change) {
  change->size = info.size;
  change->time = info.time;
  change->id = info.id;
  change->has_id = true;
  change->has_facts = true;
  change->born = info.born;
  change->born_known = info.born_known;
}

}  // namespace daytag
