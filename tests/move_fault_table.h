// The failure points of the move fault walk (tests/move_fault_test.cc):
// each call of a move with a log, named by its service, the role of the
// file it is on and its number among those calls, and what a run failed
// there is to leave behind.
#ifndef DAYTAG_TESTS_MOVE_FAULT_TABLE_H_
#define DAYTAG_TESTS_MOVE_FAULT_TABLE_H_

#include <string_view>

#include "tests/fault_env.h"

namespace daytag::testing {

// Which file a call is about.
enum class Role { kSource, kTarget, kLog, kNone };

inline const char* RoleName(Role role) {
  switch (role) {
    case Role::kSource:
      return "source";
    case Role::kTarget:
      return "target";
    case Role::kLog:
      return "log";
    case Role::kNone:
      break;
  }
  return "none";
}

// What a failed run is to leave behind.
enum class Outcome {
  kMoved,         // the failure did no harm: moved and logged
  kSearchFailed,  // find-first failed: nothing done, status 1
  kNextFailed,    // find-next failed: moved and logged, status 1
  kRenameFailed,  // the file keeps its old name, nothing copied
  kCopyRefused,   // renamed, not copied: the same-file test failed
  kOpenSource,    // renamed, not copied: the copy's steps failed ...
  kOpenDest,
  kReadError,
  kWriteError,
  kGetStamp,
  kSetStamp,
  kCloseFailed,    // the copy is complete but its close failed: both stay
  kDeleteStop,     // the source could not go: run-time error stop, both stay
  kSourceUnsure,   // the source could not be told the copied file: it
                   // stays, the copy is removed
  kLogOpenFailed,  // moved; the log could not be opened: one console line
  kLogWriteStop,   // moved; the log write failed: run-time error stop
  kLogCloseStop,   // moved and logged; the log close failed: stop
};

struct Point {
  Op op;
  Role role;
  int nth;  // the nth call of op on a file of that role
  Outcome outcome;
};

// The run with the kernel's copy (in three chunks) and a new log.
inline constexpr Point kKernelCopyNewLog[] = {
    // A move first looks for the private names a killed move left; without
    // that look the run goes on.
    {Op::kOpenDir, Role::kSource, 1, Outcome::kMoved},
    {Op::kListPrivateNames, Role::kSource, 1, Outcome::kMoved},
    {Op::kCloseDir, Role::kSource, 1, Outcome::kMoved},
    {Op::kOpenDir, Role::kSource, 2, Outcome::kSearchFailed},
    {Op::kFindFirst, Role::kSource, 1, Outcome::kSearchFailed},
    {Op::kGetFileId, Role::kSource, 1, Outcome::kMoved},
    // A failed look-up of a name in its other case takes the folder
    // for one that does not fold case.
    {Op::kGetAttr, Role::kSource, 1, Outcome::kMoved},
    // The log does not exist yet, so no entry can be the log.
    {Op::kGetFileId, Role::kLog, 1, Outcome::kMoved},
    // Where the host cannot tell of a writer, the copy's check guards.
    {Op::kOpenForWriting, Role::kSource, 1, Outcome::kMoved},
    // A failed probe for a free name takes the name as free.
    // The folders' handles, snapshots and identities only save calls:
    // without them the file is still moved.
    {Op::kOpenDir, Role::kTarget, 1, Outcome::kMoved},
    {Op::kListNames, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetFileId, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetAttr, Role::kTarget, 1, Outcome::kMoved},
    {Op::kRename, Role::kSource, 1, Outcome::kRenameFailed},
    {Op::kGetAttr, Role::kSource, 2, Outcome::kCopyRefused},
    {Op::kGetAttr, Role::kTarget, 2, Outcome::kCopyRefused},
    // A failed test for a FIFO or device takes it for a regular file,
    // which the copy's own open then checks.
    {Op::kGetAttr, Role::kSource, 3, Outcome::kMoved},
    // Any refused rename into the target hands the move to the copy.
    {Op::kRename, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetAttr, Role::kSource, 4, Outcome::kOpenSource},
    {Op::kGetPermissions, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kOpen, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kGetHandleInfo, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kCreate, Role::kTarget, 1, Outcome::kOpenDest},
    {Op::kFileSize, Role::kSource, 1, Outcome::kReadError},
    // Without the holes the whole file is copied as data.
    {Op::kNextData, Role::kSource, 1, Outcome::kMoved},
    // A failed kernel copy hands the rest to the buffer.
    {Op::kCopyRange, Role::kTarget, 1, Outcome::kMoved},
    {Op::kCopyRange, Role::kTarget, 2, Outcome::kMoved},
    {Op::kCopyRange, Role::kTarget, 3, Outcome::kMoved},
    {Op::kFileSize, Role::kSource, 2, Outcome::kReadError},
    {Op::kGetFileTime, Role::kSource, 1, Outcome::kGetStamp},
    {Op::kSetFileTime, Role::kTarget, 1, Outcome::kSetStamp},
    // A file system that keeps no permissions (FAT) takes the copy all
    // the same.
    {Op::kSetPermissions, Role::kTarget, 1, Outcome::kMoved},
    {Op::kSync, Role::kTarget, 1, Outcome::kWriteError},
    {Op::kSyncEntry, Role::kTarget, 1, Outcome::kWriteError},
    // The source as it is after the copy cannot be told from what it was.
    {Op::kGetHandleInfo, Role::kSource, 2, Outcome::kSourceUnsure},
    {Op::kClose, Role::kTarget, 1, Outcome::kCloseFailed},
    // The source's close is no part of the copy's result.
    {Op::kClose, Role::kSource, 1, Outcome::kMoved},
    // The source goes to a private name, is compared, then deleted.
    {Op::kRename, Role::kSource, 2, Outcome::kDeleteStop},
    {Op::kGetFileInfo, Role::kSource, 1, Outcome::kSourceUnsure},
    {Op::kDelete, Role::kSource, 1, Outcome::kDeleteStop},
    // A failed test for an existing log creates it only where none is.
    {Op::kGetAttr, Role::kLog, 1, Outcome::kMoved},
    {Op::kCreate, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kClose, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kOpen, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kWrite, Role::kLog, 1, Outcome::kLogWriteStop},
    {Op::kClose, Role::kLog, 2, Outcome::kLogCloseStop},
    {Op::kFindNext, Role::kNone, 1, Outcome::kNextFailed},
    // The run closes its folders last: nothing depends on that.
    {Op::kCloseDir, Role::kSource, 2, Outcome::kMoved},
    {Op::kCloseDir, Role::kTarget, 1, Outcome::kMoved},
};

// The run with the buffer (the kernel's copy refused throughout) and a log
// that exists, so that its end is searched for an end-of-file mark.
inline constexpr Point kBufferCopyOldLog[] = {
    // A move first looks for the private names a killed move left; without
    // that look the run goes on.
    {Op::kOpenDir, Role::kSource, 1, Outcome::kMoved},
    {Op::kListPrivateNames, Role::kSource, 1, Outcome::kMoved},
    {Op::kCloseDir, Role::kSource, 1, Outcome::kMoved},
    {Op::kOpenDir, Role::kSource, 2, Outcome::kSearchFailed},
    {Op::kFindFirst, Role::kSource, 1, Outcome::kSearchFailed},
    {Op::kGetFileId, Role::kSource, 1, Outcome::kMoved},
    // A failed look-up of a name in its other case takes the folder
    // for one that does not fold case.
    {Op::kGetAttr, Role::kSource, 1, Outcome::kMoved},
    // Whether the entry is the log: unknown means it is not.
    {Op::kGetFileId, Role::kLog, 1, Outcome::kMoved},
    // Where the host cannot tell of a writer, the copy's check guards.
    {Op::kOpenForWriting, Role::kSource, 1, Outcome::kMoved},
    // The folders' handles, snapshots and identities only save calls:
    // without them the file is still moved.
    {Op::kOpenDir, Role::kTarget, 1, Outcome::kMoved},
    {Op::kListNames, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetFileId, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetAttr, Role::kTarget, 1, Outcome::kMoved},
    {Op::kRename, Role::kSource, 1, Outcome::kRenameFailed},
    {Op::kGetAttr, Role::kSource, 2, Outcome::kCopyRefused},
    {Op::kGetAttr, Role::kTarget, 2, Outcome::kCopyRefused},
    // A failed test for a FIFO or device takes it for a regular file,
    // which the copy's own open then checks.
    {Op::kGetAttr, Role::kSource, 3, Outcome::kMoved},
    {Op::kRename, Role::kTarget, 1, Outcome::kMoved},
    {Op::kGetAttr, Role::kSource, 4, Outcome::kOpenSource},
    {Op::kGetPermissions, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kOpen, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kGetHandleInfo, Role::kSource, 1, Outcome::kOpenSource},
    {Op::kCreate, Role::kTarget, 1, Outcome::kOpenDest},
    {Op::kFileSize, Role::kSource, 1, Outcome::kReadError},
    {Op::kNextData, Role::kSource, 1, Outcome::kMoved},
    {Op::kRead, Role::kSource, 1, Outcome::kReadError},
    {Op::kWrite, Role::kTarget, 1, Outcome::kWriteError},
    {Op::kFileSize, Role::kSource, 2, Outcome::kReadError},
    {Op::kGetFileTime, Role::kSource, 1, Outcome::kGetStamp},
    {Op::kSetFileTime, Role::kTarget, 1, Outcome::kSetStamp},
    {Op::kSetPermissions, Role::kTarget, 1, Outcome::kMoved},
    {Op::kSync, Role::kTarget, 1, Outcome::kWriteError},
    {Op::kSyncEntry, Role::kTarget, 1, Outcome::kWriteError},
    // The source as it is after the copy cannot be told from what it was.
    {Op::kGetHandleInfo, Role::kSource, 2, Outcome::kSourceUnsure},
    {Op::kClose, Role::kTarget, 1, Outcome::kCloseFailed},
    {Op::kClose, Role::kSource, 1, Outcome::kMoved},
    {Op::kRename, Role::kSource, 2, Outcome::kDeleteStop},
    {Op::kGetFileInfo, Role::kSource, 1, Outcome::kSourceUnsure},
    {Op::kDelete, Role::kSource, 1, Outcome::kDeleteStop},
    // Taken as missing, the log is created anew; that fails on the existing
    // one, which is then appended to.
    {Op::kGetAttr, Role::kLog, 1, Outcome::kMoved},
    {Op::kOpen, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kReadAt, Role::kLog, 1, Outcome::kLogOpenFailed},
    {Op::kWrite, Role::kLog, 1, Outcome::kLogWriteStop},
    {Op::kClose, Role::kLog, 1, Outcome::kLogCloseStop},
    {Op::kFindNext, Role::kNone, 1, Outcome::kNextFailed},
    // The run closes its folders last: nothing depends on that.
    {Op::kCloseDir, Role::kSource, 2, Outcome::kMoved},
    {Op::kCloseDir, Role::kTarget, 1, Outcome::kMoved},
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_MOVE_FAULT_TABLE_H_
