// The DOS services daytag and tagsetup use, on a POSIX host: directory
// search, attributes, stamps, rename, delete, files and the system date.
// Every call returns a DOS error code (0 on success); results go out through
// parameters. Default() is the POSIX implementation; tests derive from
// DosEnvWrapper to fail or change single services.
#ifndef DAYTAG_HOST_DOS_ENV_H_
#define DAYTAG_HOST_DOS_ENV_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/lstring.h"
#include "host/dos_names.h"

namespace daytag {

// DOS attribute bits.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAny = 0x3F;

// DOS error codes.
inline constexpr std::uint16_t kDosOk = 0;
inline constexpr std::uint16_t kDosFileNotFound = 2;
inline constexpr std::uint16_t kDosPathNotFound = 3;
inline constexpr std::uint16_t kDosTooManyOpenFiles = 4;
inline constexpr std::uint16_t kDosAccessDenied = 5;
inline constexpr std::uint16_t kDosInvalidHandle = 6;
inline constexpr std::uint16_t kDosNotSameDevice = 17;
inline constexpr std::uint16_t kDosNoMoreFiles = 18;
inline constexpr std::uint16_t kDosGeneralFailure = 31;
// The run-time error of a short write (the disk is full).
inline constexpr std::uint16_t kDosDiskWriteError = 101;

// What the path given to a failed call names: a file, or a directory that
// the call needed (a directory being searched or synced).
enum class PathKind { kFile, kDirectory };

// The one mapping of errno to a DOS code: no such file 2, no such directory
// or a non-directory in the path 3, too many open files 4, access denied,
// read-only, busy, exists, is a directory 5, bad handle 6, other device 17,
// anything else 31. ENOENT needs the path: for a kFile path it is 3 when
// the directory part is missing (or not a directory), else 2 (also without
// a path); for a kDirectory path it is always 3.
std::uint16_t DosErrorFromErrno(int err, std::string_view path = {},
                                PathKind kind = PathKind::kFile);

// True when the last failed system call of this thread was cut short by a
// signal and may simply be repeated (for callers outside the host, which
// never read errno themselves).
bool LastCallInterrupted();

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
  FileId Id;  // device and inode; both 0 when the host does not tell
};

// A directory opened for the calls of a run on the names it holds.
using DosDir = int;
inline constexpr DosDir kNoDir = -1;

// State of a running search: built by FindFirst, advanced by FindNext.
struct DirSearch {
  std::string dir;              // directory part of the pattern, or ""
  DosDir handle = kNoDir;       // the directory of FindFirstIn (borrowed)
  std::vector<DosName> names;   // every DOS name it held, sorted: the snapshot
  std::array<char, 11> form{};  // the name pattern
  std::size_t next = 0;         // index of the next name to look at
  std::uint8_t mask = 0;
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
};

using DosHandle = int;
inline constexpr DosHandle kStdOutHandle = 1;

// The packed DOS stamp of a time in seconds since the epoch, in local
// time; 0 outside the years 1980 to 2107.
std::uint32_t LocalStamp(std::int64_t sec);

// A directory entry that is neither a directory nor a regular file (a FIFO,
// socket or device): its attribute word has neither 10h nor 20h.
inline bool IsSpecialFile(std::uint8_t attr) {
  return (attr & (kAttrDirectory | kAttrArchive)) == 0;
}

enum class OpenMode {
  kRead,       // read only; a regular file only (anything else gives 5,
               // and the open never blocks, not even on a FIFO)
  kReadWrite,  // read and write, positioned at 0
  kAppend,     // read and write; every write goes to the end of the file
};

// Why OpenAppend refused the run's own log or journal (error 5): the
// path's last component is a symbolic link of another user than the one
// running and root, or, for root, the file belongs to another user than
// root and than the folder's owner, in a folder others may write (a hard
// link may have put it there); or it is no regular file (a FIFO, socket,
// device or directory). OpenJournal also refuses a journal that is not the
// running user's, and one that others may write, or whose folder others
// may write.
enum class OpenRefusal {
  kNone,
  kForeignLink,
  kForeignOwner,
  kNotRegular,
  kNotYours,
  kOthersMayWrite,
};

// The reason of a refusal as the console line names it; "" for kNone.
std::string_view RefusalText(OpenRefusal refusal);

// A change that CheckChange looks at without making it.
enum class ChangeCheck {
  kEntry,   // a name created, renamed or deleted at path: write and search
            // permission on its folder, and a sticky folder's owner rule
  kWrite,   // the file at path opened for writing
  kAppend,  // OpenAppend of path, its refusals included
};

enum class CreateMode {
  kTruncate,  // create, or truncate an existing file (DOS create)
  kNew,       // create only where no file of that name exists
};

class DosEnv {
 public:
  virtual ~DosEnv() = default;

  // The POSIX implementation; lives for the whole program.
  static DosEnv* Default();

  // Find-first: matches pattern (directory part plus a DOS wildcard name)
  // against the names DOS could hold, sorted; fills *found with the first.
  // Returns 0, 18 (no match, empty pattern), 3 (no such directory) or 5.
  virtual std::uint16_t FindFirst(std::string_view pattern,
                                  std::uint8_t attr_mask, DirSearch* search,
                                  SearchRec* found) = 0;
  // Find-next: the next entry of *search, or 18 when it is exhausted.
  virtual std::uint16_t FindNext(DirSearch* search, SearchRec* found) = 0;

  // Opens a directory once, for the calls on the names it holds: each name
  // is then looked up in it, never through the directory's path again. ""
  // is the current directory. 3 when dir does not exist or is no directory.
  virtual std::uint16_t OpenDir(std::string_view dir, DosDir* d) = 0;
  virtual std::uint16_t CloseDir(DosDir d) = 0;
  // FindFirst over the names of d (name_pattern has no directory part).
  // REQUIRES: d stays open while the search runs.
  virtual std::uint16_t FindFirstIn(DosDir d, std::string_view name_pattern,
                                    std::uint8_t attr_mask, DirSearch* search,
                                    SearchRec* found) = 0;
  // Every DOS name d holds, sorted: the folder's snapshot.
  virtual std::uint16_t ListNames(DosDir d, std::vector<DosName>* names) = 0;
  // GetAttr, GetFileId and Delete of a name in d. A missing name is 2.
  virtual std::uint16_t GetAttrAt(DosDir d, std::string_view name,
                                  std::uint8_t* attr) = 0;
  virtual std::uint16_t GetFileIdAt(DosDir d, std::string_view name,
                                    FileId* id) = 0;
  virtual std::uint16_t DeleteAt(DosDir d, std::string_view name) = 0;
  // Rename between two open directories; never replaces an existing name
  // (5); 17 when the two lie on different file systems.
  virtual std::uint16_t RenameAt(DosDir from_dir, std::string_view from,
                                 DosDir to_dir, std::string_view to) = 0;
  // Identity of the open file h.
  virtual std::uint16_t GetHandleId(DosHandle h, FileId* id) = 0;

  // Attribute word of path (directory 10h, read-only 01h, archive 20h).
  virtual std::uint16_t GetAttr(std::string_view path, std::uint8_t* attr) = 0;
  // Read-only bit set: clears every write bit; clear: sets the owner's.
  virtual std::uint16_t SetAttr(std::string_view path, std::uint8_t attr) = 0;
  virtual std::uint16_t GetFileId(std::string_view path, FileId* id) = 0;
  // Size, modification time, identity and attributes of path; never opens.
  virtual std::uint16_t GetFileInfo(std::string_view path, FileInfo* info) = 0;
  // The same facts of the open file h.
  virtual std::uint16_t GetHandleInfo(DosHandle h, FileInfo* info) = 0;
  // *writing true when some process holds the regular file path (identity
  // id) open for writing. The processes the host can look at are listed
  // once, at the first call; a file on that list, and with ask_file every
  // file, is also asked itself (a read lease, released at once), which
  // sees writers that opened since and clears those that have closed.
  // False where the host cannot tell (another owner, no leases).
  virtual std::uint16_t OpenForWriting(std::string_view path, const FileId& id,
                                       bool ask_file, bool* writing) = 0;
  // The names in d that no DOS program sees and that follow the form of a
  // move's private name, ".NAME.<digits>.daytag", sorted.
  virtual std::uint16_t ListPrivateNames(DosDir d,
                                         std::vector<std::string>* names) = 0;
  // Permission bits of path (rwx for owner, group, others, and the sticky
  // bit), for copying them onto a copy with SetPermissions.
  virtual std::uint16_t GetPermissions(std::string_view path,
                                       std::uint16_t* bits) = 0;
  // Gives the open file h the permission bits of a copy's source, with the
  // read-only bit of attr then applied as SetAttr applies it. 0 also where
  // the file system holds no permissions and refuses them (FAT).
  virtual std::uint16_t SetPermissions(DosHandle h, std::uint16_t bits,
                                       std::uint8_t attr) = 0;

  // Never replaces an existing name (error 5).
  virtual std::uint16_t Rename(std::string_view from, std::string_view to) = 0;
  // Refuses read-only files and directories with 5, even for root.
  virtual std::uint16_t Delete(std::string_view path) = 0;

  // Opening for writing refuses read-only files (5) even for root; a
  // directory never opens as a file (5).
  virtual std::uint16_t Open(std::string_view path, OpenMode mode,
                             DosHandle* handle) = 0;
  virtual std::uint16_t Create(std::string_view path, CreateMode mode,
                               DosHandle* handle) = 0;
  // Open with OpenMode::kAppend of the run's own log or journal, which
  // also tells the file's size, from the same look at the file that
  // refuses a read-only file or a directory. No other user steers it: a
  // symbolic link as the last component is followed only when the user or
  // root owns it (each link of a chain), and root appends to a file of
  // another user in a folder others may write only when that user owns
  // the folder; a refusal is 5 with *refusal telling why (else kNone).
  virtual std::uint16_t OpenAppend(std::string_view path, DosHandle* handle,
                                   std::int64_t* size,
                                   OpenRefusal* refusal) = 0;
  // OpenAppend of a journal, which never waits and keeps only a regular
  // file; with strict (an undo's journal) only the user's own that no one
  // else may write, in a folder of the user or root that no one else may
  // write (ssh's StrictModes). By default: OpenAppend.
  virtual std::uint16_t OpenJournal(std::string_view path, bool strict,
                                    DosHandle* handle, std::int64_t* size,
                                    OpenRefusal* refusal) {
    (void)strict;
    return OpenAppend(path, handle, size, refusal);
  }
  // GetFileInfo of the entry path itself (lstat): of a symbolic link its
  // own facts, with the text it points to in *target ("" for no link; by
  // default there are none). MakeLink makes one, never over a name (5).
  virtual std::uint16_t GetEntry(std::string_view path, FileInfo* info,
                                 std::string* target) {
    target->clear();
    return GetFileInfo(path, info);
  }
  virtual std::uint16_t MakeLink(std::string_view /*target*/,
                                 std::string_view /*path*/) {
    return kDosAccessDenied;
  }
  // Waits for the exclusive lock of the open file h, which holds until h is
  // closed (the journal: one run or undo at a time); 0 at once by default.
  virtual std::uint16_t Lock(DosHandle /*h*/) { return kDosOk; }
  // Short reads and writes are no error: the count tells.
  virtual std::uint16_t Read(DosHandle h, void* buf, std::size_t n,
                             std::size_t* got) = 0;
  virtual std::uint16_t Write(DosHandle h, const void* buf, std::size_t n,
                              std::size_t* written) = 0;
  // Reads at an absolute offset without moving the position.
  virtual std::uint16_t ReadAt(DosHandle h, std::int64_t offset, void* buf,
                               std::size_t n, std::size_t* got) = 0;
  virtual std::uint16_t Seek(DosHandle h, std::int64_t offset) = 0;
  virtual std::uint16_t FileSize(DosHandle h, std::int64_t* size) = 0;
  virtual std::uint16_t Truncate(DosHandle h, std::int64_t size) = 0;
  virtual std::uint16_t GetStamp(DosHandle h, std::uint32_t* stamp) = 0;
  // Sets access and modification time.
  virtual std::uint16_t SetStamp(DosHandle h, std::uint32_t stamp) = 0;
  // Exact modification time of h.
  virtual std::uint16_t GetFileTime(DosHandle h, FileTime* t) = 0;
  // Sets access and modification time of h to t.
  virtual std::uint16_t SetFileTime(DosHandle h, FileTime t) = 0;
  // In-kernel copy of up to n bytes from the position of from to the
  // position of to, advancing both; *copied tells how many. A code other
  // than 0 means nothing was copied by this call and the caller moves the
  // data itself (through Read and Write, which tell what went wrong).
  virtual std::uint16_t CopyRange(DosHandle from, DosHandle to, std::size_t n,
                                  std::size_t* copied) = 0;
  // The first byte of data in h at or after offset, and where the hole
  // after it starts (or the end of the file); *data is -1 when only a hole
  // follows. A file system that keeps no holes reports all of it as data.
  // The position of h does not move.
  virtual std::uint16_t NextData(DosHandle h, std::int64_t offset,
                                 std::int64_t* data, std::int64_t* end) = 0;
  // Data and metadata of h on disk.
  virtual std::uint16_t Sync(DosHandle h) = 0;
  // The directory entry of path on disk (syncs the directory holding it).
  virtual std::uint16_t SyncEntry(std::string_view path) = 0;
  virtual std::uint16_t Close(DosHandle h) = 0;

  // Whether the change would be allowed, without making it: 0, or the DOS
  // code it would fail with (for kAppend, *refusal as OpenAppend sets it;
  // else kNone). A dry run's host asks it of the disk, so that it meets
  // what the run will meet. A host that keeps no permissions allows every
  // change.
  virtual std::uint16_t CheckChange(std::string_view path, ChangeCheck what,
                                    OpenRefusal* refusal) {
    (void)path;
    (void)what;
    *refusal = OpenRefusal::kNone;
    return 0;
  }

  // The system date in local time.
  virtual void GetDate(int* year, int* month, int* day) = 0;
  // The system time of day in local time.
  virtual void GetTime(int* hour, int* minute, int* second) = 0;
  // The absolute path of the current directory.
  virtual std::uint16_t GetCurrentDir(std::string* dir) = 0;
};

// Forwards every call to another DosEnv; tests override what they need.
class DosEnvWrapper : public DosEnv {
 public:
  explicit DosEnvWrapper(DosEnv* target) : target_(target) {}
  DosEnv* target() const { return target_; }

  std::uint16_t FindFirst(std::string_view p, std::uint8_t m, DirSearch* s,
                          SearchRec* f) override {
    return target_->FindFirst(p, m, s, f);
  }
  std::uint16_t FindNext(DirSearch* s, SearchRec* f) override {
    return target_->FindNext(s, f);
  }
  std::uint16_t OpenDir(std::string_view p, DosDir* d) override {
    return target_->OpenDir(p, d);
  }
  std::uint16_t CloseDir(DosDir d) override { return target_->CloseDir(d); }
  std::uint16_t FindFirstIn(DosDir d, std::string_view p, std::uint8_t m,
                            DirSearch* s, SearchRec* f) override {
    return target_->FindFirstIn(d, p, m, s, f);
  }
  std::uint16_t ListNames(DosDir d, std::vector<DosName>* n) override {
    return target_->ListNames(d, n);
  }
  std::uint16_t GetAttrAt(DosDir d, std::string_view n,
                          std::uint8_t* a) override {
    return target_->GetAttrAt(d, n, a);
  }
  std::uint16_t GetFileIdAt(DosDir d, std::string_view n, FileId* id) override {
    return target_->GetFileIdAt(d, n, id);
  }
  std::uint16_t DeleteAt(DosDir d, std::string_view n) override {
    return target_->DeleteAt(d, n);
  }
  std::uint16_t RenameAt(DosDir fd, std::string_view f, DosDir td,
                         std::string_view t) override {
    return target_->RenameAt(fd, f, td, t);
  }
  std::uint16_t GetHandleId(DosHandle h, FileId* id) override {
    return target_->GetHandleId(h, id);
  }
  std::uint16_t NextData(DosHandle h, std::int64_t o, std::int64_t* d,
                         std::int64_t* e) override {
    return target_->NextData(h, o, d, e);
  }
  std::uint16_t GetAttr(std::string_view p, std::uint8_t* a) override {
    return target_->GetAttr(p, a);
  }
  std::uint16_t SetAttr(std::string_view p, std::uint8_t a) override {
    return target_->SetAttr(p, a);
  }
  std::uint16_t GetFileId(std::string_view p, FileId* id) override {
    return target_->GetFileId(p, id);
  }
  std::uint16_t GetFileInfo(std::string_view p, FileInfo* i) override {
    return target_->GetFileInfo(p, i);
  }
  std::uint16_t GetHandleInfo(DosHandle h, FileInfo* i) override {
    return target_->GetHandleInfo(h, i);
  }
  std::uint16_t OpenForWriting(std::string_view p, const FileId& id, bool a,
                               bool* w) override {
    return target_->OpenForWriting(p, id, a, w);
  }
  std::uint16_t ListPrivateNames(DosDir d,
                                 std::vector<std::string>* n) override {
    return target_->ListPrivateNames(d, n);
  }
  std::uint16_t GetPermissions(std::string_view p, std::uint16_t* b) override {
    return target_->GetPermissions(p, b);
  }
  std::uint16_t SetPermissions(DosHandle h, std::uint16_t b,
                               std::uint8_t a) override {
    return target_->SetPermissions(h, b, a);
  }
  std::uint16_t Rename(std::string_view f, std::string_view t) override {
    return target_->Rename(f, t);
  }
  std::uint16_t Delete(std::string_view p) override {
    return target_->Delete(p);
  }
  std::uint16_t Open(std::string_view p, OpenMode m, DosHandle* h) override {
    return target_->Open(p, m, h);
  }
  std::uint16_t Create(std::string_view p, CreateMode m,
                       DosHandle* h) override {
    return target_->Create(p, m, h);
  }
  std::uint16_t OpenAppend(std::string_view p, DosHandle* h, std::int64_t* s,
                           OpenRefusal* r) override {
    return target_->OpenAppend(p, h, s, r);
  }
  std::uint16_t OpenJournal(std::string_view p, bool strict, DosHandle* h,
                            std::int64_t* s, OpenRefusal* r) override {
    return target_->OpenJournal(p, strict, h, s, r);
  }
  std::uint16_t Lock(DosHandle h) override { return target_->Lock(h); }
  std::uint16_t GetEntry(std::string_view p, FileInfo* i,
                         std::string* t) override {
    return target_->GetEntry(p, i, t);
  }
  std::uint16_t MakeLink(std::string_view t, std::string_view p) override {
    return target_->MakeLink(t, p);
  }
  std::uint16_t Read(DosHandle h, void* b, std::size_t n,
                     std::size_t* got) override {
    return target_->Read(h, b, n, got);
  }
  std::uint16_t Write(DosHandle h, const void* b, std::size_t n,
                      std::size_t* w) override {
    return target_->Write(h, b, n, w);
  }
  std::uint16_t ReadAt(DosHandle h, std::int64_t o, void* b, std::size_t n,
                       std::size_t* got) override {
    return target_->ReadAt(h, o, b, n, got);
  }
  std::uint16_t Seek(DosHandle h, std::int64_t o) override {
    return target_->Seek(h, o);
  }
  std::uint16_t FileSize(DosHandle h, std::int64_t* s) override {
    return target_->FileSize(h, s);
  }
  std::uint16_t Truncate(DosHandle h, std::int64_t s) override {
    return target_->Truncate(h, s);
  }
  std::uint16_t GetStamp(DosHandle h, std::uint32_t* s) override {
    return target_->GetStamp(h, s);
  }
  std::uint16_t SetStamp(DosHandle h, std::uint32_t s) override {
    return target_->SetStamp(h, s);
  }
  std::uint16_t GetFileTime(DosHandle h, FileTime* t) override {
    return target_->GetFileTime(h, t);
  }
  std::uint16_t SetFileTime(DosHandle h, FileTime t) override {
    return target_->SetFileTime(h, t);
  }
  std::uint16_t CopyRange(DosHandle f, DosHandle t, std::size_t n,
                          std::size_t* c) override {
    return target_->CopyRange(f, t, n, c);
  }
  std::uint16_t Sync(DosHandle h) override { return target_->Sync(h); }
  std::uint16_t SyncEntry(std::string_view p) override {
    return target_->SyncEntry(p);
  }
  std::uint16_t Close(DosHandle h) override { return target_->Close(h); }
  std::uint16_t CheckChange(std::string_view p, ChangeCheck w,
                            OpenRefusal* r) override {
    return target_->CheckChange(p, w, r);
  }
  void GetDate(int* y, int* m, int* d) override { target_->GetDate(y, m, d); }
  void GetTime(int* h, int* m, int* s) override { target_->GetTime(h, m, s); }
  std::uint16_t GetCurrentDir(std::string* d) override {
    return target_->GetCurrentDir(d);
  }

 private:
  DosEnv* target_;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_DOS_ENV_H_
