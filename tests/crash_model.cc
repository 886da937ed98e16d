#include "tests/crash_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace daytag::testing {
namespace {

// Every byte of the file open as fd (a write-only handle too).
std::string Contents(int fd) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int r = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string data;
  if (r < 0) return data;
  char buffer[65536];
  ssize_t n = 0;
  while ((n = read(r, buffer, sizeof buffer)) > 0) {
    data.append(buffer, static_cast<std::size_t>(n));
  }
  close(r);
  return data;
}

std::string Contents(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string data = Contents(fd);
  close(fd);
  return data;
}

// Puts data into the file at path (made writable for the while).
// a path and its new contents, as WriteFile takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void Rewrite(const std::string& path, const std::string& data) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) st.st_mode = 0644;
  chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  }
  chmod(path.c_str(), st.st_mode & 07777);
}

}  // namespace

// The folder that holds the folder dir (which ends in '/').
std::string ParentOf(std::string dir) {
  dir.pop_back();
  return dir.substr(0, dir.rfind('/') + 1);
}

CrashModel::CrashModel(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {
  kept_ = ParentOf(dirs_.front()) + "kept-XXXXXX";
  if (mkdtemp(kept_.data()) == nullptr) kept_.clear();
  if (!kept_.empty()) kept_ += '/';
  for (const std::string& dir : dirs_) {
    names_[dir] = List(dir);
    for (const auto& [name, ino] : names_[dir]) {
      data_[ino] = Contents(dir + name);
      Keep(ino, dir + name);
    }
  }
}

CrashModel::~CrashModel() { DropKept(); }

void CrashModel::Keep(std::uint64_t ino, const std::string& path) const {
  if (kept_.empty()) return;
  const std::string link_path = kept_ + std::to_string(ino);
  if (access(link_path.c_str(), F_OK) != 0) {
    [[maybe_unused]] int kept = link(path.c_str(), link_path.c_str());
  }
}

void CrashModel::DropKept() {
  if (kept_.empty()) return;
  for (const auto& [name, ino] : List(kept_)) unlink((kept_ + name).c_str());
  rmdir(kept_.c_str());
  kept_.clear();
}

CrashModel::Names CrashModel::List(const std::string& dir) {
  Names names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    struct stat st;
    std::string path = dir + e->d_name;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names[e->d_name] = st.st_ino;
    }
  }
  closedir(d);
  return names;
}

void CrashModel::FileSynced(DosHandle h) {
  const int fd = static_cast<int>(h);
  struct stat st;
  if (fstat(fd, &st) == 0) data_[st.st_ino] = Contents(fd);
}

void CrashModel::EntrySynced(std::string_view path) {
  std::string dir(path.substr(0, path.rfind('/') + 1));
  if (names_.count(dir) == 0) return;
  names_[dir] = List(dir);
  // A file whose data never reached the disk comes back empty.
  for (const auto& [name, ino] : names_[dir]) {
    data_.try_emplace(ino);
    Keep(ino, dir + name);
  }
}

void CrashModel::PowerCut() {
  std::string stash = ParentOf(dirs_.front()) + "cut-XXXXXX";
  if (mkdtemp(stash.data()) == nullptr) return;
  stash += '/';
  // Every file aside under its inode; a second name of one is dropped.
  for (const std::string& dir : dirs_) {
    for (const auto& [name, ino] : List(dir)) {
      std::string aside = stash + std::to_string(ino);
      std::string path = dir + name;
      if (access(aside.c_str(), F_OK) == 0 ||
          rename(path.c_str(), aside.c_str()) != 0) {
        unlink(path.c_str());
      }
    }
  }
  for (const std::string& dir : dirs_) {
    for (const auto& [name, ino] : names_[dir]) {
      std::string path = dir + name;
      std::string aside = stash + std::to_string(ino);
      // A file deleted since comes back as the inode it was.
      if (access(aside.c_str(), F_OK) != 0 && !kept_.empty()) {
        aside = kept_ + std::to_string(ino);
      }
      if (access(aside.c_str(), F_OK) == 0) {
        // A name that cannot be linked again is made afresh by Rewrite.
        [[maybe_unused]] int relinked = link(aside.c_str(), path.c_str());
      }
      Rewrite(path, data_[ino]);
    }
  }
  for (const auto& [name, ino] : List(stash)) unlink((stash + name).c_str());
  rmdir(stash.c_str());
  DropKept();
}

}  // namespace daytag::testing
