#include "daytag/preview_env.h"

#include <algorithm>
#include <cstring>

namespace daytag {
namespace {

std::string_view DirPart(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : path.substr(0, slash + 1);
}

// A name's letters upper-cased (ASCII) into out, its hash never 0; false
// for a name whose letter case a file system may fold other than by
// ASCII (bytes above 127), or that a FAT file system may know by another
// name (a short alias holds '~').
bool FoldedHash(std::string_view name, std::uint64_t* hash) {
  char folded[12];
  if (name.size() > sizeof folded) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) > 127 || c == '~') return false;
    folded[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  *hash = std::hash<std::string_view>{}({folded, name.size()}) | 1;
  return true;
}

}  // namespace

PreviewEnv::~PreviewEnv() {
  for (auto& [h, file] : open_) {
    if (file.disk >= 0) disk_->Close(file.disk);
    if (file.backing >= 0) disk_->Close(file.backing);
  }
  for (auto& [d, dir] : dirs_) disk_->CloseDir(dir.disk);
}

bool PreviewEnv::PathIn(DosDir d, std::string_view name,
                        std::string* path) const {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return false;
  *path = it->second.path;
  path->append(name);
  return true;
}

std::uint16_t PreviewEnv::OpenDir(std::string_view dir, DosDir* d) {
  OpenDirectory open;
  if (std::uint16_t code = disk_->OpenDir(dir, &open.disk)) return code;
  open.path = std::string(dir);
  if (!open.path.empty() && open.path.back() != '/') open.path += '/';
  *d = next_dir_++;
  dirs_.emplace(*d, std::move(open));
  return kDosOk;
}

std::uint16_t PreviewEnv::CloseDir(DosDir d) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  std::uint16_t code = disk_->CloseDir(it->second.disk);
  search_dirs_.erase(it->second.disk);
  dirs_.erase(it);
  return code;
}

std::uint16_t PreviewEnv::FindFirstIn(DosDir d, std::string_view name_pattern,
                                      std::uint8_t attr_mask, DirSearch* search,
                                      SearchRec* found) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  std::uint16_t code = disk_->FindFirstIn(it->second.disk, name_pattern,
                                          attr_mask, search, found);
  if (code != kDosOk) return code;
  KeepListing(it->second.path, search->names);
  search_dirs_[it->second.disk] = it->second.path;
  search->next = 0;
  return FindNext(search, found);
}

std::uint16_t PreviewEnv::ListNames(DosDir d, std::vector<DosName>* names) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  if (std::uint16_t code = disk_->ListNames(it->second.disk, names)) {
    return code;
  }
  KeepListing(it->second.path, *names);
  // The names this preview took away or added in that directory.
  FileId dir;
  if (DirId(it->second.path, &dir) != kDosOk) return kDosOk;
  for (auto n = nodes_.begin(); n != nodes_.end(); ++n) {
    if (!(n->first.dir == dir)) continue;
    std::string_view name = n->first.name;
    auto at = std::find_if(names->begin(), names->end(),
                           [&](const DosName& x) { return x.view() == name; });
    if (n->second.gone) {
      if (at != names->end()) names->erase(at);
    } else if (at == names->end() && IsDosName(name)) {
      names->push_back(DosName::Of(name, (n->second.info.attr & kAttrDirectory)
                                             ? NameKind::kDirectory
                                             : NameKind::kFile));
    }
  }
  std::sort(
      names->begin(), names->end(),
      [](const DosName& a, const DosName& b) { return a.view() < b.view(); });
  return kDosOk;
}

std::uint16_t PreviewEnv::GetAttrAt(DosDir d, std::string_view name,
                                    std::uint8_t* attr) {
  std::string path;
  if (!PathIn(d, name, &path)) return kDosInvalidHandle;
  return GetAttr(path, attr);
}

std::uint16_t PreviewEnv::GetFileIdAt(DosDir d, std::string_view name,
                                      FileId* id) {
  std::string path;
  if (!PathIn(d, name, &path)) return kDosInvalidHandle;
  return GetFileId(path, id);
}

std::uint16_t PreviewEnv::DeleteAt(DosDir d, std::string_view name) {
  std::string path;
  if (!PathIn(d, name, &path)) return kDosInvalidHandle;
  return Delete(path);
}

std::uint16_t PreviewEnv::RenameAt(DosDir from_dir, std::string_view from,
                                   DosDir to_dir, std::string_view to) {
  std::string from_path;
  std::string to_path;
  if (!PathIn(from_dir, from, &from_path) || !PathIn(to_dir, to, &to_path)) {
    return kDosInvalidHandle;
  }
  return Rename(from_path, to_path);
}

std::uint16_t PreviewEnv::GetHandleId(DosHandle h, FileId* id) {
  OpenFile* file = Find(h);
  if (file == nullptr) {
    // A directory opened through the preview is the disk's directory.
    auto dir = dirs_.find(h);
    if (dir == dirs_.end()) return kDosInvalidHandle;
    return disk_->GetHandleId(dir->second.disk, id);
  }
  if (file->disk >= 0) return disk_->GetHandleId(file->disk, id);
  *id = nodes_[file->key].info.id;
  return kDosOk;
}

std::uint16_t PreviewEnv::DirId(std::string_view dir, FileId* id) {
  for (const auto& [spelling, known] : dir_ids_) {
    if (spelling == dir) {
      *id = known;
      return kDosOk;
    }
  }
  std::uint16_t code =
      disk_->GetFileId(dir.empty() ? std::string_view(".") : dir, id);
  if (code == kDosOk) dir_ids_.emplace_back(std::string(dir), *id);
  return code;
}

void PreviewEnv::KeepListing(std::string_view dir,
                             const std::vector<DosName>& names) {
  Listing listing;
  if (DirId(dir, &listing.dir) != kDosOk) return;
  std::size_t slots = 64;
  while (slots < 2 * names.size()) slots *= 2;
  listing.hashes.assign(slots, 0);
  for (const DosName& n : names) {
    std::uint64_t hash = 0;
    // A name that cannot be hashed is never asked of the listing.
    if (!FoldedHash(n.view(), &hash)) continue;
    std::size_t slot = hash & (slots - 1);
    while (listing.hashes[slot] != 0 && listing.hashes[slot] != hash) {
      slot = (slot + 1) & (slots - 1);
    }
    listing.hashes[slot] = hash;
  }
  // Room for a rename of every name (two nodes each) without rehashing.
  nodes_.reserve(nodes_.size() + 2 * names.size());
  for (Listing& kept : listings_) {
    if (kept.dir == listing.dir) {
      kept = std::move(listing);
      return;
    }
  }
  listings_.push_back(std::move(listing));
}

bool PreviewEnv::NeverListed(const NodeKey& key) const {
  std::uint64_t hash = 0;
  if (!IsDosName(key.name) || key.name == "." || key.name == ".." ||
      !FoldedHash(key.name, &hash)) {
    return false;
  }
  for (const Listing& listing : listings_) {
    if (!(listing.dir == key.dir)) continue;
    const std::size_t mask = listing.hashes.size() - 1;
    for (std::size_t slot = hash & mask; listing.hashes[slot] != 0;
         slot = (slot + 1) & mask) {
      if (listing.hashes[slot] == hash) return false;
    }
    return true;
  }
  return false;
}

void PreviewEnv::KeepStamp(const FileId& dir, std::string_view name,
                           std::uint32_t stamp) {
  FoundStamps* found = nullptr;
  for (FoundStamps& kept : stamps_) {
    if (kept.dir == dir) found = &kept;
  }
  if (found == nullptr) {
    stamps_.push_back(FoundStamps{dir, {}, true});
    found = &stamps_.back();
  }
  auto& entries = found->entries;
  if (!entries.empty() && entries.back().first.view() >= name) {
    // Handed over again (or out of order): the first stamp is the one kept.
    if (entries.back().first.view() == name) return;
    found->sorted = false;
  }
  if (name.size() > DosName{}.text.size()) return;  // no DOS name
  entries.emplace_back(DosName::Of(name, NameKind::kFile), stamp);
}

std::uint32_t PreviewEnv::FoundStamp(const NodeKey& key) const {
  for (const FoundStamps& found : stamps_) {
    if (!(found.dir == key.dir)) continue;
    const auto& entries = found.entries;
    std::string_view name = key.name;
    if (!entries.empty() && entries.back().first.view() == name) {
      return entries.back().second;  // the entry in hand
    }
    if (found.sorted) {
      auto it = std::lower_bound(
          entries.begin(), entries.end(), name,
          [](const auto& e, std::string_view n) { return e.first.view() < n; });
      if (it != entries.end() && it->first.view() == name) return it->second;
      return 0;
    }
    for (const auto& e : entries) {
      if (e.first.view() == name) return e.second;
    }
    return 0;
  }
  return 0;
}

void PreviewEnv::LoadPermissions(Node* node) {
  if (node->permissions_known) return;
  node->permissions_known = true;
  std::uint16_t bits = 0;
  if (disk_->GetPermissions(node->disk_path, &bits) == kDosOk) {
    node->permissions = bits;
  }
}

bool PreviewEnv::Key(std::string_view path, NodeKey* key, std::uint16_t* code) {
  if (path.empty()) {
    *code = kDosFileNotFound;
    return false;
  }
  std::string_view dir = DirPart(path);
  std::string_view name = path.substr(dir.size());
  *code = DirId(dir, &key->dir);
  if (*code != kDosOk || name.empty()) {
    if (*code == kDosOk || *code == kDosFileNotFound) *code = kDosPathNotFound;
    return false;
  }
  key->name.assign(name);
  return true;
}

std::uint16_t PreviewEnv::Look(std::string_view path, Node* node,
                               bool with_permissions) {
  NodeKey key;
  std::uint16_t code = kDosOk;
  const bool keyed = Key(path, &key, &code);
  if (keyed) {
    auto it = nodes_.find(key);
    if (it != nodes_.end()) {
      if (it->second.gone) return kDosFileNotFound;
      *node = it->second;
      if (with_permissions) LoadPermissions(node);
      return kDosOk;
    }
    if (NeverListed(key)) return kDosFileNotFound;
  }
  *node = Node();
  code = disk_->GetFileInfo(path, &node->info);
  // A symbolic link that leads nowhere is there as itself.
  std::string target;
  if (code != kDosOk &&
      (disk_->GetEntry(path, &node->info, &target) != kDosOk ||
       target.empty())) {
    return code;
  }
  node->dangling = code != kDosOk;
  node->disk_path = std::string(path);
  node->permissions_known = false;
  if (with_permissions) LoadPermissions(node);
  if (keyed) node->stamp = FoundStamp(key);
  return kDosOk;
}

std::uint16_t PreviewEnv::Take(std::string_view path, NodeKey* key,
                               Node* node) {
  std::uint16_t code = kDosOk;
  if (!Key(path, key, &code)) return code;
  return Look(path, node, /*with_permissions=*/true);
}

DosHandle PreviewEnv::NewHandle(OpenFile file) {
  DosHandle h = next_handle_++;
  open_.emplace(h, std::move(file));
  return h;
}

PreviewEnv::OpenFile* PreviewEnv::Find(DosHandle h) {
  auto it = open_.find(h);
  return it == open_.end() ? nullptr : &it->second;
}

std::uint16_t PreviewEnv::FindFirst(std::string_view pattern,
                                    std::uint8_t attr_mask, DirSearch* search,
                                    SearchRec* found) {
  std::uint16_t code = disk_->FindFirst(pattern, attr_mask, search, found);
  if (code != kDosOk) return code;
  // The first entry goes through the same filter as the others.
  search->next = 0;
  return FindNext(search, found);
}

std::uint16_t PreviewEnv::FindNext(DirSearch* search, SearchRec* found) {
  while (true) {
    std::uint16_t code = disk_->FindNext(search, found);
    if (code != kDosOk) return code;
    auto borrowed = search_dirs_.find(search->handle);
    NodeKey key;
    if (DirId(borrowed != search_dirs_.end() ? borrowed->second : search->dir,
              &key.dir) != kDosOk) {
      return kDosOk;
    }
    key.name.assign(found->Name.view());
    KeepStamp(key.dir, key.name, found->Time);
    auto it = nodes_.find(key);
    if (it == nodes_.end()) return kDosOk;
    if (it->second.gone) continue;  // renamed away or deleted by the run
    const Node& node = it->second;
    found->Attr = node.info.attr;
    found->Time = node.stamp;
    found->Size = node.info.size > 0xFFFFFFFFLL
                      ? 0xFFFFFFFFu
                      : static_cast<std::uint32_t>(node.info.size);
    if ((found->Attr & kAttrDirectory) && !(search->mask & kAttrDirectory)) {
      continue;
    }
    return kDosOk;
  }
}

std::uint16_t PreviewEnv::GetAttr(std::string_view path, std::uint8_t* attr) {
  Node node;
  std::uint16_t code = Look(path, &node);
  // Asked of what a link points to, as on the disk.
  if (code == kDosOk && node.dangling) return kDosFileNotFound;
  if (code == kDosOk) *attr = node.info.attr;
  return code;
}

std::uint16_t PreviewEnv::SetAttr(std::string_view path, std::uint8_t attr) {
  NodeKey key;
  Node node;
  std::uint16_t code = Take(path, &key, &node);
  if (code != kDosOk) return code;
  if (attr & kAttrReadOnly) {
    node.info.attr |= kAttrReadOnly;
    node.permissions &= static_cast<std::uint16_t>(~0222);
  } else {
    node.info.attr &= static_cast<std::uint8_t>(~kAttrReadOnly);
    node.permissions |= 0200;
  }
  nodes_[key] = node;
  return kDosOk;
}

std::uint16_t PreviewEnv::GetFileId(std::string_view path, FileId* id) {
  Node node;
  std::uint16_t code = Look(path, &node);
  if (code == kDosOk) *id = node.info.id;
  return code;
}

std::uint16_t PreviewEnv::GetFileInfo(std::string_view path, FileInfo* info) {
  Node node;
  std::uint16_t code = Look(path, &node);
  if (code == kDosOk) *info = node.info;
  return code;
}

std::uint16_t PreviewEnv::GetPermissions(std::string_view path,
                                         std::uint16_t* bits) {
  Node node;
  std::uint16_t code = Look(path, &node, /*with_permissions=*/true);
  if (code == kDosOk) *bits = node.permissions;
  return code;
}

std::uint16_t PreviewEnv::SetPermissions(DosHandle h, std::uint16_t bits,
                                         std::uint8_t attr) {
  OpenFile* file = Find(h);
  if (file == nullptr || file->key.empty()) return kDosAccessDenied;
  Node& node = nodes_[file->key];
  node.permissions = bits & 01777;
  if (attr & kAttrReadOnly) {
    node.info.attr |= kAttrReadOnly;
    node.permissions &= static_cast<std::uint16_t>(~0222);
  } else {
    node.info.attr &= static_cast<std::uint8_t>(~kAttrReadOnly);
    node.permissions |= 0200;
  }
  return kDosOk;
}

std::uint16_t PreviewEnv::DiskAllows(std::string_view path, ChangeCheck what,
                                     OpenRefusal* refusal) {
  OpenRefusal unused = OpenRefusal::kNone;
  return disk_->CheckChange(path, what, refusal ? refusal : &unused);
}

std::uint16_t PreviewEnv::EntryAllowed(std::string_view path,
                                       const NodeKey& key) {
  if (!NeverListed(key)) return DiskAllows(path, ChangeCheck::kEntry);
  for (const auto& [dir, code] : folder_allows_) {
    if (dir == key.dir) return code;
  }
  const std::uint16_t code = DiskAllows(path, ChangeCheck::kEntry);
  folder_allows_.emplace_back(key.dir, code);
  return code;
}

std::uint16_t PreviewEnv::CheckChange(std::string_view path, ChangeCheck what,
                                      OpenRefusal* refusal) {
  return DiskAllows(path, what, refusal);
}

std::uint16_t PreviewEnv::Rename(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return kDosFileNotFound;
  // The dot entries of a folder never move, as on disk.
  std::string_view last = from.substr(DirPart(from).size());
  if (last == "." || last == "..") return kDosAccessDenied;
  NodeKey from_key;
  std::uint16_t code = kDosOk;
  if (!Key(from, &from_key, &code)) return code;
  // The permissions go with the node unread: they are read when asked.
  Node node;
  if ((code = Look(from, &node))) return code;
  NodeKey to_key;
  if (!Key(to, &to_key, &code)) return code;
  Node there;
  if (Look(to, &there) == kDosOk) return kDosAccessDenied;  // never replaces
  // Across file systems a rename is refused, as on disk.
  if (node.info.id.dev != kPreviewDevice &&
      from_key.dir.dev != to_key.dir.dev) {
    return kDosNotSameDevice;
  }
  // Both folders must let the run change their names.
  if ((code = DiskAllows(from, ChangeCheck::kEntry))) return code;
  if ((code = EntryAllowed(to, to_key))) return code;
  nodes_[std::move(to_key)] = std::move(node);
  Node gone;
  gone.gone = true;
  nodes_[std::move(from_key)] = std::move(gone);
  return kDosOk;
}

std::uint16_t PreviewEnv::Delete(std::string_view path) {
  NodeKey key;
  std::uint16_t code = kDosOk;
  if (!Key(path, &key, &code)) return code;
  Node node;
  if ((code = Look(path, &node))) return code;
  if (node.info.attr & (kAttrDirectory | kAttrReadOnly)) {
    return kDosAccessDenied;
  }
  if ((code = DiskAllows(path, ChangeCheck::kEntry))) return code;
  Node gone;
  gone.gone = true;
  nodes_[std::move(key)] = std::move(gone);
  return kDosOk;
}

}  // namespace daytag
