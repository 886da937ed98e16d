// The POSIX host's check for writers of a file: a read lease on the file
// itself where one can be taken, and the list of the files other processes
// hold open for writing (read from /proc) only where a lease cannot decide
// or where a long run of files makes the list the cheaper answer.
#ifndef DAYTAG_HOST_POSIX_WRITER_LIST_H_
#define DAYTAG_HOST_POSIX_WRITER_LIST_H_

#include <dirent.h>

#include <cstddef>
#include <string>
#include <vector>

#include "host/dos_env.h"

namespace daytag::posix_host {

// What a read lease on a file tells of its writers.
enum class Lease {
  kGranted,     // no writer (the lease was given back at once)
  kRefused,     // a writer holds the file open
  kCannotTell,  // no lease for this owner, or none on this file system
};

// Asks path for a read lease and gives it back at once (three calls). The
// first ask makes this process ignore SIGIO, the signal of a broken lease.
Lease AskLease(const std::string& path);

// The regular files that other processes hold open for writing, as
// /proc/PID/fd shows them (a link there carries its descriptor's mode in
// its owner bits). Read in steps, so that its cost can be spread over the
// files a run checks, or at once. This process is left out.
class WriterList {
 public:
  WriterList() = default;
  WriterList(const WriterList&) = delete;
  WriterList& operator=(const WriterList&) = delete;
  ~WriterList() { Reset(); }

  // Reads on for about budget system calls. True once the list is
  // complete.
  bool Advance(std::size_t budget);
  // Reads the rest of the list.
  void Complete() { Advance(static_cast<std::size_t>(-1)); }
  // Forgets what was read: the next Advance starts again.
  void Reset();
  bool complete() const { return complete_; }
  // Whether every process's descriptors could be read (false for a user
  // other than root: other users' processes are closed to it, and without
  // /proc).
  bool sees_all() const { return sees_all_; }
  // Whether id was open for writing when its process was read.
  // REQUIRES: complete().
  bool Holds(const FileId& id) const;
  // When the list was completed (CLOCK_MONOTONIC_COARSE, seconds).
  double completed_at() const { return completed_at_; }

 private:
  // Opens the next process's folder of descriptors and reads its names:
  // false when no process is left.
  bool NextProcess(std::size_t* calls);
  // Looks at the descriptor name of the open process: the calls made.
  std::size_t LookAt(const std::string& name);
  // Closes what a read in steps keeps open.
  void CloseFolders();
  void Finish();

  DIR* proc_ = nullptr;
  bool started_ = false;
  bool complete_ = false;
  bool sees_all_ = true;
  double completed_at_ = 0;
  std::string self_;                // this process's pid
  int fds_ = -1;                    // the open process's /proc/PID/fd
  std::vector<std::string> names_;  // its descriptors
  std::size_t next_ = 0;            // the next of names_ to look at
  std::vector<FileId> ids_;         // sorted once complete
};

// The host's answer to "is this file open for writing elsewhere", per file:
// the lease first; the list where the lease cannot tell, or (for a caller
// content with the list) once the leases have cost what the list does.
class WriterCheck {
 public:
  // Writers of the regular file path (identity id). With trust_list the
  // caller accepts an answer from the list read earlier in the run.
  Writers Check(const std::string& path, const FileId& id, bool trust_list);

  // Before this process loses sight of other processes: reads the list
  // now where leases will not decide (one of folders, open descriptors,
  // lies on a file system without leases), or where the folder files
  // (AT_FDCWD the current one, -1 none) holds so many entries that the
  // list costs less than their leases (it is read within what they would
  // cost, else dropped).
  void BeforeConfinement(const std::vector<int>& folders, int files);
  // From now on no list can be read; one read before still answers.
  void Confined() { confined_ = true; }

 private:
  // The list, complete; with fresh, read no longer than a second ago.
  const WriterList& ReadList(bool fresh);
  // Reads on in the list for calls more calls of leases.
  void AdvanceList(std::size_t calls);
  // What the list costs at the least on this machine, in calls.
  std::size_t LeastListCost();

  WriterList list_;
  bool confined_ = false;
  std::size_t leased_ = 0;           // calls of leases so far
  std::size_t least_list_cost_ = 0;  // 0: not known yet
};

}  // namespace daytag::posix_host

#endif  // DAYTAG_HOST_POSIX_WRITER_LIST_H_
