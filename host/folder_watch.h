// The changes of one folder as the host reports them (DosEnv::WatchFolder;
// on POSIX, inotify): files
// closed after writing, entries moved or linked in, entries that left, and
// the end of the watch. Waiting blocks in the kernel and wakes for the
// interrupt signals of host/interrupts, so that a pending one is never
// slept through.
#ifndef DAYTAG_HOST_FOLDER_WATCH_H_
#define DAYTAG_HOST_FOLDER_WATCH_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_code.h"

namespace daytag {

struct FolderEvent {
  enum class Kind : std::uint8_t {
    kWritten,     // a file opened for writing was closed
    kOpened,      // an entry was opened (for reading, writing or both)
    kClosed,      // an entry opened without writing was closed
    kMovedIn,     // an entry was renamed into the folder (or within it)
    kCreated,     // an entry was made: a link, a directory, a new file
    kMovedOut,    // an entry was renamed away (or within the folder)
    kDeleted,     // an entry was removed
    kOverflow,    // the kernel's queue overflowed: events were lost
    kFolderGone,  // the folder was deleted, moved away or unmounted
  };
  Kind kind = Kind::kWritten;
  std::string name;  // the entry's name; empty for kOverflow, kFolderGone
  // The same number on the two halves of one rename (kMovedOut, kMovedIn).
  std::uint32_t cookie = 0;
  bool directory = false;  // the entry is a directory
};

class FolderEvents {
 public:
  virtual ~FolderEvents() = default;
  // Appends the events that are ready, in the kernel's order. With
  // timeout_ms < 0 it first waits for one without end, with 0 not at all,
  // else at most that long; a wait ends early, with no events, when an
  // interrupt signal is or becomes pending. 0, or the DOS code of a failed
  // read.
  virtual DosCode Read(int timeout_ms, std::vector<FolderEvent>* events) = 0;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_FOLDER_WATCH_H_
