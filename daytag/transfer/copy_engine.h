// The copy engine of a transfer and of an undo: a file's data (the
// kernel's copy while it works, else a buffer; holes stay holes), its
// modification time, permission bits and attributes, all set on the open
// destination, which is created only where no file of that name exists.
#ifndef DAYTAG_DAYTAG_TRANSFER_COPY_ENGINE_H_
#define DAYTAG_DAYTAG_TRANSFER_COPY_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos_env.h"
#include "host/dos_file.h"

namespace daytag {

// What a copy came to. Each failure has its error text (CopyErrorText).
enum class CopyOutcome : std::uint8_t {
  kOk,
  kOpenSource,  // the source cannot be examined or opened
  kOpenDest,    // the destination cannot be created (or exists)
  kRead,
  kWrite,          // also a short write, and data that cannot reach the disk
  kGetStamp,       // the source's time cannot be read
  kSetStamp,       // the destination's time cannot be set
  kClose,          // the destination, complete, cannot be closed
  kSourceChanged,  // the source changed while it was copied; copy removed
};

// The copy buffer of a transfer: larger than a DOS sector run so that the
// fallback loop keeps pace with cp; it lives in the caller's frame.
inline constexpr std::size_t kCopyBufferSize = std::size_t{128} * 1024;

// Copies source to destination through buffer (size bytes) or the
// kernel's copy. With sync_to_disk the data, the metadata and the
// destination's directory entry are on disk before the destination is
// closed (an undo relies on it). On kRead to kSetStamp the destination is
// removed again, on kClose it stays. The source's size, modification and
// change time, read from its open handle before the first byte and after
// the last one is written (and synced), must agree, else the copy is
// removed and the outcome is kSourceChanged. *copied (when given) gets
// those facts of the file that was copied.
CopyOutcome CopyFile(DosEnv& env, std::string_view source,
                     std::string_view destination, char* buffer,
                     std::size_t size, bool sync_to_disk,
                     FileInfo* copied = nullptr);

// A copy of an open file, made under a new name in a folder.
struct CopyJob {
  DosHandle source = kNoHandle;  // open for reading
  DosDir folder = kNoDir;        // where the copy is made
  std::string_view name;         // its name there, which no file may bear
  bool sync_to_disk = false;     // its data and metadata on disk at the end
  bool lock = false;  // held locked (Lock) from its creation until closed
};

// CopyFile of the open job.source to job.name in job.folder: one look at
// the source (GetHandleInfo) gives its facts, time and permissions; the
// copy is created new (never over a name), filled, stamped and with
// job.sync_to_disk synced; the directory entry is left to the caller. On
// kOk *copy holds the open copy (its lock, with job.lock, until the caller
// closes it); on any failure the copy is removed and closed.
CopyOutcome CopyOpenFile(DosEnv& env, const CopyJob& job, char* buffer,
                         std::size_t size, DosFile* copy, FileInfo* copied);

// CopyOpenFile, then the copy closed: kClose when the close fails (the
// complete copy stays in place).
CopyOutcome CopyClosedFile(DosEnv& env, const CopyJob& job, char* buffer,
                           std::size_t size, FileInfo* copied);

// True when the facts of a source read after its copy match those read
// before it: identity, size and modification time, and the change time
// unless the file was renamed in between (a rename sets it).
bool SourceUnchanged(const FileInfo& before, const FileInfo& after,
                     bool renamed);

// True when b is a regular file with exactly the bytes of a, and another
// file than a.
bool WholeCopy(DosEnv& env, std::string_view a, std::string_view b);
// WholeCopy of the open files a and b, read from their starts; a is left
// at its start again.
bool SameBytes(DosEnv& env, DosHandle a, DosHandle b);

// The error text of a copy that failed (code is not kOk).
std::string_view CopyErrorText(CopyOutcome code);

// Why SameFile could not tell.
enum class SameFileError {
  kNone,
  kFirstAttr,   // a's attributes cannot be read
  kSecondAttr,  // b's cannot, for a reason other than "file not found"
                // (which gives not the same, kNone)
  kIdentity,    // a file identity cannot be read
};

// What SameFile tells: whether two paths name one file, or why it could
// not tell (then same is false) and the DOS code of the call that failed.
struct SameFileAnswer {
  bool same = false;
  SameFileError error = SameFileError::kNone;
  DosCode code;  // kDosOk without an error
};

// Whether a and b name one file (same attribute word, same device and
// inode).
SameFileAnswer SameFile(DosEnv& env, std::string_view a, std::string_view b);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_COPY_ENGINE_H_
