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
#include <utility>
#include <vector>

#include "host/dos_env.h"
#include "host/dos_names.h"

namespace daytag {

class PreviewEnv final : public DosEnv {
 public:
  explicit PreviewEnv(DosEnv* disk) : disk_(disk) {}
  ~PreviewEnv() override;

  DosCode OpenDir(std::string_view dir, DosDir* d) override;
  DosCode CloseDir(DosDir d) override;
  DosCode ListEntries(DosDir d, NameSet which,
                      std::vector<DirEntry>* entries) override;
  DosCode FindFirstIn(DosDir d, std::string_view name_pattern,
                      std::uint8_t attr_mask, DirSearch* search,
                      SearchRec* found) override;
  DosCode FindNext(DirSearch* search, SearchRec* found) override;
  DosCode GetFileInfoAt(DosDir d, std::string_view name, InfoWanted wanted,
                        FileInfo* info) override;
  DosCode SetAttrAt(DosDir d, std::string_view name,
                    std::uint8_t attr) override;
  DosCode DeleteAt(DosDir d, std::string_view name) override;
  DosCode RenameAt(DosDir from_dir, std::string_view from, DosDir to_dir,
                   std::string_view to) override;
  DosCode SyncEntry(std::string_view path) override;
  // Asks the disk about the file whose contents a name stands for.
  DosCode OpenForWriting(std::string_view path, const FileId& id, bool ask_file,
                         bool* writing) override;
  DosCode CheckChange(std::string_view path, ChangeCheck what,
                      OpenRefusal* refusal) override;
  DosCode OpenPath(std::string_view path, const OpenRequest& how,
                   DosHandle* handle, OpenReply* reply) override;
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
  void GetClock(DosClock* now) override;
  DosCode GetCurrentDir(std::string* dir) override;

 private:
  // Files the preview creates get identities no disk file has.
  static constexpr std::uint64_t kPreviewDevice = ~std::uint64_t{0};

  // What the preview knows of a name that it changed.
  struct Node {
    bool gone = false;      // renamed away or deleted
    std::string disk_path;  // where its contents are on disk ("": none)
    FileInfo info;
    std::uint32_t stamp = 0;  // packed, as a search shows it
    std::uint16_t permissions = 0644;
    bool dangling = false;  // a symbolic link that leads nowhere
  };
  // An open file: a real read-only handle of the disk, or one in memory.
  struct OpenFile {
    std::string key;             // the node written through it ("": none)
    DosHandle disk = kNoHandle;  // the disk's handle, for reading only
    // For a disk file written through the preview: a read-only handle of
    // the disk file, from which reads take what the preview did not change.
    DosHandle backing = kNoHandle;
    std::int64_t position = 0;
  };

  // The path forms of the calls on a name, and of the opens.
  DosCode SetAttrOf(std::string_view path, std::uint8_t attr);
  DosCode DeletePath(std::string_view path);
  DosCode RenamePath(std::string_view from, std::string_view to);
  DosCode OpenExisting(std::string_view path, OpenMode mode, DosHandle* handle);
  DosCode CreatePath(std::string_view path, CreateMode mode, DosHandle* handle);
  DosCode OpenOwn(std::string_view path, bool journal, DosHandle* handle,
                  OpenReply* reply);
  // The path of name in d (kWorkingDir: name is the path); false for an
  // unknown d.
  bool PathOf(DosDir d, std::string_view name, std::string* path) const;

  // The name as the preview keys it: the directory's identity and the
  // last component, so that two spellings of one directory meet. False
  // with *code when the directory cannot be reached.
  // The identity of directory dir ("" for the current one), asked of the
  // disk once per spelling.
  DosCode DirId(std::string_view dir, FileId* id);
  bool Key(std::string_view path, std::string* key, DosCode* code);
  // The name's state: 0 and *node; or a DOS code (2 for a name the preview
  // removed). A name the preview never changed is read from disk.
  DosCode Look(std::string_view path, Node* node);
  // The node of a name about to change (read from disk when new).
  DosCode Take(std::string_view path, std::string* key, Node* node);
  DosHandle NewHandle(OpenFile file);
  // What the disk says of a change the preview is about to make at path
  // (0 when it would be allowed).
  DosCode DiskAllows(std::string_view path, ChangeCheck what,
                     OpenRefusal* refusal = nullptr);
  // The path of name in the open directory d; false for an unknown d.
  bool PathIn(DosDir d, std::string_view name, std::string* path) const;
  OpenFile* Find(DosHandle h);
  // Reads of a written disk file: what its backing handle holds at offset,
  // within the file's size in the preview; nothing without one.
  DosCode ReadBacking(const OpenFile& file, std::int64_t offset, void* buf,
                      std::size_t n, std::size_t* got);
  // The entry the disk's search found (code 0) as the preview sees it:
  // names the run took away are passed over (the disk's search goes on),
  // the others carry the preview's attributes, stamp and size. Returns the
  // search's code; a search at its end is forgotten.
  DosCode Overlay(DirSearch* search, DosCode code, SearchRec* found);

  // A directory opened through the preview: the disk's handle and path.
  struct OpenDirectory {
    DosDir disk = kNoDir;
    std::string path;  // ends in '/', or "" for the current directory
  };

  DosEnv* disk_;
  std::map<DosDir, OpenDirectory> dirs_;
  int next_dir_ = 1 << 28;  // apart from the file handles
  // What the preview keeps of a search that runs on the disk: the path of
  // its directory and its attribute mask, by the search (until its end).
  struct Searching {
    std::string dir;  // ends in '/', or "" for the current directory
    std::uint8_t mask = 0;
  };
  std::map<const DirSearch*, Searching> searches_;
  std::map<std::string, Node> nodes_;
  std::map<DosHandle, OpenFile> open_;
  int next_handle_ = 1 << 20;
  std::uint64_t next_ino_ = 1;
  // Packed stamps of the entries searches handed over, by key.
  std::map<std::string, std::uint32_t> stamps_;
  // Directory identities by the spelling asked (a run uses one or two):
  // the preview changes no directory on disk.
  std::vector<std::pair<std::string, FileId>> dir_ids_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_PREVIEW_ENV_H_
