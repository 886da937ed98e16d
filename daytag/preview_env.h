// The host of a dry run: it reads the real disk but keeps every rename,
// deletion, creation and write in memory, so that the run's own steps foresee
// their outcome exactly (numbering, deletion mode, names that earlier files
// of the run take and free) while nothing on disk changes. Only standard
// output (handle 1) is written for real.
#ifndef DAYTAG_DAYTAG_PREVIEW_ENV_H_
#define DAYTAG_DAYTAG_PREVIEW_ENV_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/dos_env.h"
#include "host/dos_names.h"

namespace daytag {

class PreviewEnv final : public DosEnv {
 public:
  explicit PreviewEnv(DosEnv* disk) : disk_(disk) {}
  ~PreviewEnv() override;

  std::uint16_t FindFirst(std::string_view pattern, std::uint8_t attr_mask,
                          DirSearch* search, SearchRec* found) override;
  std::uint16_t FindNext(DirSearch* search, SearchRec* found) override;
  std::uint16_t OpenDir(std::string_view dir, DosDir* d) override;
  std::uint16_t CloseDir(DosDir d) override;
  std::uint16_t FindFirstIn(DosDir d, std::string_view name_pattern,
                            std::uint8_t attr_mask, DirSearch* search,
                            SearchRec* found) override;
  std::uint16_t ListNames(DosDir d, std::vector<DosName>* names) override;
  std::uint16_t GetAttrAt(DosDir d, std::string_view name,
                          std::uint8_t* attr) override;
  std::uint16_t GetFileIdAt(DosDir d, std::string_view name,
                            FileId* id) override;
  std::uint16_t DeleteAt(DosDir d, std::string_view name) override;
  std::uint16_t RenameAt(DosDir from_dir, std::string_view from, DosDir to_dir,
                         std::string_view to) override;
  std::uint16_t GetHandleId(DosHandle h, FileId* id) override;
  std::uint16_t GetAttr(std::string_view path, std::uint8_t* attr) override;
  std::uint16_t SetAttr(std::string_view path, std::uint8_t attr) override;
  std::uint16_t GetFileId(std::string_view path, FileId* id) override;
  std::uint16_t GetFileInfo(std::string_view path, FileInfo* info) override;
  std::uint16_t GetHandleInfo(DosHandle h, FileInfo* info) override;
  // Asks the disk about the file whose contents a name stands for.
  std::uint16_t OpenForWriting(std::string_view path, const FileId& id,
                               bool ask_file, bool* writing) override;
  std::uint16_t ListPrivateNames(DosDir d,
                                 std::vector<std::string>* names) override;
  std::uint16_t GetPermissions(std::string_view path,
                               std::uint16_t* bits) override;
  std::uint16_t SetPermissions(DosHandle h, std::uint16_t bits,
                               std::uint8_t attr) override;
  std::uint16_t Rename(std::string_view from, std::string_view to) override;
  std::uint16_t Delete(std::string_view path) override;
  std::uint16_t Open(std::string_view path, OpenMode mode,
                     DosHandle* handle) override;
  std::uint16_t Create(std::string_view path, CreateMode mode,
                       DosHandle* handle) override;
  std::uint16_t OpenAppend(std::string_view path, DosHandle* handle,
                           std::int64_t* size, OpenRefusal* refusal) override;
  // OpenAppend, and a file on disk that is no regular file is refused as
  // the disk refuses it.
  std::uint16_t OpenJournal(std::string_view path, bool strict,
                            DosHandle* handle, std::int64_t* size,
                            OpenRefusal* refusal) override;
  std::uint16_t Read(DosHandle h, void* buf, std::size_t n,
                     std::size_t* got) override;
  std::uint16_t Write(DosHandle h, const void* buf, std::size_t n,
                      std::size_t* written) override;
  std::uint16_t ReadAt(DosHandle h, std::int64_t offset, void* buf,
                       std::size_t n, std::size_t* got) override;
  std::uint16_t Seek(DosHandle h, std::int64_t offset) override;
  std::uint16_t FileSize(DosHandle h, std::int64_t* size) override;
  std::uint16_t Truncate(DosHandle h, std::int64_t size) override;
  std::uint16_t GetStamp(DosHandle h, std::uint32_t* stamp) override;
  std::uint16_t SetStamp(DosHandle h, std::uint32_t stamp) override;
  std::uint16_t GetFileTime(DosHandle h, FileTime* t) override;
  std::uint16_t SetFileTime(DosHandle h, FileTime t) override;
  std::uint16_t CopyRange(DosHandle from, DosHandle to, std::size_t n,
                          std::size_t* copied) override;
  std::uint16_t NextData(DosHandle h, std::int64_t offset, std::int64_t* data,
                         std::int64_t* end) override;
  std::uint16_t Sync(DosHandle h) override;
  std::uint16_t SyncEntry(std::string_view path) override;
  std::uint16_t Close(DosHandle h) override;
  void GetDate(int* year, int* month, int* day) override;
  void GetTime(int* hour, int* minute, int* second) override;
  std::uint16_t GetCurrentDir(std::string* dir) override;
  std::uint16_t CheckChange(std::string_view path, ChangeCheck what,
                            OpenRefusal* refusal) override;

 private:
  // Files the preview creates get identities no disk file has.
  static constexpr std::uint64_t kPreviewDevice = ~std::uint64_t{0};

  // A name as the preview keys it: its directory's identity and the last
  // component, so that two spellings of one directory meet.
  struct NodeKey {
    FileId dir;
    std::string name;
    bool empty() const { return name.empty(); }
    bool operator==(const NodeKey&) const = default;
  };
  struct NodeKeyHash {
    std::size_t operator()(const NodeKey& key) const {
      return std::hash<std::string>{}(key.name) ^
             (key.dir.ino * 0x9E3779B97F4A7C15ULL) ^ key.dir.dev;
    }
  };
  // What the preview knows of a name that it changed.
  struct Node {
    bool gone = false;      // renamed away or deleted
    std::string disk_path;  // where its contents are on disk ("": none)
    FileInfo info;
    std::uint32_t stamp = 0;  // packed, as a search shows it
    std::uint16_t permissions = 0644;
    // False while permissions are still to be read from disk_path.
    bool permissions_known = true;
    bool dangling = false;  // a symbolic link that leads nowhere
  };
  // An open file: a real read-only handle of the disk, or one in memory.
  struct OpenFile {
    NodeKey key;          // the node written through it (empty name: none)
    DosHandle disk = -1;  // the disk's handle, for reading only
    // For a disk file written through the preview: a read-only handle of
    // the disk file, from which reads take what the preview did not change.
    DosHandle backing = -1;
    std::int64_t position = 0;
  };
  // What a directory search or listing of the disk held: the hashes of
  // its names, upper-cased (open addressing, at most half full, 0 free),
  // so that a name it never held is known to be absent without asking the
  // disk (the preview changes nothing there).
  struct Listing {
    FileId dir;
    std::vector<std::uint64_t> hashes;
  };
  // The packed stamps of the entries a search of dir handed over, in the
  // order handed over (by name, while sorted stays true).
  struct FoundStamps {
    FileId dir;
    std::vector<std::pair<DosName, std::uint32_t>> entries;
    bool sorted = true;
  };

  // The key of path; false with *code when its directory cannot be
  // reached.
  bool Key(std::string_view path, NodeKey* key, std::uint16_t* code);
  // The identity of directory dir ("" for the current one), asked of the
  // disk once per spelling.
  std::uint16_t DirId(std::string_view dir, FileId* id);
  // The name's state: 0 and *node; or a DOS code (2 for a name the preview
  // removed or the disk never listed). A name the preview never changed is
  // read from disk; its permissions only with_permissions.
  std::uint16_t Look(std::string_view path, Node* node,
                     bool with_permissions = false);
  // The node of a name about to change (read from disk when new).
  std::uint16_t Take(std::string_view path, NodeKey* key, Node* node);
  DosHandle NewHandle(OpenFile file);
  // What the disk says of a change the preview is about to make at path
  // (0 when it would be allowed).
  std::uint16_t DiskAllows(std::string_view path, ChangeCheck what,
                           OpenRefusal* refusal = nullptr);
  // DiskAllows of a name change at path (key): for a name the disk never
  // listed only its folder counts, which is asked once.
  std::uint16_t EntryAllowed(std::string_view path, const NodeKey& key);
  // The path of name in the open directory d; false for an unknown d.
  bool PathIn(DosDir d, std::string_view name, std::string* path) const;
  OpenFile* Find(DosHandle h);
  // Reads node's permissions from its contents on disk, if still unread.
  void LoadPermissions(Node* node);
  // Remembers the names of dir as a search or listing found them.
  void KeepListing(std::string_view dir, const std::vector<DosName>& names);
  // True when the last listing of key's directory shows that the disk
  // holds no entry of that name (in any letter case).
  bool NeverListed(const NodeKey& key) const;
  // The stamp a search handed over for key, 0 when none did.
  std::uint32_t FoundStamp(const NodeKey& key) const;
  void KeepStamp(const FileId& dir, std::string_view name, std::uint32_t stamp);
  // Reads of a written disk file: what its backing handle holds at offset,
  // within the file's size in the preview; nothing without one.
  std::uint16_t ReadBacking(const OpenFile& file, std::int64_t offset,
                            void* buf, std::size_t n, std::size_t* got);

  // A directory opened through the preview: the disk's handle and path.
  struct OpenDirectory {
    DosDir disk = kNoDir;
    std::string path;  // ends in '/', or "" for the current directory
  };

  DosEnv* disk_;
  std::map<DosDir, OpenDirectory> dirs_;
  DosDir next_dir_ = 1 << 28;  // apart from the file handles
  // Paths of the disk's directory handles that searches borrow.
  std::map<DosDir, std::string> search_dirs_;
  std::unordered_map<NodeKey, Node, NodeKeyHash> nodes_;
  std::map<DosHandle, OpenFile> open_;
  DosHandle next_handle_ = 1 << 20;
  std::uint64_t next_ino_ = 1;
  // Directory identities by the spelling asked (a run uses one or two).
  std::vector<std::pair<std::string, FileId>> dir_ids_;
  std::vector<Listing> listings_;
  std::vector<FoundStamps> stamps_;
  // EntryAllowed's answers by folder.
  std::vector<std::pair<FileId, std::uint16_t>> folder_allows_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_PREVIEW_ENV_H_
