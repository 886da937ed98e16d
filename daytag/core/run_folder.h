// One of a run's two folders (the source directory, the transfer's target
// directory): opened once and read once, then used through its handle and
// the names the run knows it to hold; and the folder of one of the run's
// own files (the log, the journal), in which that file opens by its name.
#ifndef DAYTAG_DAYTAG_CORE_RUN_FOLDER_H_
#define DAYTAG_DAYTAG_CORE_RUN_FOLDER_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/names/known_names.h"
#include "host/dos_env.h"

namespace daytag {

class RunFolder {
 public:
  RunFolder() = default;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  ~RunFolder() = default;  // the owner calls Close(env) before

  // Opens the folder dir (a path prefix, "" for the current directory) by
  // the host's walk (OpenFolder), without reading its names yet: 0, or the
  // code of the open (5 with *refusal telling why a link was refused).
  DosCode Open(DosEnv& env, std::string_view dir, OpenRefusal* refusal);
  // Makes this the folder dir: opens it unless it is that folder already,
  // and reads its names unless they are read. False when dir cannot be
  // opened; the next call tries again. A folder whose names cannot be read
  // (one that may be written but not read) is used with none known: the
  // disk, asked before each change, has the last word.
  bool Use(DosEnv& env, std::string_view dir);
  // The names are read again at the next Use (events were lost).
  void Reread() { read_ = false; }
  // Makes this the folder dir with a handle and snapshot a search opened
  // and read; the folder owns the handle from now on.
  // REQUIRES: snapshot outlives this folder's use of it.
  void Adopt(DosEnv& env, std::string_view dir, DosDir handle,
             std::span<const DosName> snapshot);

  bool is_open() const { return handle_ != kNoDir; }
  const std::string& dir() const { return dir_; }
  DosDir handle() const { return handle_; }
  KnownNames& known() { return known_; }
  // True when both are open on one directory (by identity, not by text).
  // True when the two folders are known to lie on different devices (a
  // rename between them cannot work).
  bool OtherDeviceThan(const RunFolder& other) const {
    return is_open() && other.is_open() && id_known_ && other.id_known_ &&
           id_.dev != other.id_.dev;
  }
  // True when the folder is open and known to lie on device dev.
  bool OnDevice(std::uint64_t dev) const {
    return is_open() && id_known_ && id_.dev == dev;
  }
  bool SameAs(const RunFolder& other) const {
    return is_open() && other.is_open() && id_known_ && other.id_known_ &&
           id_ == other.id_;
  }

  // FileExists of name in this folder, asked of the disk; what it finds is
  // remembered in known(). REQUIRES: is_open().
  bool FileOnDisk(std::string_view name);

  // Closes the handle through env (the one the run uses now: the one it
  // was opened with may be gone) and forgets the folder.
  void Close(DosEnv& env);

 private:
  DosEnv* env_ = nullptr;
  std::string dir_;
  DosDir handle_ = kNoDir;
  bool read_ = false;  // known_ holds the folder's names
  FileId id_;
  bool id_known_ = false;          // a host may not tell a directory's identity
  std::vector<DosName> snapshot_;  // when read by Use
  KnownNames known_;
};

// The folder of one of the run's own files, opened once before the first
// file: the file is then opened by its name in it, never by its path.
class OwnFolder {
 public:
  OwnFolder() = default;
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  ~OwnFolder() = default;  // the owner calls Close(env) before

  // Opens the folder part of path by the host's walk; the name part is
  // name() from now on. 0, or the code of the open (5 with *refusal telling
  // why a link was refused), which code() keeps.
  DosCode Open(DosEnv& env, std::string_view path, OpenRefusal* refusal);
  // Open was called (whatever it gave).
  bool tried() const { return tried_; }
  bool is_open() const { return handle_ != kNoDir; }
  DosDir handle() const { return handle_; }
  DosCode code() const { return code_; }
  const std::string& name() const { return name_; }
  void Close(DosEnv& env);

 private:
  DosDir handle_ = kNoDir;
  DosCode code_;
  bool tried_ = false;
  std::string name_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_RUN_FOLDER_H_
