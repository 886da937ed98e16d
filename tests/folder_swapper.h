// A user's process that swaps a folder of theirs with a symbolic link in a
// loop (renameat2 with RENAME_EXCHANGE), as the owner of the folder's
// parent can, while a run or an undo of root's works in it.
#ifndef DAYTAG_TESTS_FOLDER_SWAPPER_H_
#define DAYTAG_TESTS_FOLDER_SWAPPER_H_

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "tests/watcher.h"

namespace daytag::testing {

class FolderSwapper {
 public:
  FolderSwapper() = default;
  ~FolderSwapper() { Stop(); }
  FolderSwapper(const FolderSwapper&) = delete;
  FolderSwapper& operator=(const FolderSwapper&) = delete;

  // As root: starts a process of user uid, with no capabilities left, that
  // makes the link folder + ".swap" to target (owned by uid) and swaps it
  // with folder until stopped. True once it swapped a first time.
  // REQUIRES: uid may write folder's parent; folder has no '/' at its end.
  // the folder, then the link's target, as symlink takes them backwards
  // NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
  bool Start(const std::string& folder, const std::string& target, uid_t uid) {
    folder_ = folder;
    link_ = folder + ".swap";
    void* shared =
        mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return false;
    swaps_ = new (shared) std::atomic<long>(0);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Dropping root's IDs drops every capability with them.
      if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
          setresuid(uid, uid, uid) != 0 ||
          symlink(target.c_str(), link_.c_str()) != 0) {
        _exit(1);
      }
      for (;;) {
        if (renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(),
                      RENAME_EXCHANGE) == 0) {
          swaps_->fetch_add(1);
        }
      }
    }
    return pid_ > 0 && WaitFor([&] { return swaps_->load() > 0; });
  }

  // Stops the process and puts the folder back under its name; the swaps
  // it made.
  long Stop() {
    if (pid_ <= 0) return 0;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    struct stat st;
    if (lstat(folder_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(),
                RENAME_EXCHANGE);
    }
    unlink(link_.c_str());
    const long swaps = swaps_->load();
    munmap(swaps_, sizeof(std::atomic<long>));
    swaps_ = nullptr;
    return swaps;
  }

 private:
  std::string folder_;
  std::string link_;
  pid_t pid_ = -1;
  std::atomic<long>* swaps_ = nullptr;
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_FOLDER_SWAPPER_H_
