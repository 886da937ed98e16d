/*
 * Keeps a small file system with DOS error codes in memory, so that programs can run against it
 * without touching a disk. One table, nodes_, maps absolute path keys to shared nodes, and paths
 * are brought to key form by PathKey before they are looked up there. File handles hold the node
 * itself and so outlast a rename or delete, while folder handles hold only a key. A search takes
 * its list of names when it starts and looks each one up again when it is reported. Set-up has an
 * order: AddFile needs its directory to exist already, and a node takes its device number from the
 * mounts known when it is made.
 */
#include "tests/fuzz/mem_dos_env.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/dos_names.h"
#include "common/file_spec.h"

namespace daytag::fuzz {

// Resolves the path as text alone, without looking at nodes_, so "/NONE/../A" gives "/A" even when
// NONE does not exist. Empty parts and "." vanish: "/A//./B/" gives "/A/B". An empty path gives
// the current directory, so callers that must refuse one test for it first.
bool MemDosEnv::PathKey(std::string_view path, std::string* key) {
  std::vector<std::string_view> parts;
  // A relative path starts in the current directory.
  if (path.empty() || path.front() != '/') parts.push_back(kCurrentDir + 1);
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view()
                                           : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    // A ".." above the root fails instead of staying at the root. The current directory was pushed
    // as one part, so a leading ".." in a relative path removes it whole and a second one fails.
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // The root is the one key that ends in a slash; any other key is built as a slash before each
  // part.
  key->assign(parts.empty() ? "/" : "");
  for (std::string_view part : parts) {
    key->push_back('/');
    key->append(part);
  }
  return true;
}

namespace {

bool Normalise(std::string_view path, std::string* key) {
  return MemDosEnv::PathKey(path, key);
}

// Every key is absolute; the parent of "/" is "/".
std::string ParentKey(const std::string& key) {
  std::size_t slash = key.rfind('/');
  return slash == 0 ? "/" : key.substr(0, slash);
}

// Gives the last part as written, without resolving it: "A/B/" gives "B", "A/.." gives "..", and
// "/" gives an empty view. The result points into path and must not outlive it.
std::string_view LastPart(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The test for a closing slash keeps the root from giving "//NAME".
std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string r = dir;
  if (r.back() != '/') r.push_back('/');
  r.append(name);
  return r;
}

}  // namespace

// Making a file read-only and then writable does not bring back all its bits: 0666 becomes 0444
// and then 0644.
void MemDosEnv::ApplyReadOnly(Node& node, std::uint8_t attr) {
  // As on the disk: read-only clears every write bit, writable sets the
  // owner's.
  node.read_only = (attr & kAttrReadOnly) != 0;
  node.permissions =
      node.read_only ? (node.permissions & ~0222) : (node.permissions | 0200);
}

MemDosEnv::MemDosEnv() {
  // The root is entered by hand because AddDirectory makes the parent first and stops at a key
  // that exists. The root is its own parent, so without this node that recursion would never end.
  auto root = std::make_shared<Node>();
  root->dir = true;
  root->ino = next_ino_++;
  nodes_["/"] = root;
  AddDirectory(kCurrentDir);
}

void MemDosEnv::AddDirectory(std::string_view path) {
  std::string key;
  if (!Normalise(path, &key) || nodes_.count(key)) return;
  AddDirectory(ParentKey(key));
  auto node = std::make_shared<Node>();
  node->dir = true;
  node->permissions = 0755;
  node->dev = DeviceOf(key);
  node->ino = next_ino_++;
  nodes_[key] = node;
}

void MemDosEnv::AddMount(std::string_view path) {
  // The directory is made before the mount is recorded, so the node of a new mount point carries
  // the device of its surroundings, while DeviceOf gives 2 for the same key. InfoOfPath can report
  // either. Nodes added below it later carry 2.
  AddDirectory(path);
  std::string key;
  if (Normalise(path, &key)) mounts_.push_back(key);
}

std::uint64_t MemDosEnv::DeviceOf(const std::string& key) const {
  for (const std::string& mount : mounts_) {
    // Comparing with the slash included keeps a mount at "/M" from claiming "/MX". All mounts
    // share device 2, so two of them count as the same file system.
    if (key == mount || key.compare(0, mount.size() + 1, mount + "/") == 0) {
      return 2;
    }
  }
  return 1;
}

// a path and its contents, as WriteFile takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void MemDosEnv::AddFile(std::string_view path, std::string_view data,
                        std::uint32_t stamp) {
  std::string key;
  // Does nothing, and tells nobody, when the parent directory is missing. An existing file is
  // replaced by a new node with a new inode number; handles open on the old node keep the old
  // contents.
  if (!Normalise(path, &key) || CheckParent(key) != kDosOk) return;
  auto node = std::make_shared<Node>();
  node->data = std::string(data);
  node->stamp = stamp;
  node->dev = DeviceOf(key);
  node->ino = next_ino_++;
  nodes_[key] = node;
}

bool MemDosEnv::FileData(std::string_view path, std::string* data) const {
  std::shared_ptr<Node> node;
  if (Find(path, &node) != kDosOk || node->dir) return false;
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

DosCode MemDosEnv::Find(std::string_view path, std::shared_ptr<Node>* node,
                        std::string* key) const {
  if (path.empty()) return kDosFileNotFound;
  // The key is filled in before the lookup, so the caller has it even when the name turns out not
  // to exist.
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

DosCode MemDosEnv::CheckParent(const std::string& key) const {
  auto p = nodes_.find(ParentKey(key));
  return (p == nodes_.end() || !p->second->dir) ? kDosPathNotFound : kDosOk;
}

MemDosEnv::OpenFile* MemDosEnv::Handle(DosHandle h) {
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : &it->second;
}

DosHandle MemDosEnv::NewHandle(std::shared_ptr<Node> node, bool write,
                               bool append) {
  DosHandle h{next_handle_++};
  // The initialiser takes append before write, the reverse of the parameters; both are bool, so a
  // swap would compile without complaint.
  handles_[h] = OpenFile{std::move(node), 0, append, write};
  return h;
}

// Collects the direct children of dir_key and stores the pattern's form, but does not match names
// against it; FindNext does that.
DosCode MemDosEnv::Search(const std::string& dir_key, std::string_view pattern,
                          SearchState* search) {
  if (pattern.empty()) return kDosNoMoreFiles;
  search->form = PatternForm(pattern);
  search->names.clear();
  for (std::string_view dots : {".", ".."}) {
    search->names.push_back(DosName::Of(dots, NameKind::kDirectory));
  }
  for (const auto& [key, node] : nodes_) {
    // The root must be left out by name, since it is its own parent and would otherwise be listed
    // as its own child.
    if (key == "/" || ParentKey(key) != dir_key) continue;
    std::string_view name = LastPart(key);
    if (IsDosName(name)) {
      search->names.push_back(DosName::Of(
          name, node->dir ? NameKind::kDirectory : NameKind::kFile));
    }
  }
  // Sorting gives a fixed order by byte value. The dot entries need not come first: "!A" sorts
  // before ".".
  std::sort(
      search->names.begin(), search->names.end(),
      [](const DosName& a, const DosName& b) { return a.view() < b.view(); });
  return kDosOk;
}

DosCode MemDosEnv::FindFirstIn(DosDir d, std::string_view name_pattern,
                               std::uint8_t attr_mask, DirSearch* search,
                               SearchRec* found) {
  SearchState& s = State(search);
  // The state is cleared before anything can fail, so nothing from an earlier search remains after
  // a refused call.
  s = SearchState();
  s.mask = attr_mask;
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  if (DosCode code = Search(it->second, name_pattern, &s)) {
    return code;
  }
  s.handle = d;
  return FindNext(search, found);
}

DosCode MemDosEnv::FindNext(DirSearch* search, SearchRec* found) {
  SearchState& s = State(search);
  while (s.next < s.names.size()) {
    // The position moves on before any test, so a skipped entry is not tried again and the next
    // call continues after the one reported.
    const DosName& entry = s.names[s.next++];
    if (!MatchesPattern(entry.view(), s.form)) continue;
    std::string path;
    if (s.handle != kNoDir) {
      // A folder handle closed during the search makes every remaining entry fail here, and the
      // search simply ends.
      if (!PathOf(s.handle, entry.view(), &path)) continue;
    } else {
      path = s.dir + std::string(entry.view());
    }
    std::shared_ptr<Node> node;
    // This also drops ".." when the handle is on the root, because "/.." does not resolve.
    if (Find(path, &node) != kDosOk) continue;  // gone meanwhile
    std::uint8_t attr = 0;
    AttrOf(path, &attr).IgnoreError();
    if ((attr & kAttrDirectory) && !(s.mask & kAttrDirectory)) continue;
    found->Attr = attr;
    found->Time = node->stamp;
    found->Size = static_cast<std::uint32_t>(
        std::min<std::size_t>(node->data.size(), 0xFFFFFFFFu));
    found->Name = entry.view();
    return kDosOk;
  }
  return kDosNoMoreFiles;
}

bool MemDosEnv::PathOf(DosDir d, std::string_view name,
                       std::string* path) const {
  if (d == kWorkingDir) {
    *path = std::string(name);
    return true;
  }
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return false;
  *path = Join(it->second, name);
  return name.find('/') == std::string_view::npos;
}

DosCode MemDosEnv::OpenFolder(DosDir at, std::string_view path, DosDir* d,
                              OpenRefusal* refusal) {
  *refusal = OpenRefusal::kNone;
  std::string dir(path);
  // An absolute path ignores the folder handle. With an empty path, Join gives the folder with a
  // slash after it, which opens the same folder again.
  if (at != kWorkingDir && (path.empty() || path.front() != '/')) {
    auto it = dirs_.find(at);
    if (it == dirs_.end()) return kDosInvalidHandle;
    dir = Join(it->second, path);
  }
  std::string key;
  if (!Normalise(dir, &key)) return kDosPathNotFound;
  auto it = nodes_.find(key);
  if (it == nodes_.end() || !it->second->dir) return kDosPathNotFound;
  *d = DosDir{next_dir_++};
  dirs_[*d] = key;
  return kDosOk;
}

DosCode MemDosEnv::CloseDir(DosDir d) {
  return dirs_.erase(d) == 1 ? kDosOk : kDosInvalidHandle;
}

DosCode MemDosEnv::ListEntries(DosDir d, NameSet which,
                               std::vector<DirEntry>* entries) {
  entries->clear();
  auto it = dirs_.find(d);
  if (it == dirs_.end()) return kDosInvalidHandle;
  if (which != NameSet::kDos) return kDosOk;
  SearchState search;
  // The pattern only has to be non-empty, as Search refuses an empty one; the names are taken
  // unmatched, dot entries included.
  if (DosCode code = Search(it->second, "*.*", &search)) return code;
  for (const DosName& name : search.names) {
    entries->push_back({std::string(name.view()), name.kind});
  }
  return kDosOk;
}

// With 10 bytes of contents, offset 3 gives data 3 and end 10, while offset 10 or more gives data
// -1.
DosCode MemDosEnv::NextData(DosHandle h, std::int64_t offset,
                            std::int64_t* data, std::int64_t* end) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  // No holes here: everything up to the end is data.
  const auto size = static_cast<std::int64_t>(f->node->data.size());
  *data = offset < size ? offset : -1;
  *end = size;
  return kDosOk;
}

DosCode MemDosEnv::AttrOf(std::string_view path, std::uint8_t* attr) {
  std::shared_ptr<Node> node;
  if (DosCode code = Find(path, &node)) return code;
  *attr = node->dir ? kAttrDirectory : kAttrArchive;
  if (node->read_only) *attr |= kAttrReadOnly;
  return kDosOk;
}

DosCode MemDosEnv::SetAttrOfPath(std::string_view path, std::uint8_t attr) {
  std::shared_ptr<Node> node;
  if (DosCode code = Find(path, &node)) return code;
  // Only the read-only bit of attr has an effect; the others are dropped.
  ApplyReadOnly(*node, attr);
  return kDosOk;
}

DosCode MemDosEnv::InfoOfPath(std::string_view path, InfoWanted wanted,
                              FileInfo* info) {
  std::shared_ptr<Node> node;
  std::string key;
  if (DosCode code = Find(path, &node, &key)) return code;
  info->size = static_cast<std::int64_t>(node->data.size());
  info->time = FileTime{node->stamp, node->nsec};
  // An identity asked alone tells the file system of the path.
  info->id =
      FileId{wanted == InfoWanted::kId ? DeviceOf(key) : node->dev, node->ino};
  AttrOf(path, &info->attr).IgnoreError();
  info->regular = !node->dir;
  info->permissions = node->permissions;
  info->stamp = node->stamp;
  return kDosOk;
}

// from then to, as rename takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
DosCode MemDosEnv::RenamePath(std::string_view from, std::string_view to) {
  std::shared_ptr<Node> node;
  std::string from_key;
  if (DosCode code = Find(from, &node, &from_key)) return code;
  // The last parts are taken from the paths as written, because in the keys "." and ".." are
  // already resolved away.
  std::string_view last_from = LastPart(from);
  std::string_view last_to = LastPart(to);
  // "." and ".." cannot be renamed, nor anything onto them.
  if (last_from == "." || last_from == ".." || last_to == "." ||
      last_to == ".." || from_key == "/") {
    return kDosAccessDenied;
  }
  std::string to_key;
  // An empty target has to be refused before Normalise, which would turn it into the current
  // directory.
  if (to.empty()) return kDosFileNotFound;
  if (!Normalise(to, &to_key)) return kDosPathNotFound;
  // An existing target is never overwritten, and renaming a file to its own name is refused too.
  if (nodes_.count(to_key)) return kDosAccessDenied;
  if (DosCode code = CheckParent(to_key)) return code;
  if (DeviceOf(from_key) != DeviceOf(to_key)) return kDosNotSameDevice;
  if (!node->dir) {
    // The same node moves to the new key, so inode, stamp and open handles stay with the file.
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
      // Renaming "/A" to "/B" turns "/A/X" into "/B" plus "/X". The slash in prefix leaves "/AB"
      // alone, and the new keys are entered after the loop so that the walk does not run over
      // them.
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

DosCode MemDosEnv::DeletePath(std::string_view path) {
  std::shared_ptr<Node> node;
  std::string key;
  if (DosCode code = Find(path, &node, &key)) return code;
  if (node->dir || node->read_only) return kDosAccessDenied;
  // Only the name goes; a handle still open shares the node and keeps its contents alive.
  nodes_.erase(key);
  return kDosOk;
}

}  // namespace daytag::fuzz
