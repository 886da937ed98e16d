// The values the DOS services of host/dos_env.h take and give: attributes,
// identities, search records, a file's facts, the requests of an open and
// of a change, and a confinement's plan.
#ifndef DAYTAG_HOST_DOS_TYPES_H_
#define DAYTAG_HOST_DOS_TYPES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_names.h"
#include "common/lstring.h"
#include "host/dos_code.h"

namespace daytag {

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
  int abi = 0;  // the sandbox's version the kernel offers; 0 for none
  // kRefused: the kernel's own number for why the call failed, a value
  // only shown in the text that reports the refusal
  int system_error = 0;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_DOS_TYPES_H_
