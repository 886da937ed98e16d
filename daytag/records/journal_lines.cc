#include "daytag/records/journal_lines.h"

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace daytag {
namespace {

constexpr std::string_view kHeaderWord = "run";
constexpr std::string_view kNewIdWord = "id";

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

}  // namespace daytag
