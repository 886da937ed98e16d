// The host of a dry run: it reads the real disk but keeps every rename,
// deletion, creation and write in memory, so that the run's own steps foresee
// their outcome exactly (numbering, deletion mode, names that earlier files
// of the run take and free) while nothing on disk changes. Only standard
// output (handle 1) is written for real. What it keeps not (the clock, the
// user, the current folder, CheckChange) it forwards to the disk.
#ifndef DAYTAG_DAYTAG_PREVIEW_PREVIEW_ENV_H_
#define DAYTAG_DAYTAG_PREVIEW_PREVIEW_ENV_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/dos_names.h"
#include "host/by_path.h"
#include "host/dos_env.h"
#include "host/dos_env_wrapper.h"

namespace daytag {

class PreviewEnv final : public ByPath<DosEnvWrapper> {
 public:
  explicit PreviewEnv(DosEnv* disk) : ByPath(disk) {}
  ~PreviewEnv() override;

  DosCode OpenFolder(DosDir at, std::string_view path, DosDir* d,
                     OpenRefusal* refusal) override;
  DosCode CloseDir(DosDir d) override;
  DosCode ListEntries(DosDir d, NameSet which,
                      std::vector<DirEntry>* entries) override;
  DosCode FindFirstIn(DosDir d, std::string_view name_pattern,
                      std::uint8_t attr_mask, DirSearch* search,
                      SearchRec* found) override;
  DosCode FindNext(DirSearch* search, SearchRec* found) override;
  DosCode SyncEntry(std::string_view path) override;
  DosCode SyncFolder(DosDir d) override;
  // Asks the disk about the file whose contents a name stands for.
  DosCode OpenForWriting(std::string_view path, const FileId& id, bool ask_file,
                         Writers* writers) override;
  DosCode GetOpenFileInfo(DosHandle h, InfoWanted wanted,
                          FileInfo* info) override;
  DosCode SetOpenFileInfo(DosHandle h, const FileChange& change) override;
  DosCode Read(DosHandle h, void* buf, std::size_t n,
               std::size_t* got) override;
  DosCode Write(DosHandle h, const void* buf, std::size_t n,
                std::size_t* written) override;
  DosCode ReadAt(DosHandle h, std::int64_t offset, void* buf, std::size_t n,
                 std::size_t* got) override;
  DosCode Seek(DosHandle h, std::int64_t offset) override;
  DosCode CopyRange(DosHandle from, DosHandle to, std::size_t n,
                    std::size_t* copied) override;
  DosCode NextData(DosHandle h, std::int64_t offset, std::int64_t* data,
                   std::int64_t* end) override;
  DosCode Sync(DosHandle h) override;
  DosCode Close(DosHandle h) override;
  // The disk's, for the folder the preview opened there.
  DosCode GetMountFacts(DosDir d, MountFacts* facts) override;
  // As a host that keeps no locks, links or sandbox: DosEnv's defaults, not
  // the disk's services (a lock or a sandbox of the disk's would hold
  // handles and folders the disk never gave).
  // NOLINTBEGIN(bugprone-parent-virtual-call)
  DosCode Lock(DosHandle h) override { return DosEnv::Lock(h); }
  DosCode TryLock(DosHandle h) override { return DosEnv::TryLock(h); }
  bool RenameKeepsId(DosDir d) override { return DosEnv::RenameKeepsId(d); }
  DosCode GetEntryAt(DosDir d, std::string_view name, FileInfo* info,
                     std::string* target) override {
    return DosEnv::GetEntryAt(d, name, info, target);
  }
  DosCode MakeLinkAt(std::string_view target, DosDir d,
                     std::string_view name) override {
    return DosEnv::MakeLinkAt(target, d, name);
  }
  Confinement Confine(const ConfinePlan& plan) override {
    return DosEnv::Confine(plan);
  }
  // NOLINTEND(bugprone-parent-virtual-call)

 protected:
  bool PathOf(DosDir d, std::string_view name,
              std::string* path) const override;
  DosCode InfoOfPath(std::string_view path, InfoWanted wanted,
                     FileInfo* info) override;
  DosCode SetAttrOfPath(std::string_view path, std::uint8_t attr) override;
  DosCode DeletePath(std::string_view path) override;
  DosCode RenamePath(std::string_view from, std::string_view to) override;
  DosCode OpenPathAs(std::string_view path, const OpenRequest& how,
                     DosHandle* handle, OpenReply* reply) override;

 private:
  // Files the preview creates get identities no disk file has.
  static constexpr std::uint64_t kPreviewDevice = ~std::uint64_t{0};
  static constexpr std::uint32_t kNoEntry = ~std::uint32_t{0};

  // What the preview knows of a name: its facts, as read from disk or as
  // the preview changed them.
  struct Node {
    std::string disk_path;  // where its contents are on disk ("": none)
    FileInfo info;
    std::uint32_t stamp = 0;   // packed, as a search shows it
    bool stamp_known = false;  // else the stamp of info.time
    std::uint16_t permissions = 0644;
    bool dangling = false;  // a symbolic link that leads nowhere

    // The stamp a search shows for it.
    std::uint32_t Stamp() const {
      return stamp_known ? stamp : LocalStamp(info.time.sec);
    }
    // Its facts as a call on the name or on an open file tells them.
    FileInfo Told() const {
      FileInfo told = info;
      told.permissions = permissions;
      told.stamp = Stamp();
      return told;
    }
  };
  // A name the preview changed, in one folder: 20 bytes. A DOS name is
  // kept in place; a longer one in long_names_.
  enum class Held : std::uint8_t {
    kGone,    // renamed away or deleted
    kMoved,   // holds, unchanged, the disk's file of entry ref's name
    kListed,  // holds, unchanged, the disk's file of slot ref of the
              // folder's listing
    kNode,    // holds nodes_[ref]
  };
  struct Entry {
    std::array<char, 12> name{};  // or the index in long_names_
    std::uint8_t size = 0;        // kLongName: in long_names_
    Held state = Held::kGone;
    std::uint16_t folder = 0;
    std::uint32_t ref = 0;
  };
  static constexpr std::uint8_t kLongName = 0xFF;
  // A name of the disk's listing of a folder, by its DOS form upper-cased
  // (base and extension, padded with zeros): 12 bytes.
  struct Listed {
    std::array<char, 11> form{};  // all zeros: a free slot
    std::uint8_t flags = 0;       // kOwnCase, kRemoved
  };
  static constexpr std::uint8_t kOwnCase = 1;  // the disk's name is the form
  static constexpr std::uint8_t kRemoved = 2;  // renamed away or deleted
  // What a listing tells of a name.
  enum class Listing {
    kUnknown,  // no listing, or one that cannot tell: ask the disk
    kAbsent,   // the disk holds no entry of that name, in any letter case
    kPresent,  // the disk holds it, under that very name
    kRemoved,  // it did, and the preview took it away
  };
  // A folder the preview met, by identity: the path first used for it, and
  // the names the disk's last listing of it held (open addressing, at most
  // three quarters full; empty before a listing), so that a name it never
  // held is known to be absent without asking the disk (the preview
  // changes nothing there), and a name it held that the preview took away
  // needs no entry of its own.
  struct Folder {
    FileId id;
    std::string path;
    std::vector<Listed> listed;
    // The disk's handle of the folder while the run holds it open: its
    // names are read through it, never through the path.
    DosDir disk = kNoDir;
    // The disk takes names differing only in ASCII case for one (FAT):
    // so do the preview's entries of the folder. Probed at its first
    // listing.
    bool folds_case = false;
    bool probed = false;
  };
  // An open file: a real read-only handle of the disk, or one in memory.
  struct OpenFile {
    std::uint32_t entry = kNoEntry;  // the name written through it
    DosHandle disk = kNoHandle;      // the disk's handle, for reading only
    // For a disk file written through the preview: a read-only handle of
    // the disk file, from which reads take what the preview did not change.
    DosHandle backing = kNoHandle;
    std::int64_t position = 0;
  };
  // A name as the preview keys it: its folder and last component, so that
  // two spellings of one directory meet.
  struct Key {
    std::uint16_t folder = 0;
    std::string_view name;
  };

  DosCode OpenExisting(std::string_view path, OpenMode mode, DosHandle* handle);
  DosCode CreatePath(std::string_view path, CreateMode mode, DosHandle* handle);
  DosCode OpenGuarded(std::string_view path, bool regular, DosHandle* handle,
                      OpenReply* reply);

  // The folder of directory dir ("" for the current one), its identity
  // asked of the disk once per spelling.
  // disk: the disk's handle of the folder, where it is open.
  DosCode FolderOf(std::string_view dir, std::uint16_t* folder,
                   DosDir disk = kNoDir);
  // The key of path; false with *code when its folder cannot be reached.
  bool KeyOf(std::string_view path, Key* key, DosCode* code);
  // The entry of key, or kNoEntry.
  std::uint32_t FindEntry(const Key& key) const;
  // The entry of key, made (as gone) when there is none.
  std::uint32_t MakeEntry(const Key& key);
  // The hash of name in folder, and whether two names are one there: by
  // ASCII case folded where the folder folds case.
  std::size_t HashOf(std::uint16_t folder, std::string_view name) const;
  bool SameName(std::uint16_t folder, std::string_view a,
                std::string_view b) const;
  // Puts entry i in the first free slot from its hash on.
  void PlaceEntry(std::uint32_t i);
  // Puts every entry again in slots_, made of size empty slots.
  void Rehash(std::size_t size);
  // Whether the disk folder of folder folds case, from names it lists (a
  // name with a letter looked up with its case swapped).
  template <typename List, typename NameOf>
  void ProbeCase(std::uint16_t folder, const List& list, NameOf name_of);
  std::string_view NameOf(const Entry& e) const;
  std::string PathOfEntry(const Entry& e) const;
  // The name's state: 0 and *node; or a DOS code (2 for a name the preview
  // removed or the disk never listed). A name the preview never changed is
  // read from disk.
  DosCode Look(std::string_view path, Node* node);
  // What the disk holds at path, as a node.
  DosCode ReadDisk(std::string_view path, Node* node);
  // Gives key's entry the node (kept in nodes_); returns the entry.
  std::uint32_t KeepNode(const Key& key, Node node);
  Node& NodeOf(std::uint32_t entry) { return nodes_[entries_[entry].ref]; }
  // Remembers the names of folder as a search (its snapshot) or a listing
  // of the disk found them.
  void KeepListing(std::uint16_t folder, const std::vector<DosName>& names);
  void KeepListing(std::uint16_t folder, const std::vector<DirEntry>& entries);
  // Both of them (name_of gives the name of an element of list).
  template <typename List, typename NameOf>
  void KeepListingOf(std::uint16_t folder, const List& list, NameOf name_of);
  // What the last listing of key's folder tells of its name; *slot: the
  // name's slot for kPresent and kRemoved.
  Listing ListedAs(const Key& key, std::uint32_t* slot) const;
  // The path of the disk name of slot in folder's listing.
  std::string ListedPath(std::uint16_t folder, std::uint32_t slot) const;
  // The entry that stands for the disk name of slot in folder (made gone
  // when new).
  std::uint32_t ListedEntry(std::uint16_t folder, std::uint32_t slot);
  // Hands what the listing of folder keeps over to entries, before it is
  // replaced.
  void RetireListing(std::uint16_t folder);
  DosHandle NewHandle(OpenFile file);
  // What the disk says of a change the preview is about to make at path
  // (0 when it would be allowed).
  DosCode DiskAllows(std::string_view path, ChangeCheck what,
                     OpenRefusal* refusal = nullptr);
  // What the disk tells of path (lstat with entry, its link text in
  // *link), through the disk's handle of its folder where the run holds
  // it open.
  DosCode DiskInfo(std::string_view path, bool entry, FileInfo* info,
                   std::string* link);
  OpenFile* Find(DosHandle h);
  // The entry the disk's search found (code 0) as the preview sees it:
  // names the run took away are passed over (the disk's search goes on),
  // the others carry the preview's attributes, stamp and size. Returns the
  // search's code; a search at its end is forgotten.
  DosCode Overlay(DirSearch* search, DosCode code, SearchRec* found);
  // Reads of a written disk file: what its backing handle holds at offset,
  // within the file's size in the preview; nothing without one.
  DosCode ReadBacking(const OpenFile& file, std::int64_t offset, void* buf,
                      std::size_t n, std::size_t* got);

  // A directory opened through the preview: the disk's handle and path.
  struct OpenDirectory {
    DosDir disk = kNoDir;
    std::string path;  // ends in '/', or "" for the current directory
  };

  std::map<DosDir, OpenDirectory> dirs_;
  int next_dir_ = 1 << 28;  // apart from the file handles
  // What the preview keeps of a search that runs on the disk: its folder
  // and attribute mask, by the search (until its end).
  struct Searching {
    std::uint16_t folder = 0;
    std::uint8_t mask = 0;
  };
  std::map<const DirSearch*, Searching> searches_;
  std::map<DosHandle, OpenFile> open_;
  int next_handle_ = 1 << 20;
  std::uint64_t next_ino_ = 1;
  // Folders by the spelling asked (a run uses one or two): the preview
  // changes no directory on disk.
  std::vector<std::pair<std::string, std::uint16_t>> spellings_;
  std::vector<Folder> folders_;
  // The changed names, and their index (open addressing, at most half
  // full, entry + 1, 0 free).
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::string> long_names_;
  std::vector<Node> nodes_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_PREVIEW_PREVIEW_ENV_H_
