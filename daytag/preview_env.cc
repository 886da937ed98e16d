/*
 * Answers file and folder calls from the disk while keeping renames, deletions and attribute
 * changes in memory, so that later calls see them as done. Each changed name has a node in nodes_
 * under a key made of its folder's id and its name, and a node marked gone hides the disk's file.
 * Look checks those nodes before the disk, and the changing calls start from Take, which gives
 * both key and node. Searches and listings run on the disk first and are then corrected from the
 * same nodes. Folder handles given out here are the preview's own numbers and map to disk handles
 * in dirs_.
 */
#include "daytag/preview_env.h"

#include <algorithm>
#include <cstring>

namespace daytag {
namespace {

// Keeps the final slash, so the rest of the path is exactly the name: "a/b" gives "a/", "/b" gives
// "/", and "b" gives an empty string.
std::string_view DirPart(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : path.substr(0, slash + 1);
}

}  // namespace

// Closes the disk handles behind files and folders that callers left open; errors are dropped as
// nobody is left to receive them.
PreviewEnv::~PreviewEnv() {
  for (auto& [h, file] : open_) {
    if (file.disk != kNoHandle) disk_->Close(file.disk).IgnoreError();
    if (file.backing != kNoHandle) disk_->Close(file.backing).IgnoreError();
  }
  for (auto& [d, dir] : dirs_) disk_->CloseDir(dir.disk).IgnoreError();
}

bool PreviewEnv::PathOf(DosDir d, std::string_view name,
                        std::string* path) const {
  if (d == kWorkingDir) {
    *path = std::string(name);
    return true;
  }
  return PathIn(d, name, path);
}

bool PreviewEnv::PathIn(DosDir d, std::string_view name,
                        std::string* path) const {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return false;
  *path = it->second.path;
  // Joining without a separator works because OpenDir stores a path that is empty or ends in a
  // slash.
  path->append(name);
  return true;
}

DosCode PreviewEnv::OpenDir(std::string_view dir, DosDir* d) {
  OpenDirectory open;
  // The disk opens the folder first, so a failure leaves no record behind and d untouched.
  if (DosCode code = disk_->OpenDir(dir, &open.disk)) return code;
  open.path = std::string(dir);
  if (!open.path.empty() && open.path.back() != '/') open.path += '/';
  *d = DosDir{next_dir_++};
  dirs_.emplace(*d, std::move(open));
  return kDosOk;
}

DosCode PreviewEnv::CloseDir(DosDir d) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  DosCode code = disk_->CloseDir(it->second.disk);
  // The record goes even when the disk's close fails, so the handle is invalid afterwards either
  // way.
  dirs_.erase(it);
  return code;
}

DosCode PreviewEnv::FindFirstIn(DosDir d, std::string_view name_pattern,
                                std::uint8_t attr_mask, DirSearch* search,
                                SearchRec* found) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  // Keyed by the address of the search object, so the caller must go on with the same object in
  // FindNext. It is stored before Overlay runs, because Overlay looks it up.
  searches_[search] = {it->second.path, attr_mask};
  return Overlay(search,
                 disk_->FindFirstIn(it->second.disk, name_pattern, attr_mask,
                                    search, found),
                 found);
}

DosCode PreviewEnv::ListEntries(DosDir d, NameSet which,
                                std::vector<DirEntry>* entries) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  if (DosCode code = disk_->ListEntries(it->second.disk, which, entries)) {
    return code;
  }
  // Any other name set is returned just as the disk gave it.
  if (which != NameSet::kDos) return kDosOk;
  // The names this preview took away or added in that directory.
  std::string prefix;
  DosCode code = kDosOk;
  // Key needs a name, so a dummy "x" is added and then cut off: "2:17/x" leaves "2:17/", the
  // prefix shared by all keys of that folder.
  if (!Key(it->second.path + "x", &prefix, &code)) return kDosOk;
  prefix.pop_back();
  // The keys are ordered, so the names of one folder lie together and the walk can stop at the
  // first key without the prefix.
  for (auto n = nodes_.lower_bound(prefix);
       n != nodes_.end() && n->first.compare(0, prefix.size(), prefix) == 0;
       ++n) {
    std::string_view name = std::string_view(n->first).substr(prefix.size());
    auto at = std::find_if(entries->begin(), entries->end(),
                           [&](const DirEntry& x) { return x.name == name; });
    if (n->second.gone) {
      if (at != entries->end()) entries->erase(at);
    } else if (at == entries->end() && IsDosName(name)) {
      entries->push_back(
          {std::string(name), (n->second.info.attr & kAttrDirectory)
                                  ? NameKind::kDirectory
                                  : NameKind::kFile});
    }
  }
  // Added names were put at the end, so the list is sorted again by name.
  std::sort(
      entries->begin(), entries->end(),
      [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return kDosOk;
}

DosCode PreviewEnv::GetFileInfoAt(DosDir d, std::string_view name,
                                  InfoWanted wanted, FileInfo* info) {
  std::string path;
  if (!PathOf(d, name, &path)) return kDosInvalidHandle;
  Node node;
  DosCode code = Look(path, &node);
  if (code != kDosOk) return code;
  // The attributes are asked of what a link points to, as on the disk.
  if (wanted == InfoWanted::kAttr && node.dangling) return kDosFileNotFound;
  *info = node.info;
  // The node holds permissions and stamp beside info, and changes such as SetAttrOf's go to those
  // copies, so they are laid over the disk's values here.
  info->permissions = node.permissions;
  info->stamp = node.stamp;
  return kDosOk;
}

DosCode PreviewEnv::SetAttrAt(DosDir d, std::string_view name,
                              std::uint8_t attr) {
  std::string path;
  if (!PathOf(d, name, &path)) return kDosInvalidHandle;
  return SetAttrOf(path, attr);
}

DosCode PreviewEnv::DeleteAt(DosDir d, std::string_view name) {
  std::string path;
  if (!PathOf(d, name, &path)) return kDosInvalidHandle;
  return DeletePath(path);
}

DosCode PreviewEnv::RenameAt(DosDir from_dir, std::string_view from,
                             DosDir to_dir, std::string_view to) {
  std::string from_path;
  std::string to_path;
  if (!PathOf(from_dir, from, &from_path) || !PathOf(to_dir, to, &to_path)) {
    return kDosInvalidHandle;
  }
  return RenamePath(from_path, to_path);
}

// Remembers the id for each spelling of a folder, so repeated lookups do not ask the disk again.
// Two spellings of one folder are kept apart here but give the same id.
DosCode PreviewEnv::DirId(std::string_view dir, FileId* id) {
  for (const auto& [spelling, known] : dir_ids_) {
    if (spelling == dir) {
      *id = known;
      return kDosOk;
    }
  }
  DosCode code =
      disk_->GetFileId(dir.empty() ? std::string_view(".") : dir, id);
  // Failures are not remembered, so a folder that was missing is asked about again next time.
  if (code == kDosOk) dir_ids_.emplace_back(std::string(dir), *id);
  return code;
}

// Builds the key from the folder's id rather than its path, so different spellings of the folder
// lead to the same node. On device 2 with inode 17, the name "A.TXT" gives "2:17/A.TXT".
bool PreviewEnv::Key(std::string_view path, std::string* key, DosCode* code) {
  if (path.empty()) {
    *code = kDosFileNotFound;
    return false;
  }
  std::string_view dir = DirPart(path);
  std::string_view name = path.substr(dir.size());
  FileId id;
  *code = DirId(dir, &id);
  if (*code != kDosOk || name.empty()) {
    // A missing folder, or a path that ends in a slash and so has no name, is reported as a bad
    // path and not as a missing file.
    if (*code == kDosOk || *code == kDosFileNotFound) *code = kDosPathNotFound;
    return false;
  }
  *key = std::to_string(id.dev) + ':' + std::to_string(id.ino) + '/';
  key->append(name);
  return true;
}

// If no key can be made, the disk is still asked and its own code is returned.
DosCode PreviewEnv::Look(std::string_view path, Node* node) {
  std::string key;
  DosCode code = kDosOk;
  if (Key(path, &key, &code)) {
    auto it = nodes_.find(key);
    if (it != nodes_.end()) {
      if (it->second.gone) return kDosFileNotFound;
      *node = it->second;
      return kDosOk;
    }
  }
  *node = Node();
  code = disk_->GetFileInfo(path, &node->info);
  // A symbolic link that leads nowhere is there as itself.
  std::string target;
  // The second question is about the name itself. It counts only if it yields a link target;
  // otherwise the first code is returned.
  if (code != kDosOk &&
      (disk_->GetEntry(path, &node->info, &target) != kDosOk ||
       target.empty())) {
    return code;
  }
  node->dangling = code != kDosOk;
  node->disk_path = std::string(path);
  node->permissions = node->info.permissions;
  auto stamp = stamps_.find(key);
  // A search may already have seen this name's time; it is reused here as the stamp.
  if (stamp != stamps_.end()) node->stamp = stamp->second;
  return kDosOk;
}

// Unlike Look alone, this fails when no key can be made, since a change could not be recorded
// without one.
DosCode PreviewEnv::Take(std::string_view path, std::string* key, Node* node) {
  DosCode code = kDosOk;
  if (!Key(path, key, &code)) return code;
  return Look(path, node);
}

DosHandle PreviewEnv::NewHandle(OpenFile file) {
  DosHandle h{next_handle_++};
  open_.emplace(h, std::move(file));
  return h;
}

PreviewEnv::OpenFile* PreviewEnv::Find(DosHandle h) {
  auto it = open_.find(h);
  return it == open_.end() ? nullptr : &it->second;
}

DosCode PreviewEnv::FindNext(DirSearch* search, SearchRec* found) {
  return Overlay(search, disk_->FindNext(search, found), found);
}

DosCode PreviewEnv::Overlay(DirSearch* search, DosCode code, SearchRec* found) {
  auto searching = searches_.find(search);
  // A search without a record passes through unchanged, with the disk's code.
  if (searching == searches_.end()) return code;
  const Searching& s = searching->second;
  // Each continue asks the disk for the next match, so skipped names never reach the caller.
  for (; code == kDosOk; code = disk_->FindNext(search, found)) {
    std::string path = s.dir + found->Name.str();
    std::string key;
    if (!Key(path, &key, &code)) return kDosOk;
    // An existing stamp is not overwritten: the first time seen for a name stays.
    stamps_.emplace(key, found->Time);
    auto it = nodes_.find(key);
    if (it == nodes_.end()) return kDosOk;
    if (it->second.gone) continue;  // renamed away or deleted by the run
    const Node& node = it->second;
    found->Attr = node.info.attr;
    found->Time = node.stamp;
    // The search record has a 32-bit size, so larger files show the highest value: 5,000,000,000
    // bytes are reported as 4,294,967,295.
    found->Size = node.info.size > 0xFFFFFFFFLL
                      ? 0xFFFFFFFFu
                      : static_cast<std::uint32_t>(node.info.size);
    // The disk matched the mask against its own attributes, but the node now under this name may
    // be a directory, so the mask is applied again.
    if ((found->Attr & kAttrDirectory) && !(s.mask & kAttrDirectory)) {
      continue;
    }
    return kDosOk;
  }
  // Reached once the disk returns anything but kDosOk. Dropping the record keeps a later search at
  // the same address from picking up this folder and mask.
  searches_.erase(searching);
  return code;
}

DosCode PreviewEnv::SetAttrOf(std::string_view path, std::uint8_t attr) {
  std::string key;
  Node node;
  DosCode code = Take(path, &key, &node);
  if (code != kDosOk) return code;
  // Only the read-only bit of attr is used. Setting it clears all three write bits, so 0755
  // becomes 0555; clearing it gives write access back to the owner.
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

DosCode PreviewEnv::DiskAllows(std::string_view path, ChangeCheck what,
                               OpenRefusal* refusal) {
  // Callers that do not need the reason pass null; the disk is then given a local to write to.
  OpenRefusal unused = OpenRefusal::kNone;
  return disk_->CheckChange(path, what, refusal ? refusal : &unused);
}

DosCode PreviewEnv::CheckChange(std::string_view path, ChangeCheck what,
                                OpenRefusal* refusal) {
  return DiskAllows(path, what, refusal);
}

// All tests come before the first write to nodes_, so a refused rename leaves both names as they
// were.
DosCode PreviewEnv::RenamePath(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return kDosFileNotFound;
  // The dot entries of a folder never move, as on disk.
  std::string_view last = from.substr(DirPart(from).size());
  if (last == "." || last == "..") return kDosAccessDenied;
  std::string from_key;
  Node node;
  DosCode code = Take(from, &from_key, &node);
  if (code != kDosOk) return code;
  std::string to_key;
  if (!Key(to, &to_key, &code)) return code;
  Node there;
  // This also refuses renaming a name to itself, since Look finds it.
  if (Look(to, &there) == kDosOk) return kDosAccessDenied;  // never replaces
  // Across file systems a rename is refused, as on disk.
  std::string_view from_dev(from_key.data(), from_key.find(':'));
  std::string_view to_dev(to_key.data(), to_key.find(':'));
  // The device is the part of the key before the colon. Files the preview made are exempt, as they
  // lie on no disk.
  if (node.info.id.dev != kPreviewDevice && from_dev != to_dev) {
    return kDosNotSameDevice;
  }
  // Both folders must let the run change their names.
  if ((code = DiskAllows(from, ChangeCheck::kEntry))) return code;
  if ((code = DiskAllows(to, ChangeCheck::kEntry))) return code;
  // The node moves with its disk_path unchanged, so it still tells where the disk has the file.
  nodes_[to_key] = node;
  Node gone;
  gone.gone = true;
  // The old name needs a node marked gone; merely erasing it would let Look find the disk's file
  // there again.
  nodes_[from_key] = gone;
  return kDosOk;
}

DosCode PreviewEnv::DeletePath(std::string_view path) {
  std::string key;
  Node node;
  DosCode code = Take(path, &key, &node);
  if (code != kDosOk) return code;
  if (node.info.attr & (kAttrDirectory | kAttrReadOnly)) {
    return kDosAccessDenied;
  }
  // Deleting changes the folder, so the check is about the name's entry and not about writing to
  // the file.
  if ((code = DiskAllows(path, ChangeCheck::kEntry))) return code;
  Node gone;
  gone.gone = true;
  // This replaces any node the name had, so earlier changes to the file are dropped with it.
  nodes_[key] = gone;
  return kDosOk;
}

}  // namespace daytag
