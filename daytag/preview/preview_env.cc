/*
 * Answers folder, search and name calls by laying the changes kept in memory over what the disk
 * tells. A path is first turned into a key, its folder's number and last component, so that
 * different spellings of a folder share one state. For a key, an entry in entries_ comes before
 * the folder's kept listing, and the disk is asked last. Renames and deletions only mark entries
 * or listing slots, after every check has passed, so a refused change leaves the names as they
 * were. The caller's folder handles are the preview's own and are translated through dirs_ before
 * the disk sees them.
 */
#include "daytag/preview/preview_env.h"

#include <algorithm>

namespace daytag {
namespace {

std::string_view DirPart(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view()
                                         : path.substr(0, slash + 1);
}

}  // namespace

// Gives back the disk handles that the caller left open; a destructor has nobody to report a
// failed close to.
PreviewEnv::~PreviewEnv() {
  for (auto& [h, file] : open_) {
    if (file.disk != kNoHandle) target()->Close(file.disk).IgnoreError();
    if (file.backing != kNoHandle) target()->Close(file.backing).IgnoreError();
  }
  for (auto& [d, dir] : dirs_) target()->CloseDir(dir.disk).IgnoreError();
}

// Joins by plain appending, which works because OpenFolder stores each path with its final slash.
// False for a handle that dirs_ does not hold.
bool PreviewEnv::PathOf(DosDir d, std::string_view name,
                        std::string* path) const {
  if (d == kWorkingDir) {
    *path = std::string(name);
    return true;
  }
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return false;
  *path = it->second.path;
  path->append(name);
  return true;
}

DosCode PreviewEnv::OpenFolder(DosDir at, std::string_view path, DosDir* d,
                               OpenRefusal* refusal) {
  OpenDirectory open;
  DosDir disk_at = kWorkingDir;
  if (at != kWorkingDir) {
    auto it = dirs_.find(at);
    if (it == dirs_.end()) return kDosInvalidHandle;
    disk_at = it->second.disk;
  }
  if (DosCode code = target()->OpenFolder(disk_at, path, &open.disk, refusal)) {
    return code;
  }
  // An absolute path stands by itself; a relative one is joined to the path of the folder it was
  // opened from.
  if (!path.empty() && path.front() == '/') {
    open.path = std::string(path);
  } else if (!PathOf(at, path, &open.path)) {
    return kDosInvalidHandle;
  }
  // An empty path stays empty, since a slash would turn the current directory into the root.
  if (!open.path.empty() && open.path.back() != '/') open.path += '/';
  std::uint16_t folder = 0;
  // The first open handle of a folder serves its lookups; a second opening of the same folder
  // leaves it in place. A failure here does not fail the opening.
  if (FolderOf(open.path, &folder, open.disk) == kDosOk &&
      folders_[folder].disk == kNoDir) {
    folders_[folder].disk = open.disk;
  }
  *d = DosDir{next_dir_++};
  dirs_.emplace(*d, std::move(open));
  return kDosOk;
}

DosCode PreviewEnv::GetMountFacts(DosDir d, MountFacts* facts) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  return target()->GetMountFacts(it->second.disk, facts);
}

DosCode PreviewEnv::CloseDir(DosDir d) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  // Folders must forget the handle before it is closed, or later lookups would go through a dead
  // one.
  for (Folder& f : folders_) {
    if (f.disk == it->second.disk) f.disk = kNoDir;
  }
  DosCode code = target()->CloseDir(it->second.disk);
  dirs_.erase(it);
  return code;
}

DosCode PreviewEnv::FindFirstIn(DosDir d, std::string_view name_pattern,
                                std::uint8_t attr_mask, DirSearch* search,
                                SearchRec* found) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  // A search object used again must not keep the folder and mask of its previous search.
  searches_.erase(search);
  DosCode code = target()->FindFirstIn(it->second.disk, name_pattern, attr_mask,
                                       search, found);
  // A search that finds nothing still goes on, as its snapshot tells which names the folder lacks.
  if (code != kDosOk && code != kDosNoMoreFiles) return code;
  std::uint16_t folder = 0;
  // Without the folder's identity no changes can be matched to it, so the search runs on as the
  // disk's own.
  if (FolderOf(it->second.path, &folder) != kDosOk) return code;
  KeepListing(folder, search->Snapshot());
  searches_[search] = {folder, attr_mask};
  return Overlay(search, code, found);
}

DosCode PreviewEnv::ListEntries(DosDir d, NameSet which,
                                std::vector<DirEntry>* entries) {
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  if (DosCode code = target()->ListEntries(it->second.disk, which, entries)) {
    return code;
  }
  if (which != NameSet::kDos) return kDosOk;
  std::uint16_t folder = 0;
  if (FolderOf(it->second.path, &folder) != kDosOk) return kDosOk;
  KeepListing(folder, *entries);
  // The names this preview took away or added in that folder.
  std::vector<std::string_view> gone;
  std::vector<DirEntry> added;
  // Entries of all folders share one array, hence the filter. An entry still held may be new or
  // may stand for a name the disk lists too, such as one whose attributes changed.
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.folder != folder) continue;
    std::string_view name = NameOf(e);
    if (e.state == Held::kGone) {
      gone.push_back(name);
      continue;
    }
    if (!IsDosName(name)) continue;
    Node node;
    if (Look(PathOfEntry(e), &node) != kDosOk) continue;
    added.push_back({std::string(name), (node.info.attr & kAttrDirectory)
                                            ? NameKind::kDirectory
                                            : NameKind::kFile});
  }
  std::sort(gone.begin(), gone.end());
  // Names taken away go first, so that the search for insertion places below sees the final list.
  std::erase_if(*entries, [&](const DirEntry& x) {
    return std::binary_search(gone.begin(), gone.end(), x.name);
  });
  std::sort(
      added.begin(), added.end(),
      [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  for (DirEntry& a : added) {
    // Relies on the list being sorted by name, and keeps it so. A name already there is not put in
    // twice.
    auto at = std::lower_bound(
        entries->begin(), entries->end(), a.name,
        [](const DirEntry& x, const std::string& n) { return x.name < n; });
    if (at == entries->end() || at->name != a.name) {
      entries->insert(at, std::move(a));
    }
  }
  return kDosOk;
}

DosCode PreviewEnv::InfoOfPath(std::string_view path, InfoWanted wanted,
                               FileInfo* info) {
  Node node;
  DosCode code = Look(path, &node);
  if (code != kDosOk) return code;
  // The attributes are asked of what a link points to, as on the disk.
  if (wanted == InfoWanted::kAttr && node.dangling) return kDosFileNotFound;
  *info = node.Told();
  return kDosOk;
}

// Looks for the spelling first, then for the identity: "SUB/" and "./SUB/" each ask the disk once
// and end on the same number. Failures are not remembered, so the next call asks again.
DosCode PreviewEnv::FolderOf(std::string_view dir, std::uint16_t* folder,
                             DosDir disk) {
  for (const auto& [spelling, known] : spellings_) {
    if (spelling == dir) {
      *folder = known;
      return kDosOk;
    }
  }
  FileId id;
  DosCode code =
      disk != kNoDir
          ? target()->GetFileIdAt(disk, ".", &id)
          : target()->GetFileId(dir.empty() ? std::string_view(".") : dir, &id);
  if (code != kDosOk) return code;
  auto same = std::find_if(folders_.begin(), folders_.end(),
                           [&](const Folder& f) { return f.id == id; });
  if (same == folders_.end()) {
    // Folder numbers have 16 bits: the 65536th folder gets 65535, and a further one is refused
    // rather than wrapped onto folder 0.
    if (folders_.size() > 0xFFFF) return kDosGeneralFailure;
    folders_.push_back({id, std::string(dir), {}});
    same = folders_.end() - 1;
  }
  *folder = static_cast<std::uint16_t>(same - folders_.begin());
  spellings_.emplace_back(std::string(dir), *folder);
  return kDosOk;
}

// Splits "SUB/KORJUL04.QWK" into the folder of "SUB/" and the name KORJUL04.QWK. The name is a
// view into path, which must outlive the key.
bool PreviewEnv::KeyOf(std::string_view path, Key* key, DosCode* code) {
  if (path.empty()) {
    *code = kDosFileNotFound;
    return false;
  }
  std::string_view dir = DirPart(path);
  key->name = path.substr(dir.size());
  *code = FolderOf(dir, &key->folder);
  if (*code != kDosOk || key->name.empty()) {
    // A missing folder, or a path ending in a slash, counts as a bad path; other codes pass
    // through unchanged.
    if (*code == kDosOk || *code == kDosFileNotFound) *code = kDosPathNotFound;
    return false;
  }
  return true;
}

// Numbers only grow, so a closed handle's number is not given to a later file.
DosHandle PreviewEnv::NewHandle(OpenFile file) {
  DosHandle h{next_handle_++};
  open_.emplace(h, file);
  return h;
}

PreviewEnv::OpenFile* PreviewEnv::Find(DosHandle h) {
  auto it = open_.find(h);
  return it == open_.end() ? nullptr : &it->second;
}

DosCode PreviewEnv::FindNext(DirSearch* search, SearchRec* found) {
  return Overlay(search, target()->FindNext(search, found), found);
}

// The disk's search drives the walk, so a name that only the preview holds is not found here. A
// search not in searches_ passes through untouched.
DosCode PreviewEnv::Overlay(DirSearch* search, DosCode code, SearchRec* found) {
  auto searching = searches_.find(search);
  if (searching == searches_.end()) return code;
  const Searching s = searching->second;
  for (; code == kDosOk; code = target()->FindNext(search, found)) {
    const Key key{s.folder, found->Name.view()};
    std::uint32_t entry = FindEntry(key);
    if (entry == kNoEntry) {
      std::uint32_t slot = 0;
      // A name without an entry may still have been taken away: a plain rename or deletion can
      // leave just a mark in the listing.
      if (ListedAs(key, &slot) == Listing::kRemoved) continue;
      return kDosOk;
    }
    if (entries_[entry].state == Held::kGone) continue;  // removed by the run
    Node node;
    if (Look(PathOfEntry(entries_[entry]), &node) != kDosOk) continue;
    found->Attr = node.info.attr;
    found->Time = node.Stamp();
    found->Size = SearchSize(node.info.size);
    // The disk applied the mask to its own entry; the preview may now hold a directory under that
    // name, so the mask is applied again.
    if ((found->Attr & kAttrDirectory) && !(s.mask & kAttrDirectory)) {
      continue;
    }
    return kDosOk;
  }
  // Reached at the end of the search and on a disk error alike; both drop its record.
  searches_.erase(searching);
  return code;
}

// Only the read-only bit of attr has an effect. Permissions follow it: 0666 becomes 0444 when it
// is set, and 0644 when it is cleared again, as only the owner's write bit returns.
DosCode PreviewEnv::SetAttrOfPath(std::string_view path, std::uint8_t attr) {
  Key key;
  DosCode code = kDosOk;
  if (!KeyOf(path, &key, &code)) return code;
  Node node;
  if ((code = Look(path, &node))) return code;
  if (attr & kAttrReadOnly) {
    node.info.attr |= kAttrReadOnly;
    node.permissions &= static_cast<std::uint16_t>(~0222);
  } else {
    node.info.attr &= static_cast<std::uint8_t>(~kAttrReadOnly);
    node.permissions |= 0200;
  }
  KeepNode(key, std::move(node));
  return kDosOk;
}

DosCode PreviewEnv::DiskAllows(std::string_view path, ChangeCheck what,
                               OpenRefusal* refusal) {
  OpenRefusal unused = OpenRefusal::kNone;
  return target()->CheckChange(path, what, refusal ? refusal : &unused);
}

// Makes every check before the first mark. A rename of a name to itself is refused too, since the
// new name is then found to exist.
DosCode PreviewEnv::RenamePath(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return kDosFileNotFound;
  // The dot entries of a folder never move, as on disk.
  std::string_view last = from.substr(DirPart(from).size());
  if (last == "." || last == "..") return kDosAccessDenied;
  Key from_key;
  DosCode code = kDosOk;
  if (!KeyOf(from, &from_key, &code)) return code;
  Node node;
  if ((code = Look(from, &node))) return code;
  Key to_key;
  if (!KeyOf(to, &to_key, &code)) return code;
  Node there;
  if (Look(to, &there) == kDosOk) return kDosAccessDenied;  // never replaces
  // Across file systems a rename is refused, as on disk.
  if (node.info.id.dev != kPreviewDevice &&
      folders_[from_key.folder].id.dev != folders_[to_key.folder].id.dev) {
    return kDosNotSameDevice;
  }
  // Both folders must let the run change their names (one look when they
  // are the same folder: the new name is free).
  if ((code = DiskAllows(from, ChangeCheck::kEntry))) return code;
  if (to_key.folder != from_key.folder &&
      (code = DiskAllows(to, ChangeCheck::kEntry))) {
    return code;
  }
  // The new name holds what the old one held: a node of the preview's, or
  // a disk file (under the name it has on disk; a name of the folder's
  // listing needs no entry of its own).
  std::uint32_t from_entry = FindEntry(from_key);
  Held state = Held::kMoved;
  std::uint32_t ref = 0;
  std::uint32_t slot = 0;
  if (from_entry != kNoEntry) {
    state = entries_[from_entry].state;
    ref = entries_[from_entry].ref;
    // A slot number means something only within its own folder's listing, so a file leaving the
    // folder is referred to by an entry instead.
    if (state == Held::kListed && to_key.folder != from_key.folder) {
      state = Held::kMoved;
      ref = ListedEntry(from_key.folder, ref);
    }
    // Entries are reached by index throughout, because making one can grow entries_ and move them
    // all.
    entries_[from_entry].state = Held::kGone;
  } else if (to_key.folder == from_key.folder &&
             ListedAs(from_key, &slot) == Listing::kPresent) {
    // Renaming A.QWK in slot 7 to B.QWK marks slot 7 and gives B.QWK kListed with ref 7. A further
    // rename to C.QWK passes the 7 on, so the contents are still found under the disk's name.
    folders_[from_key.folder].listed[slot].flags |= kRemoved;
    state = Held::kListed;
    ref = slot;
  } else {
    // The old name's entry is gone as a name but still tells where the file lies on disk, which is
    // what kMoved refers to.
    ref = MakeEntry(from_key);  // gone
  }
  const std::uint32_t to_entry = MakeEntry(to_key);
  entries_[to_entry].state = state;
  entries_[to_entry].ref = ref;
  return kDosOk;
}

DosCode PreviewEnv::DeletePath(std::string_view path) {
  Key key;
  DosCode code = kDosOk;
  if (!KeyOf(path, &key, &code)) return code;
  Node node;
  if ((code = Look(path, &node))) return code;
  // Judged by the preview's attributes, so a file made writable earlier in the run can be deleted
  // here, subject to the disk's check of the entry below.
  if (node.info.attr & (kAttrDirectory | kAttrReadOnly)) {
    return kDosAccessDenied;
  }
  if ((code = DiskAllows(path, ChangeCheck::kEntry))) return code;
  std::uint32_t slot = 0;
  // The listing mark suffices only for a name without an entry: an existing entry is looked at
  // first and would keep the name alive.
  if (FindEntry(key) == kNoEntry && ListedAs(key, &slot) == Listing::kPresent) {
    folders_[key.folder].listed[slot].flags |= kRemoved;
  } else {
    entries_[MakeEntry(key)].state = Held::kGone;
  }
  return kDosOk;
}

}  // namespace daytag
