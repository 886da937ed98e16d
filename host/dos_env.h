// The DOS services daytag and tagsetup use, on a POSIX host: directory
// search, attributes, stamps, rename, delete, files and the system date.
// Every call returns a DOS error code (0 on success); results go out through
// parameters. A host gives the virtual services (a directory's names, open
// files, the clock); the path forms are written once on top of them.
// Default() is the POSIX implementation; tests derive from DosEnvWrapper
// (host/dos_env_wrapper.h) to fail or change single services.
#ifndef DAYTAG_HOST_DOS_ENV_H_
#define DAYTAG_HOST_DOS_ENV_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_names.h"
#include "common/lstring.h"
#include "host/dos_code.h"

namespace daytag {

class FolderEvents;  // host/folder_watch.h

// DOS attribute bits.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAny = 0x3F;

// Identity of a file (device and inode).
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// One directory entry as a search hands it over (the DOS search record
// without its private state).
struct SearchRec {
  std::uint8_t Attr = 0;
  std::uint32_t Time = 0;  // packed DOS date/time stamp
  std::uint32_t Size = 0;  // 0xFFFFFFFF for files of 4 GiB and more
  LString<12> Name;        // as stored on disk, no directory
  FileId id;  // device and inode; both 0 when the host does not tell
};

// The size a search record holds of a file of size bytes: 0xFFFFFFFF for
// files of 4 GiB and more.
inline std::uint32_t SearchSize(std::int64_t size) {
  return size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// A directory opened for the calls of a run on the names it holds.
// Of a type of its own, so that it never stands where an open file's
// handle belongs (a directory's identity is GetFileIdAt(d, ".")).
enum class DosDir : int {};
inline constexpr DosDir kNoDir{-1};
// The directory a whole path is looked up from (the current directory for
// a relative one), as POSIX's AT_FDCWD: with it, the calls on a name in an
// open directory take a path.
inline constexpr DosDir kWorkingDir{-100};

// What a running search keeps between its calls; only the host reads and
// writes it (DosEnv::State).
struct SearchState {
  std::string dir;              // directory part of the pattern, or ""
  DosDir handle = kNoDir;       // the directory of FindFirstIn (borrowed)
  std::vector<DosName> names;   // every DOS name it held, sorted: the snapshot
  std::array<char, 11> form{};  // the name pattern
  std::size_t next = 0;         // index of the next name to look at
  std::uint8_t mask = 0;
};

// A running search: begun by FindFirst or FindFirstIn, advanced by
// FindNext; only the host that runs it sees its state. Callers search
// through a DirIterator (host/dir_iterator.h), which holds one.
class DirSearch {
 public:
  // Every DOS name the folder held when the search began, sorted.
  const std::vector<DosName>& Snapshot() const { return state_.names; }
  // How many names of the snapshot the pattern matches (directories too).
  std::size_t CountMatches() const {
    std::size_t n = 0;
    for (const DosName& name : state_.names) {
      n += MatchesPattern(name.view(), state_.form) ? 1 : 0;
    }
    return n;
  }

 private:
  friend class DosEnv;
  SearchState state_;
};

// Exact modification time of a file, for copies that keep it unchanged (the
// packed stamp keeps only even seconds).
struct FileTime {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
};

// What a stat of a path tells, without opening it.
struct FileInfo {
  std::int64_t size = 0;
  FileTime time;  // modification time
  FileId id;
  std::uint8_t attr = 0;  // as GetAttr gives it
  bool regular = false;   // a regular file (no directory, FIFO, device...)
  FileTime changed;       // change time (any change of data or entry)
  std::uint16_t permissions = 0;  // rwx of owner, group, others; sticky bit
  std::uint32_t stamp = 0;        // packed DOS stamp of time (kStamp)
  std::uint32_t links = 0;  // names the entry has; 0: the host cannot tell
  std::uint32_t owner = 0;  // the owner's user ID; 0 where the host cannot tell
  FileTime born;            // birth time, where born_known
  bool born_known = false;  // the file system told the birth time
};

// What the file system of an open folder tells of who may change its files
// besides their permission bits.
struct MountFacts {
  // The kernel checks the permission bits (false: a FUSE file system that
  // checks none, such as FAT or NTFS through fusefat or ntfs-3g without a
  // permission option, where every mode reads alike for all).
  bool modes_kept = true;
  // Where the modes are not kept: users other than the one who mounted it
  // may reach its files (FUSE's allow_other), so any of them may write.
  bool open_to_others = false;
};

// An open file, of a type of its own, so that it never stands where a
// directory or a count belongs (host/dos_file.h owns one).
enum class DosHandle : int {};
inline constexpr DosHandle kNoHandle{-1};
inline constexpr DosHandle kStdOutHandle{1};

// The packed DOS stamp of a time in seconds since the epoch, in local
// time; 0 outside the years 1980 to 2107.
std::uint32_t LocalStamp(std::int64_t sec);

// A directory entry that is neither a directory nor a regular file (a FIFO,
// socket or device): its attribute word has neither 10h nor 20h.
inline bool IsSpecialFile(std::uint8_t attr) {
  return (attr & (kAttrDirectory | kAttrArchive)) == 0;
}

// What a host knows of the processes holding a file open for writing.
enum class Writers : std::uint8_t {
  kNone,     // none
  kSome,     // at least one
  kUnknown,  // none that the host could see, but it cannot see them all:
             // the file cannot be asked, and some processes are closed to
             // this user
};

enum class OpenMode {
  kRead,       // read only; a regular file only (anything else gives 5,
               // and the open never blocks, not even on a FIFO)
  kReadWrite,  // read and write, positioned at 0
  kAppend,     // read and write; every write goes to the end of the file
};

// Why an open or a folder's walk was refused (error 5). The host tells the
// first three; the last two are a journal's trust rule's
// (daytag/records/journal_trust.h), given through the same channel.
enum class OpenRefusal {
  kNone,
  kForeignLink,   // a symbolic link of neither the running user nor root
  kForeignOwner,  // OpenGuard::kOwner's rule
  kNotRegular,    // OpenGuard::kRegular's: a FIFO, socket, device or folder
  kNotYours,
  kOthersMayWrite,
};

// A change that CheckChange looks at without making it, as access(2) does.
enum class ChangeCheck {
  kEntry,   // a name created, renamed or deleted at path: write and search
            // permission on its folder, and a sticky folder's owner rule
  kWrite,   // the file at path opened for writing
  kAppend,  // path opened for appending with OpenGuard::kOwner, refusals too
};

enum class CreateMode {
  kTruncate,  // create, or truncate an existing file (DOS create)
  kNew,       // create only where no file of that name exists
};

// Which facts a look at a file is for, in the manner of statx's mask: a
// host fills at least those (and every field but stamp for kAll), and may
// spare itself the work of the others.
enum class InfoWanted : std::uint8_t {
  kAttr,         // attr
  kId,           // id
  kPermissions,  // permissions
  kSize,         // size
  kTime,         // time
  kStamp,        // stamp
  kAll,          // every field; for an open file, asked of the file system
                 // itself (a FUSE or network file system may keep a cache)
};

// How OpenAt opens a name.
enum class OpenKind {
  kOpen,    // an existing file, in OpenRequest::mode
  kCreate,  // a new file, in OpenRequest::create
};
// The guards of a kOpen against a file another user put in the way; each
// symbolic link of the last component's chain is checked on the link read.
enum class OpenGuard : std::uint8_t {
  kNone,
  // For kAppend. As root, refuses (kForeignOwner) a file of neither root
  // nor its folder's owner in a folder others may write (as the kernel's
  // protected_regular does); *reply tells size and identity.
  kOwner,
  // kOwner, and only a regular file (kNotRegular); the open never waits
  // (a FIFO). With kRead: opened for reading, refused what kAppend would be.
  kRegular,
};
struct OpenRequest {
  OpenKind kind = OpenKind::kOpen;
  OpenMode mode = OpenMode::kRead;
  CreateMode create = CreateMode::kTruncate;
  OpenGuard guard = OpenGuard::kNone;
};
// What an open tells besides the handle.
struct OpenReply {
  std::int64_t size = 0;  // the file's size, when the open succeeded
  FileId id;  // its identity then, where the host tells it (else 0, 0)
  OpenRefusal refusal = OpenRefusal::kNone;
};

// A change to an open file, in the manner of FUSE's setattr: its size,
// its times (a packed DOS stamp or an exact time), or its permission bits
// with the read-only bit of attr then applied as SetAttr applies it.
struct FileChange {
  enum class What { kSize, kStamp, kTime, kPermissions };
  What what = What::kSize;
  std::int64_t size = 0;    // kSize
  std::uint32_t stamp = 0;  // kStamp
  FileTime time;            // kTime
  std::uint16_t bits = 0;   // kPermissions
  std::uint8_t attr = 0;    // kPermissions
};

// The local date and time of day.
struct DosClock {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

// A name as a directory listing gives it.
struct DirEntry {
  std::string name;
  NameKind kind = NameKind::kOther;
};

// Which names ListEntries gives.
enum class NameSet {
  kDos,    // the names DOS could hold, with their kinds
  kOther,  // every other name (no DOS program sees them), kinds untold
};

// Bytes of an open file that lie in this process's memory (MapWindow).
struct FileWindow {
  char* data = nullptr;  // the file's bytes from the window's offset on
  std::size_t size = 0;  // how many
  void* base = nullptr;  // the host's: what UnmapWindow gives back
  std::size_t length = 0;
};

// What a confined process may still do beneath a folder opened before,
// or with one file opened before (DosEnv::Confine).
enum class Reach {
  kChange,  // a folder: files and folders beneath it read, written, made,
            // renamed (also to and from the plan's other kChange folders),
            // removed and cut
  kWrite,   // a folder: files beneath it made, read, written and cut, the
            // folders listed; nothing renamed or removed (a log's)
  kRead,    // a folder: files beneath it read, the folders listed
  kFile,    // the one open file: read, written and cut
};

// One folder or one file of a ConfinePlan: exactly one of folder and file
// is given.
struct ReachRule {
  DosDir folder = kNoDir;
  DosHandle file = kNoHandle;
  Reach reach = Reach::kRead;
};

// Everything a process still reaches once it is confined: besides the
// rules, what the host itself still reads for the calls asked for.
struct ConfinePlan {
  std::vector<ReachRule> rules;
  // OpenForWriting is still asked: the host takes beforehand what it can
  // no longer see of other processes once it is confined, as far as the
  // files of writers_in (one of the rules' folders, kNoDir: none known)
  // and the rules' file systems need it.
  bool asks_writers = false;
  DosDir writers_in = kNoDir;
};

// The protection a process got from Confine.
enum class Protection {
  kConfined,     // the kernel holds the process to its plan from now on
  kUnavailable,  // the host or its kernel has no sandbox: not confined
  kTooOld,       // the kernel's sandbox cannot let the plan rename between
                 // its folders: not confined
  kRefused,      // the kernel refused the rules: not confined
};
struct Confinement {
  Protection protection = Protection::kUnavailable;
  int abi = 0;    // the sandbox's version the kernel offers; 0 for none
  int error = 0;  // kRefused: the errno of the call that failed
};

class DosEnv {
 public:
  virtual ~DosEnv() = default;

  // The POSIX implementation; lives for the whole program.
  static DosEnv* Default();

  // The services a host gives (each a virtual call below): a directory
  // opened once and the calls on the names it holds (with kWorkingDir a
  // name is a whole path, as POSIX's AT_FDCWD makes it), the calls on an
  // open file, the clock and the current directory. The path forms after
  // them are written once, on top of these.

  // Opens the folder path (relative to at; with kWorkingDir the current
  // directory, or "/" for an absolute path) by a walk of its components,
  // each opened without following a link under the last one, for the calls
  // on the names it holds: each name is then looked up in it, never through
  // the folder's path again. A symbolic link on the way is followed (its
  // text walked the same way, from "/" or from the link's folder, at most
  // 40 links in all) only when the running user or root owns it; else 5
  // with *refusal = kForeignLink (else kNone). 3 when a component is
  // missing or no folder. "" is at itself.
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
  // Find-first over the names of d (name_pattern has no directory part):
  // matches the pattern against the names DOS could hold, sorted; fills
  // *found with the first. Returns 0, 18 (no match, empty pattern) or 5.
  // REQUIRES: d stays open while the search runs.
  virtual DosCode FindFirstIn(DosDir d, std::string_view name_pattern,
                              std::uint8_t attr_mask, DirSearch* search,
                              SearchRec* found) = 0;
  // Find-next: the next entry of *search, or 18 when it is exhausted.
  virtual DosCode FindNext(DirSearch* search, SearchRec* found) = 0;
  // What a stat of name in d tells, without opening it (wanted: the facts
  // asked for). A missing name is 2; with kWorkingDir, 3 when the
  // directory part of the path is missing.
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
  // False where a rename into d may give the file a new inode number: the
  // file system there refused the no-replace rename, and the host renames
  // by a link under the new name and an unlink of the old (sshfs numbers
  // each name anew). With kWorkingDir: where any folder took that form.
  virtual bool RenameKeepsId(DosDir /*d*/) { return true; }
  // The directory entry of path on disk (syncs the directory holding it).
  virtual DosCode SyncEntry(std::string_view path) = 0;
  // The folder d's own entries on disk (an fsync of the folder).
  virtual DosCode SyncFolder(DosDir d) = 0;
  // Who holds the regular file path (identity id) open for writing, in
  // *writers. The host asks the file itself (a read lease, given back at
  // once) and lists the processes it can look at only where the file
  // cannot tell (another owner, a file system without leases). With
  // ask_file false the caller is content with that list as read earlier in
  // the run, which a long run of files makes the cheaper answer.
  virtual DosCode OpenForWriting(std::string_view path, const FileId& id,
                                 bool ask_file, Writers* writers) = 0;
  // Whether the change would be allowed, without making it: 0, or the DOS
  // code it would fail with (for kAppend, *refusal as that open sets it;
  // else kNone). A dry run's host asks it of the disk, so that it meets
  // what the run will meet. A host that keeps no permissions allows every
  // change.
  virtual DosCode CheckChange(std::string_view path, ChangeCheck what,
                              OpenRefusal* refusal) {
    (void)path;
    (void)what;
    *refusal = OpenRefusal::kNone;
    return kDosOk;
  }

  // Opens name in folder d (kWorkingDir: a whole path) as how asks. A
  // symbolic link (the last component) of neither the running user nor
  // root is never followed: 5 with kForeignLink; kCreate with kNew follows
  // none. Opening for writing refuses read-only files (5) even for root; a
  // directory never opens as a file (5). *reply: see OpenGuard.
  virtual DosCode OpenAt(DosDir d, std::string_view name,
                         const OpenRequest& how, DosHandle* handle,
                         OpenReply* reply) = 0;
  // OpenAt of a whole path.
  DosCode OpenPath(std::string_view path, const OpenRequest& how,
                   DosHandle* handle, OpenReply* reply) {
    return OpenAt(kWorkingDir, path, how, handle, reply);
  }
  // Waits for the exclusive lock of the open file h, which holds until h is
  // closed (the journal: one run or undo at a time); 0 at once by default.
  virtual DosCode Lock(DosHandle /*h*/) { return kDosOk; }
  // Takes that lock only when no one holds it: 0, or 5 while another open
  // file holds it (a live run's copy in the making). 0 by default.
  virtual DosCode TryLock(DosHandle /*h*/) { return kDosOk; }
  // GetFileInfoAt of the entry name in d itself (lstat): of a symbolic link
  // its own facts, with the text it points to in *target ("" for no link;
  // by default there are none). MakeLinkAt makes one, never over a name
  // (5; by default no link can be made).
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
  // Changes the open file h (see FileChange). Permissions: 0 also where
  // the file system holds no permissions and refuses them (FAT).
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
  // In-kernel copy of up to n bytes from the position of from to the
  // position of to, advancing both; *copied tells how many. A code other
  // than 0 means nothing was copied by this call and the caller moves the
  // data itself (through Read and Write, which tell what went wrong).
  virtual DosCode CopyRange(DosHandle from, DosHandle to, std::size_t n,
                            std::size_t* copied) = 0;
  // The first byte of data in h at or after offset, and where the hole
  // after it starts (or the end of the file); *data is -1 when only a hole
  // follows. A file system that keeps no holes reports all of it as data.
  // The position of h does not move.
  virtual DosCode NextData(DosHandle h, std::int64_t offset, std::int64_t* data,
                           std::int64_t* end) = 0;
  // Data and metadata of h on disk.
  virtual DosCode Sync(DosHandle h) = 0;
  // Puts the n bytes of the open file h from offset on into *window: a
  // byte stored there is the file's at once, and stays when the process is
  // killed, as a written one does. The file first grows to offset + n with
  // its blocks reserved, so a full disk fails here (101), never at a store.
  // 1 where the host, the file system or the file gives no window (by
  // default; also for a file that another user may write, who could cut it
  // short under a store): the caller writes instead. On failure the file
  // may have grown; the caller cuts it back.
  virtual DosCode MapWindow(DosHandle /*h*/, std::int64_t /*offset*/,
                            std::size_t /*n*/, FileWindow* window) {
    *window = FileWindow();
    return kDosInvalidFunction;
  }
  // Gives back a window of MapWindow (nothing for an empty one) and empties
  // it.
  virtual void UnmapWindow(FileWindow* window) { *window = FileWindow(); }
  // Copies n bytes of data (zero bytes where data is null) into window at
  // at: 0, or 101 where the file was cut short under the window by another
  // hand, so that the store failed (the bytes before it may be stored).
  // REQUIRES: at + n <= window.size (by default there is no window, and
  // nothing to store into: 1).
  virtual DosCode StoreInWindow(const FileWindow& /*window*/,
                                std::size_t /*at*/, const void* /*data*/,
                                std::size_t /*n*/) {
    return kDosInvalidFunction;
  }
  virtual DosCode Close(DosHandle h) = 0;

  // What the file system of the open folder d tells besides the modes (by
  // default: it keeps them).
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

  // Confines this process, for the rest of its life, to what plan lets
  // it reach: no file or folder outside the plan's rules is opened, made,
  // renamed or removed after it, whatever path leads there. Files and
  // folders already open stay usable. Never fails: the result tells the
  // protection got, and without one the process goes on as before. By
  // default there is none.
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
