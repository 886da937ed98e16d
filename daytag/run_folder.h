// One of a run's two folders (the source directory, the transfer's target
// directory): opened once and read once, then used through its handle and
// the names the run knows it to hold.
#ifndef DAYTAG_DAYTAG_RUN_FOLDER_H_
#define DAYTAG_DAYTAG_RUN_FOLDER_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/known_names.h"
#include "host/dos_env.h"

namespace daytag {

class RunFolder {
 public:
  RunFolder() = default;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  ~RunFolder() = default;  // the owner calls Release(env) before

  // Makes this the folder dir (a path prefix, "" for the current
  // directory): opens it and reads its names, unless it is that folder
  // already. False when dir cannot be opened or read; the next call tries
  // again.
  bool Use(DosEnv& env, std::string_view dir);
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
  bool SameAs(const RunFolder& other) const {
    return is_open() && other.is_open() && id_known_ && other.id_known_ &&
           id_ == other.id_;
  }

  // FileExists of name in this folder, asked of the disk; what it finds is
  // remembered in known(). REQUIRES: is_open().
  bool FileOnDisk(std::string_view name);

  // Closes the handle through env (the one the run uses now: the one it
  // was opened with may be gone) and forgets the folder.
  void Release(DosEnv& env);

 private:
  DosEnv* env_ = nullptr;
  std::string dir_;
  DosDir handle_ = kNoDir;
  FileId id_;
  bool id_known_ = false;          // a host may not tell a directory's identity
  std::vector<DosName> snapshot_;  // when read by Use
  KnownNames known_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_FOLDER_H_
