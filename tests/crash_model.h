// The disk as a power cut leaves it, for the fault double: what was synced
// survives, nothing else (the model of LevelDB's fault-injection
// environment). A file's data survives as of its last sync; a directory's
// names (and which file each stands for) as of the last sync of an entry in
// it. Tracking starts with the state of the directories as it is.
#ifndef DAYTAG_TESTS_CRASH_MODEL_H_
#define DAYTAG_TESTS_CRASH_MODEL_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_env.h"

namespace daytag::testing {

class CrashModel {
 public:
  // Tracks the regular files in dirs (each ending in '/'), which lie on one
  // file system with the directory that holds the first of them.
  explicit CrashModel(std::vector<std::string> dirs);
  ~CrashModel();
  CrashModel(const CrashModel&) = delete;
  CrashModel& operator=(const CrashModel&) = delete;

  // The data of the open file h of the POSIX host (a descriptor) reached
  // the disk.
  void FileSynced(DosHandle h);
  // The names of the directory holding path reached the disk.
  void EntrySynced(std::string_view path);
  // The power cut: every tracked directory gets back the names it had on
  // disk, each with the data its file had on disk, and with the inode it
  // had (as a journal's replay brings back a file deleted after the last
  // sync of its folder). Afterwards nothing more is tracked.
  void PowerCut();

 private:
  using Names = std::map<std::string, std::uint64_t>;  // name -> inode
  static Names List(const std::string& dir);
  // Keeps a link to the file at path (inode ino), so that the inode stays
  // while a name on disk stands for it.
  void Keep(std::uint64_t ino, const std::string& path) const;
  void DropKept();

  std::vector<std::string> dirs_;
  std::map<std::string, Names> names_;         // per directory, on disk
  std::map<std::uint64_t, std::string> data_;  // per inode, on disk
  std::string kept_;  // a folder beside the first one: a link per inode
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_CRASH_MODEL_H_
