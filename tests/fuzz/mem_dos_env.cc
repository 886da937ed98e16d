#include "tests/fuzz/mem_dos_env.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/dos_names.h"

namespace daytag::fuzz {

bool MemDosEnv::PathKey(std::string_view path, std::string* key) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view()
                                           : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  key->assign(absolute ? "/" : "");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) key->push_back('/');
    key->append(parts[i]);
  }
  return true;
}

namespace {

bool Normalise(std::string_view path, std::string* key) {
  return MemDosEnv::PathKey(path, key);
}

std::string ParentKey(const std::string& key) {
  std::size_t slash = key.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return key.substr(0, slash);
}

std::string_view LastPart(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string r = dir;
  if (r.back() != '/') r.push_back('/');
  r.append(name);
  return r;
}

}  // namespace

MemDosEnv::MemDosEnv() {
  auto cwd = std::make_shared<Node>();
  cwd->dir = true;
  cwd->ino = next_ino_++;
  nodes_[""] = cwd;
  auto root = std::make_shared<Node>();
  root->dir = true;
  root->ino = next_ino_++;
  nodes_["/"] = root;
}

void MemDosEnv::AddDirectory(std::string_view path) {
  std::string key;
  if (!Normalise(path, &key) || nodes_.count(key)) return;
  AddDirectory(ParentKey(key));
  auto node = std::make_shared<Node>();
  node->dir = true;
  node->permissions = 0755;
  node->ino = next_ino_++;
  nodes_[key] = node;
}

void MemDosEnv::AddFile(std::string_view path, std::string_view data,
                        std::uint32_t stamp) {
  std::string key;
  if (!Normalise(path, &key) || CheckParent(key) != kDosOk) return;
  auto node = std::make_shared<Node>();
  node->data = std::string(data);
  node->stamp = stamp;
  node->ino = next_ino_++;
  nodes_[key] = node;
}

bool MemDosEnv::FileData(std::string_view path, std::string* data) const {
  std::shared_ptr<Node> node;
  std::string key;
  if (Find(path, &node, &key) != kDosOk || node->dir) return false;
  *data = node->data;
  return true;
}

std::map<std::string, std::string> MemDosEnv::Files() const {
  std::map<std::string, std::string> files;
  for (const auto& [key, node] : nodes_) {
    if (!node->dir) files[key] = node->data;
  }
  return files;
}

std::uint16_t MemDosEnv::Find(std::string_view path,
                              std::shared_ptr<Node>* node,
                              std::string* key) const {
  if (path.empty()) return kDosFileNotFound;
  if (!Normalise(path, key)) return kDosPathNotFound;
  auto it = nodes_.find(*key);
  if (it == nodes_.end()) {
    // A missing or non-directory parent is "path not found".
    std::string parent = ParentKey(*key);
    auto p = nodes_.find(parent);
    return (p == nodes_.end() || !p->second->dir) ? kDosPathNotFound
                                                  : kDosFileNotFound;
  }
  // "name/" names a directory only.
  if (path.back() == '/' && !it->second->dir) return kDosPathNotFound;
  *node = it->second;
  return kDosOk;
}

std::uint16_t MemDosEnv::CheckParent(const std::string& key) const {
  auto p = nodes_.find(ParentKey(key));
  return (p == nodes_.end() || !p->second->dir) ? kDosPathNotFound : kDosOk;
}

MemDosEnv::OpenFile* MemDosEnv::Handle(DosHandle h) {
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : &it->second;
}

DosHandle MemDosEnv::NewHandle(std::shared_ptr<Node> node, bool write,
                               bool append) {
  DosHandle h = next_handle_++;
  handles_[h] = OpenFile{std::move(node), 0, append, write};
  return h;
}

std::uint16_t MemDosEnv::FindFirst(std::string_view pattern,
                                   std::uint8_t attr_mask, DirSearch* search,
                                   SearchRec* found) {
  *search = DirSearch();
  search->mask = attr_mask;
  if (pattern.empty()) return kDosNoMoreFiles;
  std::size_t slash = pattern.rfind('/');
  search->dir = slash == std::string_view::npos
                    ? std::string()
                    : std::string(pattern.substr(0, slash + 1));
  std::string_view name_pattern = pattern.substr(search->dir.size());
  std::string dir_key;
  if (!Normalise(search->dir, &dir_key)) return kDosPathNotFound;
  auto dir = nodes_.find(dir_key);
  if (dir == nodes_.end() || !dir->second->dir) return kDosPathNotFound;
  if (name_pattern.empty()) return kDosNoMoreFiles;
  std::array<char, 11> form = PatternForm(name_pattern);
  for (std::string_view dots : {".", ".."}) {
    if (MatchesPattern(dots, form)) search->names.emplace_back(dots);
  }
  for (const auto& [key, node] : nodes_) {
    if (key.empty() || key == "/" || ParentKey(key) != dir_key) continue;
    std::string_view name = LastPart(key);
    if (IsDosName(name) && MatchesPattern(name, form)) {
      search->names.emplace_back(name);
    }
  }
  std::sort(search->names.begin(), search->names.end());
  return FindNext(search, found);
}

std::uint16_t MemDosEnv::FindNext(DirSearch* search, SearchRec* found) {
  while (search->next < search->names.size()) {
    const std::string& name = search->names[search->next++];
    std::shared_ptr<Node> node;
    std::string key;
    if (Find(Join(search->dir, name), &node, &key) != kDosOk) continue;
    std::uint8_t attr = 0;
    GetAttr(Join(search->dir, name), &attr);
    if ((attr & kAttrDirectory) && !(search->mask & kAttrDirectory)) continue;
    found->Attr = attr;
    found->Time = node->stamp;
    found->Size = static_cast<std::uint32_t>(
        std::min<std::size_t>(node->data.size(), 0xFFFFFFFFu));
    found->Name = name;
    return kDosOk;
  }
  return kDosNoMoreFiles;
}

std::uint16_t MemDosEnv::GetAttr(std::string_view path, std::uint8_t* attr) {
  std::shared_ptr<Node> node;
  std::string key;
  if (std::uint16_t code = Find(path, &node, &key)) return code;
  *attr = node->dir ? kAttrDirectory : kAttrArchive;
  if (node->read_only) *attr |= kAttrReadOnly;
  return kDosOk;
}

std::uint16_t MemDosEnv::SetAttr(std::string_view path, std::uint8_t attr) {
  std::shared_ptr<Node> node;
  std::string key;
  if (std::uint16_t code = Find(path, &node, &key)) return code;
  node->read_only = (attr & kAttrReadOnly) != 0;
  return kDosOk;
}

std::uint16_t MemDosEnv::GetFileId(std::string_view path, FileId* id) {
  std::shared_ptr<Node> node;
  std::string key;
  if (std::uint16_t code = Find(path, &node, &key)) return code;
  id->dev = 1;
  id->ino = node->ino;
  return kDosOk;
}

std::uint16_t MemDosEnv::GetPermissions(std::string_view path,
                                        std::uint16_t* bits) {
  std::shared_ptr<Node> node;
  std::string key;
  if (std::uint16_t code = Find(path, &node, &key)) return code;
  *bits = node->permissions;
  return kDosOk;
}

std::uint16_t MemDosEnv::SetPermissions(DosHandle h, std::uint16_t bits,
                                        std::uint8_t attr) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  f->node->permissions = bits & 01777;
  f->node->read_only = (attr & kAttrReadOnly) != 0;
  return kDosOk;
}

std::uint16_t MemDosEnv::Rename(std::string_view from, std::string_view to) {
  std::shared_ptr<Node> node;
  std::string from_key;
  if (std::uint16_t code = Find(from, &node, &from_key)) return code;
  std::string_view last_from = LastPart(from);
  std::string_view last_to = LastPart(to);
  // "." and ".." cannot be renamed, nor anything onto them.
  if (last_from == "." || last_from == ".." || last_to == "." ||
      last_to == ".." || from_key.empty() || from_key == "/") {
    return kDosAccessDenied;
  }
  std::string to_key;
  if (to.empty()) return kDosFileNotFound;
  if (!Normalise(to, &to_key)) return kDosPathNotFound;
  if (nodes_.count(to_key)) return kDosAccessDenied;
  if (std::uint16_t code = CheckParent(to_key)) return code;
  if (!node->dir) {
    nodes_.erase(from_key);
    nodes_[to_key] = node;
    return kDosOk;
  }
  // A directory cannot move into itself; its entries move with it.
  const std::string prefix = from_key + "/";
  if (to_key.compare(0, prefix.size(), prefix) == 0) return kDosAccessDenied;
  std::vector<std::pair<std::string, std::shared_ptr<Node>>> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == from_key ||
        it->first.compare(0, prefix.size(), prefix) == 0) {
      moved.emplace_back(to_key + it->first.substr(from_key.size()),
                         it->second);
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, n] : moved) nodes_[key] = n;
  return kDosOk;
}

std::uint16_t MemDosEnv::Delete(std::string_view path) {
  std::shared_ptr<Node> node;
  std::string key;
  if (std::uint16_t code = Find(path, &node, &key)) return code;
  if (node->dir || node->read_only) return kDosAccessDenied;
  nodes_.erase(key);
  return kDosOk;
}

std::uint16_t MemDosEnv::Open(std::string_view path, OpenMode mode,
                              DosHandle* handle) {
  std::shared_ptr<Node> node;
  std::string key;
  if (std::uint16_t code = Find(path, &node, &key)) return code;
  if (node->dir) return kDosAccessDenied;
  const bool write = mode != OpenMode::kRead;
  if (write && node->read_only) return kDosAccessDenied;
  *handle = NewHandle(node, write, mode == OpenMode::kAppend);
  return kDosOk;
}

std::uint16_t MemDosEnv::Create(std::string_view path, CreateMode mode,
                                DosHandle* handle) {
  std::shared_ptr<Node> node;
  std::string key;
  std::uint16_t code = Find(path, &node, &key);
  if (code == kDosOk) {
    if (mode == CreateMode::kNew || node->dir || node->read_only) {
      return kDosAccessDenied;
    }
    node->data.clear();
  } else if (code == kDosFileNotFound) {
    if (path.back() == '/') return kDosPathNotFound;
    node = std::make_shared<Node>();
    node->ino = next_ino_++;
    nodes_[key] = node;
  } else {
    return code;
  }
  *handle = NewHandle(node, true, false);
  return kDosOk;
}

std::uint16_t MemDosEnv::Read(DosHandle h, void* buf, std::size_t n,
                              std::size_t* got) {
  OpenFile* f = Handle(h);
  *got = 0;
  if (f == nullptr) return kDosInvalidHandle;
  if (std::uint16_t code = ReadAt(h, f->pos, buf, n, got)) return code;
  f->pos += static_cast<std::int64_t>(*got);
  return kDosOk;
}

std::uint16_t MemDosEnv::Write(DosHandle h, const void* buf, std::size_t n,
                               std::size_t* written) {
  *written = 0;
  if (h == kStdOutHandle) {
    stdout_.append(static_cast<const char*>(buf), n);
    *written = n;
    return kDosOk;
  }
  OpenFile* f = Handle(h);
  if (f == nullptr || !f->write) return kDosInvalidHandle;
  std::string& data = f->node->data;
  if (f->append) f->pos = static_cast<std::int64_t>(data.size());
  std::size_t pos = static_cast<std::size_t>(f->pos);
  if (data.size() < pos + n) data.resize(pos + n, '\0');
  if (n > 0) std::memcpy(data.data() + pos, buf, n);
  f->pos += static_cast<std::int64_t>(n);
  *written = n;
  return kDosOk;
}

std::uint16_t MemDosEnv::ReadAt(DosHandle h, std::int64_t offset, void* buf,
                                std::size_t n, std::size_t* got) {
  OpenFile* f = Handle(h);
  *got = 0;
  if (f == nullptr) return kDosInvalidHandle;
  if (offset < 0) return kDosGeneralFailure;
  const std::string& data = f->node->data;
  std::size_t pos = static_cast<std::size_t>(offset);
  if (pos >= data.size()) return kDosOk;
  std::size_t count = std::min(n, data.size() - pos);
  if (read_limit_ > 0) count = std::min(count, read_limit_);
  if (count > 0) std::memcpy(buf, data.data() + pos, count);
  *got = count;
  return kDosOk;
}

std::uint16_t MemDosEnv::Seek(DosHandle h, std::int64_t offset) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  if (offset < 0) return kDosGeneralFailure;
  f->pos = offset;
  return kDosOk;
}

std::uint16_t MemDosEnv::FileSize(DosHandle h, std::int64_t* size) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  *size = static_cast<std::int64_t>(f->node->data.size());
  return kDosOk;
}

std::uint16_t MemDosEnv::Truncate(DosHandle h, std::int64_t size) {
  OpenFile* f = Handle(h);
  if (f == nullptr || !f->write) return kDosInvalidHandle;
  if (size < 0) return kDosGeneralFailure;
  f->node->data.resize(static_cast<std::size_t>(size), '\0');
  return kDosOk;
}

std::uint16_t MemDosEnv::GetStamp(DosHandle h, std::uint32_t* stamp) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  *stamp = f->node->stamp;
  return kDosOk;
}

std::uint16_t MemDosEnv::SetStamp(DosHandle h, std::uint32_t stamp) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  f->node->stamp = stamp;
  return kDosOk;
}

std::uint16_t MemDosEnv::GetFileTime(DosHandle h, FileTime* t) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  // The exact time here is the packed stamp itself.
  *t = FileTime{f->node->stamp, 0};
  return kDosOk;
}

std::uint16_t MemDosEnv::SetFileTime(DosHandle h, FileTime t) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  f->node->stamp = static_cast<std::uint32_t>(t.sec);
  return kDosOk;
}

std::uint16_t MemDosEnv::CopyRange(DosHandle from, DosHandle to, std::size_t n,
                                   std::size_t* copied) {
  *copied = 0;
  OpenFile* src = Handle(from);
  OpenFile* dst = Handle(to);
  if (src == nullptr || dst == nullptr || !dst->write) return kDosInvalidHandle;
  std::string chunk(std::min<std::size_t>(n, 1 << 16), '\0');
  std::size_t got = 0;
  if (std::uint16_t code = Read(from, chunk.data(), chunk.size(), &got)) {
    return code;
  }
  return Write(to, chunk.data(), got, copied);
}

std::uint16_t MemDosEnv::Sync(DosHandle h) {
  return Handle(h) == nullptr ? kDosInvalidHandle : kDosOk;
}

std::uint16_t MemDosEnv::SyncEntry(std::string_view path) {
  std::shared_ptr<Node> node;
  std::string key;
  return Find(path, &node, &key);
}

std::uint16_t MemDosEnv::Close(DosHandle h) {
  return handles_.erase(h) == 1 ? kDosOk : kDosInvalidHandle;
}

void MemDosEnv::GetDate(int* year, int* month, int* day) {
  *year = 2026;
  *month = 12;
  *day = 22;
}

}  // namespace daytag::fuzz
