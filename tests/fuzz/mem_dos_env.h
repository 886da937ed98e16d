// A DosEnv that keeps its files and directories in memory, for fuzz targets
// that drive whole runs: nothing of the real file system is touched, and
// every run starts from the same state. It keeps the host's DOS rules that
// the programs rely on (rename never replaces, read-only files are refused,
// only DOS names are found, sorted) and gives the same error codes.
#ifndef DAYTAG_TESTS_FUZZ_MEM_DOS_ENV_H_
#define DAYTAG_TESTS_FUZZ_MEM_DOS_ENV_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/by_path.h"
#include "host/dos_env.h"

namespace daytag::fuzz {

class MemDosEnv final : public ByPath<DosEnv> {
 public:
  MemDosEnv();

  // The current directory, in which relative paths start.
  static constexpr char kCurrentDir[] = "/WORK";

  // A path as this double keys it: absolute (a relative one starts in
  // kCurrentDir), each component after a '/', "." left out, ".." taking
  // the one before it. False for a ".." above the root.
  static bool PathKey(std::string_view path, std::string* key);

  // Creates the directory path (and its parents).
  void AddDirectory(std::string_view path);
  // Makes the directory path (created as AddDirectory does) a file system
  // of its own: renames into or out of it fail with 17, as across devices.
  void AddMount(std::string_view path);
  // Creates or replaces a file (its directory must exist) with a stamp.
  void AddFile(std::string_view path, std::string_view data,
               std::uint32_t stamp);
  // The contents of a file; false when path names no file.
  bool FileData(std::string_view path, std::string* data) const;
  // Every file: normalised path and contents.
  std::map<std::string, std::string> Files() const;
  // What was written to the standard output handle.
  const std::string& StdOut() const { return stdout_; }
  // Reads hand over at most this many bytes per call (0: no limit).
  void SetReadLimit(std::size_t n) { read_limit_ = n; }
  // Open handles and directories, for checking that a run closed what it
  // opened.
  std::size_t OpenHandles() const { return handles_.size() + dirs_.size(); }

  // It holds no links: nothing is ever refused.
  DosCode OpenFolder(DosDir at, std::string_view path, DosDir* d,
                     OpenRefusal* refusal) override;
  DosCode CloseDir(DosDir d) override;
  // No name here is outside the DOS names: kOther is always none.
  DosCode ListEntries(DosDir d, NameSet which,
                      std::vector<DirEntry>* entries) override;
  DosCode FindFirstIn(DosDir d, std::string_view name_pattern,
                      std::uint8_t attr_mask, DirSearch* search,
                      SearchRec* found) override;
  DosCode FindNext(DirSearch* search, SearchRec* found) override;
  DosCode SyncEntry(std::string_view path) override;
  DosCode SyncFolder(DosDir d) override;
  // No other process writes here: never open for writing.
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
  void GetClock(DosClock* now) override;
  DosCode GetCurrentDir(std::string* dir) override;

 protected:
  // A name is looked up in the directory itself, never below it.
  bool PathOf(DosDir d, std::string_view name,
              std::string* path) const override;
  DosCode InfoOfPath(std::string_view path, InfoWanted wanted,
                     FileInfo* info) override;
  DosCode SetAttrOfPath(std::string_view path, std::uint8_t attr) override;
  DosCode DeletePath(std::string_view path) override;
  DosCode RenamePath(std::string_view from, std::string_view to) override;
  // It holds no links and no owners: a guarded open is a plain one.
  DosCode OpenPathAs(std::string_view path, const OpenRequest& how,
                     DosHandle* handle, OpenReply* reply) override;

 private:
  struct Node {
    bool dir = false;
    bool read_only = false;
    std::uint16_t permissions = 0644;
    std::uint32_t stamp = 0;
    std::int64_t nsec = 0;  // of the exact time, whose seconds are the stamp
    std::uint64_t dev = 1;
    std::uint64_t ino = 0;
    std::string data;
  };
  // The read-only bit of attr, on the node's flag and permission bits.
  static void ApplyReadOnly(Node& node, std::uint8_t attr);
  struct OpenFile {
    std::shared_ptr<Node> node;
    std::int64_t pos = 0;
    bool append = false;
    bool write = false;
  };

  // Looks up path: 0 with *node set, or 2 (no such entry) or 3 (the
  // directory part is missing or no directory).
  DosCode Find(std::string_view path, std::shared_ptr<Node>* node,
               std::string* key) const;
  // The same, where the key is not wanted.
  DosCode Find(std::string_view path, std::shared_ptr<Node>* node) const {
    std::string key;
    return Find(path, node, &key);
  }
  // The parent of a new entry must be a directory: 0, or 3.
  DosCode CheckParent(const std::string& key) const;
  OpenFile* Handle(DosHandle h);
  // The file system a key lies on: 1, or 2 below a mount point.
  std::uint64_t DeviceOf(const std::string& key) const;
  DosHandle NewHandle(std::shared_ptr<Node> node, bool write, bool append);

  DosCode AttrOf(std::string_view path, std::uint8_t* attr);
  DosCode OpenExisting(std::string_view path, OpenMode mode, DosHandle* handle);
  DosCode CreatePath(std::string_view path, CreateMode mode, DosHandle* handle);

  std::map<std::string, std::shared_ptr<Node>> nodes_;
  // Snapshot and pattern of a search of the directory dir_key.
  DosCode Search(const std::string& dir_key, std::string_view pattern,
                 SearchState* search);

  std::map<DosHandle, OpenFile> handles_;
  std::map<DosDir, std::string> dirs_;  // open directories: their paths
  int next_dir_ = 1000;
  std::vector<std::string> mounts_;
  int next_handle_ = 3;
  std::uint64_t next_ino_ = 1;
  std::size_t read_limit_ = 0;
  std::string stdout_;
};

}  // namespace daytag::fuzz

#endif  // DAYTAG_TESTS_FUZZ_MEM_DOS_ENV_H_
