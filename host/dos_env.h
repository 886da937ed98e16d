// The DOS services daytag and tagsetup use, on a POSIX host: directory
// search, attributes, stamps, rename, delete, files and the system date.
// Every call returns a DOS error code (0 on success); results go out through
// parameters. A host gives the virtual services (a directory's names, open
// files, the clock); the path forms are written once on top of them.
// Default() is the POSIX implementation; tests derive from DosEnvWrapper
// (host/dos_env_wrapper.h) to fail or change single services.
#ifndef DAYTAG_HOST_DOS_ENV_H_
#define DAYTAG_HOST_DOS_ENV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_code.h"
#include "host/dos_types.h"

namespace daytag {

class FolderEvents;  // host/folder_watch.h

class DosEnv {
 public:
  virtual ~DosEnv() = default;

  // The POSIX implementation; lives for the whole program.
  static DosEnv* Default();

  // The services (virtual); with kWorkingDir a name is a whole path, as
  // with AT_FDCWD. The path forms below are written once on top of them.

  // Opens folder path under at component by component: 3 when one is
  // missing; a link is followed only when the user or root owns it (else 5).
  virtual DosCode OpenFolder(DosDir at, std::string_view path, DosDir* d,
                             OpenRefusal* refusal) = 0;
  // OpenFolder of dir from the current directory ("": the current one).
  DosCode OpenDir(std::string_view dir, DosDir* d) {
    OpenRefusal ignored = OpenRefusal::kNone;
    return OpenFolder(kWorkingDir, dir, d, &ignored);
  }
  virtual DosCode CloseDir(DosDir d) = 0;
  // The names of d in the set which, sorted by name (kDos: the folder's
  // snapshot; kOther: a failed read leaves them unknown, no error).
  virtual DosCode ListEntries(DosDir d, NameSet which,
                              std::vector<DirEntry>* entries) = 0;
  // Find-first of name_pattern over d's DOS names, sorted: 0, 18 (none) or
  // 5. REQUIRES: d stays open while the search runs.
  virtual DosCode FindFirstIn(DosDir d, std::string_view name_pattern,
                              std::uint8_t attr_mask, DirSearch* search,
                              SearchRec* found) = 0;
  // Find-next: the next entry of *search, or 18 when it is exhausted.
  virtual DosCode FindNext(DirSearch* search, SearchRec* found) = 0;
  // What a stat of name in d tells (at least the facts wanted); a missing
  // name is 2, a missing directory part 3.
  virtual DosCode GetFileInfoAt(DosDir d, std::string_view name,
                                InfoWanted wanted, FileInfo* info) = 0;
  // Read-only bit set: clears every write bit; clear: sets the owner's.
  virtual DosCode SetAttrAt(DosDir d, std::string_view name,
                            std::uint8_t attr) = 0;
  // Refuses read-only files and directories with 5, even for root.
  virtual DosCode DeleteAt(DosDir d, std::string_view name) = 0;
  // Rename between two open directories; never replaces an existing name
  // (5); 17 when the two lie on different file systems.
  virtual DosCode RenameAt(DosDir from_dir, std::string_view from,
                           DosDir to_dir, std::string_view to) = 0;
  // False where a rename into d may give the file a new inode (renamed by
  // link and unlink; kWorkingDir: in any folder).
  virtual bool RenameKeepsId(DosDir /*d*/) { return true; }
  // The directory entry of path on disk (syncs the directory holding it).
  virtual DosCode SyncEntry(std::string_view path) = 0;
  // The folder d's own entries on disk (an fsync of the folder).
  virtual DosCode SyncFolder(DosDir d) = 0;
  // Who holds the regular file path (identity id) open for writing; with
  // ask_file false the processes as listed earlier in the run suffice.
  virtual DosCode OpenForWriting(std::string_view path, const FileId& id,
                                 bool ask_file, Writers* writers) = 0;
  // What the change would meet, without making it: 0 or its DOS code (and
  // *refusal for kAppend). A host without permissions allows every change.
  virtual DosCode CheckChange(std::string_view path, ChangeCheck what,
                              OpenRefusal* refusal) {
    (void)path;
    (void)what;
    *refusal = OpenRefusal::kNone;
    return kDosOk;
  }

  // Opens name in d as how asks; never follows another user's link (5,
  // kForeignLink); a read-only file for writing or a directory is 5.
  virtual DosCode OpenAt(DosDir d, std::string_view name,
                         const OpenRequest& how, DosHandle* handle,
                         OpenReply* reply) = 0;
  // OpenAt of a whole path.
  DosCode OpenPath(std::string_view path, const OpenRequest& how,
                   DosHandle* handle, OpenReply* reply) {
    return OpenAt(kWorkingDir, path, how, handle, reply);
  }
  // Waits for the exclusive lock of h, held until h is closed.
  virtual DosCode Lock(DosHandle /*h*/) { return kDosOk; }
  // Takes that lock only when free: 0, or 5 while another file holds it.
  virtual DosCode TryLock(DosHandle /*h*/) { return kDosOk; }
  // The entry itself (lstat), a link's text in *target ("": no link);
  // MakeLinkAt makes one, never over a name (5; by default none).
  virtual DosCode GetEntryAt(DosDir d, std::string_view name, FileInfo* info,
                             std::string* target) {
    target->clear();
    return GetFileInfoAt(d, name, InfoWanted::kAll, info);
  }
  virtual DosCode MakeLinkAt(std::string_view /*target*/, DosDir /*d*/,
                             std::string_view /*name*/) {
    return kDosAccessDenied;
  }
  // The path forms of GetEntryAt and MakeLinkAt.
  DosCode GetEntry(std::string_view path, FileInfo* info, std::string* target) {
    return GetEntryAt(kWorkingDir, path, info, target);
  }
  DosCode MakeLink(std::string_view target, std::string_view path) {
    return MakeLinkAt(target, kWorkingDir, path);
  }
  // What the open file h is (wanted as for GetFileInfoAt).
  virtual DosCode GetOpenFileInfo(DosHandle h, InfoWanted wanted,
                                  FileInfo* info) = 0;
  // Changes h (FileChange); permissions a file system lacks are no error.
  virtual DosCode SetOpenFileInfo(DosHandle h, const FileChange& change) = 0;
  // Short reads and writes are no error: the count tells.
  virtual DosCode Read(DosHandle h, void* buf, std::size_t n,
                       std::size_t* got) = 0;
  virtual DosCode Write(DosHandle h, const void* buf, std::size_t n,
                        std::size_t* written) = 0;
  // Reads at an absolute offset without moving the position.
  virtual DosCode ReadAt(DosHandle h, std::int64_t offset, void* buf,
                         std::size_t n, std::size_t* got) = 0;
  virtual DosCode Seek(DosHandle h, std::int64_t offset) = 0;
  // In-kernel copy of up to n bytes between the positions; on a code other
  // than 0 nothing was copied, and the caller reads and writes instead.
  virtual DosCode CopyRange(DosHandle from, DosHandle to, std::size_t n,
                            std::size_t* copied) = 0;
  // The first byte of data at or after offset (-1: only a hole follows)
  // and where the hole after it starts; the position does not move.
  virtual DosCode NextData(DosHandle h, std::int64_t offset, std::int64_t* data,
                           std::int64_t* end) = 0;
  // Data and metadata of h on disk.
  virtual DosCode Sync(DosHandle h) = 0;
  // Maps n bytes of h from offset, reserved first (a full disk: 101, and the
  // file may have grown); 1 where no window is given: the caller writes.
  virtual DosCode MapWindow(DosHandle /*h*/, std::int64_t /*offset*/,
                            std::size_t /*n*/, FileWindow* window) {
    *window = FileWindow();
    return kDosInvalidFunction;
  }
  // Gives back a window of MapWindow and empties it.
  virtual void UnmapWindow(FileWindow* window) { *window = FileWindow(); }
  // Stores n bytes (zeros for null data) at at: 0, or 101 where another
  // hand cut the file short. REQUIRES: at + n <= window.size.
  virtual DosCode StoreInWindow(const FileWindow& /*window*/,
                                std::size_t /*at*/, const void* /*data*/,
                                std::size_t /*n*/) {
    return kDosInvalidFunction;
  }
  virtual DosCode Close(DosHandle h) = 0;

  // What the file system of d tells besides the modes.
  virtual DosCode GetMountFacts(DosDir /*d*/, MountFacts* facts) {
    *facts = MountFacts();
    return kDosOk;
  }
  // The user this process runs as (0 where the host knows no users).
  virtual std::uint32_t UserId() { return 0; }

  // Starts watching dir ("" the current one) for its changes: 0; 3 where
  // dir is missing or no folder; 1 where the host watches none (default).
  virtual DosCode WatchFolder(std::string_view dir,
                              std::unique_ptr<FolderEvents>* events);

  // The system date and time of day in local time.
  virtual void GetClock(DosClock* now) = 0;
  // The absolute path of the current directory.
  virtual DosCode GetCurrentDir(std::string* dir) = 0;

  // Confines this process for good to what plan reaches; never fails: the
  // result tells the protection got (by default none).
  virtual Confinement Confine(const ConfinePlan& /*plan*/) { return {}; }

  // The forms written once on top of the services.

  // Find-first: as FindFirstIn over the directory part of pattern (a
  // directory plus a DOS wildcard name); 3 when there is no such directory.
  DosCode FindFirst(std::string_view pattern, std::uint8_t attr_mask,
                    DirSearch* search, SearchRec* found);
  // Every DOS name d holds, sorted: the folder's snapshot.
  DosCode ListNames(DosDir d, std::vector<DosName>* names);
  // GetAttr, GetFileId of a name in d. A missing name is 2.
  DosCode GetAttrAt(DosDir d, std::string_view name, std::uint8_t* attr);
  DosCode GetFileIdAt(DosDir d, std::string_view name, FileId* id);
  // Attribute word of path (directory 10h, read-only 01h, archive 20h).
  DosCode GetAttr(std::string_view path, std::uint8_t* attr) {
    return GetAttrAt(kWorkingDir, path, attr);
  }
  DosCode SetAttr(std::string_view path, std::uint8_t attr) {
    return SetAttrAt(kWorkingDir, path, attr);
  }
  DosCode GetFileId(std::string_view path, FileId* id) {
    return GetFileIdAt(kWorkingDir, path, id);
  }
  // Size, modification time, identity and attributes of path; never opens.
  DosCode GetFileInfo(std::string_view path, FileInfo* info) {
    return GetFileInfoAt(kWorkingDir, path, InfoWanted::kAll, info);
  }
  // Permission bits of path (rwx for owner, group, others, and the sticky
  // bit), for copying them onto a copy with SetPermissions.
  DosCode GetPermissions(std::string_view path, std::uint16_t* bits);
  // Never replaces an existing name (error 5).
  DosCode Rename(std::string_view from, std::string_view to) {
    return RenameAt(kWorkingDir, from, kWorkingDir, to);
  }
  // Refuses read-only files and directories with 5, even for root.
  DosCode Delete(std::string_view path) { return DeleteAt(kWorkingDir, path); }
  // Opening for writing refuses read-only files (5) even for root; a
  // directory never opens as a file (5).
  DosCode Open(std::string_view path, OpenMode mode, DosHandle* handle);
  DosCode Create(std::string_view path, CreateMode mode, DosHandle* handle);
  // Identity, size, packed stamp, exact modification time, every fact of h.
  DosCode GetHandleId(DosHandle h, FileId* id);
  DosCode FileSize(DosHandle h, std::int64_t* size);
  DosCode GetStamp(DosHandle h, std::uint32_t* stamp);
  DosCode GetFileTime(DosHandle h, FileTime* t);
  DosCode GetHandleInfo(DosHandle h, FileInfo* info) {
    return GetOpenFileInfo(h, InfoWanted::kAll, info);
  }
  // Gives the open file h the permission bits of a copy's source, with the
  // read-only bit of attr then applied as SetAttr applies it.
  // permission bits and attribute word, as a copy reads them from its source
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  DosCode SetPermissions(DosHandle h, std::uint16_t bits, std::uint8_t attr) {
    FileChange change;
    change.what = FileChange::What::kPermissions;
    change.bits = bits;
    change.attr = attr;
    return SetOpenFileInfo(h, change);
  }
  DosCode Truncate(DosHandle h, std::int64_t size) {
    FileChange change;
    change.what = FileChange::What::kSize;
    change.size = size;
    return SetOpenFileInfo(h, change);
  }
  // Sets access and modification time of h: to the packed stamp, or to t.
  DosCode SetStamp(DosHandle h, std::uint32_t stamp) {
    FileChange change;
    change.what = FileChange::What::kStamp;
    change.stamp = stamp;
    return SetOpenFileInfo(h, change);
  }
  DosCode SetFileTime(DosHandle h, FileTime t) {
    FileChange change;
    change.what = FileChange::What::kTime;
    change.time = t;
    return SetOpenFileInfo(h, change);
  }
  // The system date, and the time of day, in local time.
  void GetDate(int* year, int* month, int* day);
  void GetTime(int* hour, int* minute, int* second);

 protected:
  // The state of a search, for the host that runs it.
  static SearchState& State(DirSearch* search) { return search->state_; }
};

}  // namespace daytag

#endif  // DAYTAG_HOST_DOS_ENV_H_
