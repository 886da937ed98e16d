// The preview's record of names: the listing it keeps of each folder it
// read, and the table of the names whose contents or place changed.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "common/file_spec.h"
#include "daytag/preview/preview_env.h"

namespace daytag {
namespace {

// The DOS form of name (base and extension, padded with zeros) with its
// letters upper-cased (ASCII); *own_case when it had none to change. False
// for a name that is no DOS name, whose letter case a file system may fold
// other than by ASCII (bytes above 127), or that a FAT file system may know
// by another name (a short alias holds '~'): only the others are answered
// from a listing.
bool FoldedForm(std::string_view name, std::array<char, 11>* form,
                bool* own_case) {
  if (!IsDosName(name) || name == "." || name == "..") return false;
  *form = {};
  *own_case = true;
  // The index is not checked against the array, so IsDosName must already have limited the base to
  // 8 characters and the extension to 3. "Ab.c" becomes A, B, six zeros, C, two zeros, with
  // own_case false.
  std::size_t at = 0;
  for (char c : name) {
    // The form may be half filled when this returns, so callers must not use it after false.
    if (static_cast<unsigned char>(c) > 127 || c == '~') return false;
    if (c == '.') {
      at = 8;
      continue;
    }
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      *own_case = false;
    }
    (*form)[at++] = c;
  }
  return true;
}

// Undoes FoldedForm, but the letters come back in upper case. The result is the name on disk only
// for a listed name that carries kOwnCase.
std::string NameOfForm(const std::array<char, 11>& form) {
  std::string name;
  for (std::size_t i = 0; i < 8 && form[i] != 0; ++i) name += form[i];
  if (form[8] != 0) name += '.';
  for (std::size_t i = 8; i < 11 && form[i] != 0; ++i) name += form[i];
  return name;
}

// Where a listing of size slots looks for form first.
std::size_t FirstSlot(const std::array<char, 11>& form, std::size_t size) {
  std::uint64_t base = 0;
  std::uint32_t ext = 0;
  std::memcpy(&base, form.data(), sizeof base);
  // Three bytes are copied into a four-byte zeroed value, so the rest of ext stays zero and equal
  // forms hash alike.
  std::memcpy(&ext, form.data() + 8, 3);
  std::uint64_t h = base * 0x9E3779B97F4A7C15ULL + ext * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 32;
  // Scales the low 32 bits of the hash to 0..size-1 without a division, so size need not be a
  // power of two: 0x80000000 with a size of 16 gives slot 8.
  return static_cast<std::size_t>(((h & 0xFFFFFFFFu) * size) >> 32);
}

// The folder is mixed in so that one name found in many folders does not pile up in one run of
// slots.
std::size_t KeyHash(std::uint16_t folder, std::string_view name) {
  return std::hash<std::string_view>{}(name) ^
         (folder * std::size_t{0x9E3779B97F4A7C15ULL});
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// A name too long for the entry keeps its index in long_names_ in the same bytes, marked by
// kLongName. The view points into the entry or into long_names_, so do not hold it across a call
// that adds entries.
std::string_view PreviewEnv::NameOf(const Entry& e) const {
  if (e.size != kLongName) return {e.name.data(), e.size};
  std::uint32_t i = 0;
  std::memcpy(&i, e.name.data(), sizeof i);
  return long_names_[i];
}

std::string PreviewEnv::PathOfEntry(const Entry& e) const {
  std::string path = folders_[e.folder].path;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(NameOf(e));
  return path;
}

// Must agree with SameName: two names it calls equal in a folder have to hash alike, or FindEntry
// would start in the wrong place. Hence the folding here when the folder folds case.
std::size_t PreviewEnv::HashOf(std::uint16_t folder,
                               std::string_view name) const {
  if (!folders_[folder].folds_case) return KeyHash(folder, name);
  std::string folded(name);
  for (char& c : folded) c = UpperAscii(c);
  return KeyHash(folder, folded);
}

bool PreviewEnv::SameName(std::uint16_t folder, std::string_view a,
                          std::string_view b) const {
  if (!folders_[folder].folds_case) return a == b;
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

// Probes slot after slot from the hash. A slot holds the entry index plus one, so 0 can mean empty
// and entry 4 is stored as 5. The mask needs a power-of-two size, and the loop ends because
// MakeEntry keeps at least half the slots empty.
std::uint32_t PreviewEnv::FindEntry(const Key& key) const {
  if (slots_.empty()) return kNoEntry;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = HashOf(key.folder, key.name) & mask;
       slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& e = entries_[slots_[slot] - 1];
    if (e.folder == key.folder && SameName(e.folder, NameOf(e), key.name)) {
      return slots_[slot] - 1;
    }
  }
  return kNoEntry;
}

// Does not look for a duplicate and needs a free slot; MakeEntry sees to both before calling it.
void PreviewEnv::PlaceEntry(std::uint32_t i) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = HashOf(entries_[i].folder, NameOf(entries_[i])) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = i + 1;
}

void PreviewEnv::Rehash(std::size_t size) {
  slots_.assign(size, 0);
  for (std::uint32_t i = 0; i < entries_.size(); ++i) PlaceEntry(i);
}

// Finds out whether the folder ignores letter case by asking the disk for a listed name with its
// case swapped. If only "README" is listed and the disk also answers to "readme", the folder folds
// case.
template <typename List, typename NameOfElement>
void PreviewEnv::ProbeCase(std::uint16_t folder, const List& list,
                           NameOfElement name_of) {
  Folder& f = folders_[folder];
  if (f.probed) return;
  // Set before the loop, so a folder whose list holds no usable name is not probed again either.
  f.probed = true;
  std::string swapped;
  for (const auto& element : list) {
    const std::string_view name = name_of(element);
    if (!IsDosName(name) || name == "." || name == ".." ||
        !SwappedCase(name, &swapped)) {
      continue;
    }
    if (std::any_of(list.begin(), list.end(), [&](const auto& other) {
          return name_of(other) == swapped;
        })) {
      continue;  // both spellings are listed: the folder keeps case apart
    }
    std::string path = f.path;
    if (!path.empty() && path.back() != '/') path += '/';
    FileInfo info;
    std::string unused;
    f.folds_case = DiskInfo(path + swapped, false, &info, &unused) == kDosOk;
    // The hashes of this folder's entries depend on folds_case, so the table is rebuilt at its
    // present size; otherwise entries placed earlier could no longer be found.
    if (f.folds_case && !slots_.empty()) Rehash(slots_.size());
    return;
  }
}

// Returns the existing entry when the name has one, so a name never gets two. The caller gets an
// index because adding entries may move them in memory.
std::uint32_t PreviewEnv::MakeEntry(const Key& key) {
  if (std::uint32_t found = FindEntry(key); found != kNoEntry) return found;
  // Keeps the table at most half full. The first entry makes 64 slots, and the 33rd (2 * 33 = 66)
  // doubles them to 128.
  if (2 * (entries_.size() + 1) > slots_.size()) {
    Rehash(std::max<std::size_t>(64, 2 * slots_.size()));
  }
  Entry e;
  e.folder = key.folder;
  if (key.name.size() <= e.name.size()) {
    std::memcpy(e.name.data(), key.name.data(), key.name.size());
    e.size = static_cast<std::uint8_t>(key.name.size());
  } else {
    const auto i = static_cast<std::uint32_t>(long_names_.size());
    long_names_.emplace_back(key.name);
    std::memcpy(e.name.data(), &i, sizeof i);
    e.size = kLongName;
  }
  const auto index = static_cast<std::uint32_t>(entries_.size());
  // The entry must be in entries_ before PlaceEntry, which reads its folder and name from there.
  entries_.push_back(e);
  PlaceEntry(index);
  return index;
}

void PreviewEnv::KeepListing(std::uint16_t folder,
                             const std::vector<DosName>& names) {
  KeepListingOf(folder, names, [](const DosName& n) { return n.view(); });
}

void PreviewEnv::KeepListing(std::uint16_t folder,
                             const std::vector<DirEntry>& entries) {
  KeepListingOf(folder, entries,
                [](const DirEntry& e) { return std::string_view(e.name); });
}

template <typename List, typename NameOfElement>
void PreviewEnv::KeepListingOf(std::uint16_t folder, const List& list,
                               NameOfElement name_of) {
  ProbeCase(folder, list, name_of);
  // Must run before the slots are overwritten below, since it turns references into the old
  // listing into entries.
  RetireListing(folder);
  std::vector<Listed>& listed = folders_[folder].listed;
  // At least one slot stays empty, which is what ends the probing here and in ListedAs: 30 names
  // get 30 + 10 + 1 = 41 slots, and an empty folder gets 16.
  const std::size_t size =
      std::max<std::size_t>(16, list.size() + list.size() / 3 + 1);
  listed.assign(size, Listed{});
  for (const auto& element : list) {
    Listed name;
    bool own_case = false;
    // A name that cannot be folded is never answered from the listing.
    if (!FoldedForm(name_of(element), &name.form, &own_case)) continue;
    std::size_t slot = FirstSlot(name.form, size);
    while (listed[slot].form[0] != 0 && listed[slot].form != name.form) {
      slot = slot + 1 == size ? 0 : slot + 1;
    }
    if (listed[slot].form == name.form) {
      listed[slot].flags = 0;  // two names of one form: the disk tells
      continue;
    }
    name.flags = own_case ? kOwnCase : 0;
    listed[slot] = name;
  }
  // Room for a rename of every name without growing.
  entries_.reserve(entries_.size() + list.size());
}

// kAbsent is a firm answer that spares a question to the disk; kUnknown means the disk must be
// asked. A folder without a kept listing is unknown, whereas a listed folder with no names still
// has slots and answers kAbsent.
PreviewEnv::Listing PreviewEnv::ListedAs(const Key& key,
                                         std::uint32_t* slot) const {
  const std::vector<Listed>& listed = folders_[key.folder].listed;
  std::array<char, 11> form{};
  bool own_case = false;
  if (listed.empty() || !FoldedForm(key.name, &form, &own_case)) {
    return Listing::kUnknown;
  }
  const std::size_t size = listed.size();
  for (std::size_t i = FirstSlot(form, size); listed[i].form[0] != 0;
       i = i + 1 == size ? 0 : i + 1) {
    if (listed[i].form != form) continue;
    // A form match proves the name only if both spellings are all upper case. Asking for "readme"
    // where "README" is listed gives kUnknown, as the folder may keep case apart.
    if (!own_case || !(listed[i].flags & kOwnCase)) return Listing::kUnknown;
    *slot = static_cast<std::uint32_t>(i);
    return (listed[i].flags & kRemoved) ? Listing::kRemoved : Listing::kPresent;
  }
  return Listing::kAbsent;
}

std::string PreviewEnv::ListedPath(std::uint16_t folder,
                                   std::uint32_t slot) const {
  std::string path = folders_[folder].path;
  if (!path.empty() && path.back() != '/') path += '/';
  path += NameOfForm(folders_[folder].listed[slot].form);
  return path;
}

std::uint32_t PreviewEnv::ListedEntry(std::uint16_t folder,
                                      std::uint32_t slot) {
  const std::string name = NameOfForm(folders_[folder].listed[slot].form);
  return MakeEntry(Key{folder, name});
}

// Slot numbers lose their meaning once a listing is replaced, so whatever refers to one is first
// rewritten to refer to an entry.
void PreviewEnv::RetireListing(std::uint16_t folder) {
  if (folders_[folder].listed.empty()) return;
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].state == Held::kListed && entries_[i].folder == folder) {
      // ListedEntry may add to entries_ and move them, so its result is taken first and the entry
      // is indexed afresh afterwards.
      const std::uint32_t origin = ListedEntry(folder, entries_[i].ref);
      entries_[i].state = Held::kMoved;
      entries_[i].ref = origin;
    }
  }
  const std::vector<Listed>& listed = folders_[folder].listed;
  for (std::uint32_t slot = 0; slot < listed.size(); ++slot) {
    // The kRemoved flag goes away with the listing, so a removed name gets an entry to be
    // remembered by.
    if (listed[slot].flags & kRemoved) ListedEntry(folder, slot);
  }
  folders_[folder].listed.clear();
}

// With entry set, the question is about the name itself and link receives a symbolic link's
// target; otherwise links are followed and link is cleared. An open handle for the folder is used
// when its spelling matches exactly, and the whole path when none does.
DosCode PreviewEnv::DiskInfo(std::string_view path, bool entry, FileInfo* info,
                             std::string* link) {
  const FileSpecParts parts = SplitFileSpec(path);
  const std::string_view dir = parts.dir;
  const std::string_view name = parts.name;
  for (const auto& [spelling, folder] : spellings_) {
    const DosDir disk = folders_[folder].disk;
    if (spelling != dir || disk == kNoDir) continue;
    if (entry) return target()->GetEntryAt(disk, name, info, link);
    link->clear();
    return target()->GetFileInfoAt(disk, name, InfoWanted::kAll, info);
  }
  if (entry) return target()->GetEntry(path, info, link);
  link->clear();
  return target()->GetFileInfo(path, info);
}

DosCode PreviewEnv::ReadDisk(std::string_view path, Node* node) {
  *node = Node();
  std::string target;
  DosCode code = DiskInfo(path, false, &node->info, &target);
  // A symbolic link that leads nowhere is there as itself.
  if (code != kDosOk && (DiskInfo(path, true, &node->info, &target) != kDosOk ||
                         target.empty())) {
    // This is the code of the first question, which followed the link, not that of the second.
    return code;
  }
  node->dangling = code != kDosOk;
  node->disk_path = std::string(path);
  node->permissions = node->info.permissions;
  return kDosOk;
}

// Asks the nearest source first: the entry table, then the folder's listing, then the disk. A
// change made by the preview thus hides what the disk holds under that name.
DosCode PreviewEnv::Look(std::string_view path, Node* node) {
  Key key;
  DosCode code = kDosOk;
  if (KeyOf(path, &key, &code)) {
    std::uint32_t found = FindEntry(key);
    if (found != kNoEntry) {
      const Entry& e = entries_[found];
      // The state decides what ref means: an entry for kMoved, a listing slot for kListed, an
      // index into nodes_ for kNode.
      switch (e.state) {
        case Held::kGone:
          return kDosFileNotFound;
        case Held::kMoved:
          return ReadDisk(PathOfEntry(entries_[e.ref]), node);
        case Held::kListed:
          return ReadDisk(ListedPath(e.folder, e.ref), node);
        case Held::kNode:
          *node = nodes_[e.ref];
          return kDosOk;
      }
    }
    std::uint32_t slot = 0;
    const Listing listing = ListedAs(key, &slot);
    if (listing == Listing::kAbsent || listing == Listing::kRemoved) {
      return kDosFileNotFound;
    }
  }
  // Also reached when KeyOf fails; the error then comes from the disk, not from KeyOf.
  return ReadDisk(path, node);
}

std::uint32_t PreviewEnv::KeepNode(const Key& key, Node node) {
  std::uint32_t entry = MakeEntry(key);
  // The reference is taken after MakeEntry, which may move the entries.
  Entry& e = entries_[entry];
  if (e.state == Held::kNode) {
    // Replacing the node in place keeps the entry index good for files already open on it.
    nodes_[e.ref] = std::move(node);
  } else {
    e.state = Held::kNode;
    e.ref = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(std::move(node));
  }
  return entry;
}
}  // namespace daytag
