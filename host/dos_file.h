// Owners of an open file and of an open directory: the handle is closed
// through the DosEnv when its owner goes out of scope, so that no failure
// path leaks it; the paths whose close must be checked call Close() and
// look at its code.
#ifndef DAYTAG_HOST_DOS_FILE_H_
#define DAYTAG_HOST_DOS_FILE_H_

#include <cstdint>
#include <string_view>

#include "host/dos_env.h"

namespace daytag {

class DosFile {
 public:
  // An owner that holds no handle yet.
  explicit DosFile(DosEnv& env) : env_(&env) {}
  // A handle the owner uses but never closes (the standard output).
  static DosFile Unowned(DosEnv& env, DosHandle h);
  // The owner of a handle opened by other means (OpenAt), closed by it.
  static DosFile Owning(DosEnv& env, DosHandle h);
  ~DosFile() { Close().IgnoreError(); }

  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // OpenAt of DosEnv: name in the open folder d (kWorkingDir: a path) as
  // how asks; the handle of a success is owned. The forms below are it.
  // REQUIRES: no handle is held (for these and the forms below).
  DosCode OpenAt(DosDir d, std::string_view name, const OpenRequest& how,
                 OpenReply* reply);
  // Open and Create of DosEnv.
  DosCode Open(std::string_view path, OpenMode mode);
  DosCode Create(std::string_view path, CreateMode mode);
  bool is_open() const { return handle_ != kNoHandle; }
  DosHandle get() const { return handle_; }

  // Closes an owned handle and returns the code of its close; 0 when no
  // handle is held or it is not owned. Afterwards no handle is held.
  DosCode Close();

 private:
  // Takes h as the owned handle when code is 0; returns code.
  DosCode Adopt(DosCode code, DosHandle h);

  DosEnv* env_;
  DosHandle handle_ = kNoHandle;
  bool owned_ = false;
};

// The owner of one open directory (DosEnv::OpenDir).
class DosFolder {
 public:
  explicit DosFolder(DosEnv& env) : env_(&env) {}
  ~DosFolder() { Close().IgnoreError(); }

  DosFolder(DosFolder&& other) noexcept;
  DosFolder& operator=(DosFolder&& other) noexcept;
  DosFolder(const DosFolder&) = delete;
  DosFolder& operator=(const DosFolder&) = delete;

  // OpenDir of DosEnv; the directory of a success is owned.
  // REQUIRES: no directory is held.
  DosCode Open(std::string_view dir);

  bool is_open() const { return dir_ != kNoDir; }
  DosDir get() const { return dir_; }
  // Gives the directory up to a caller that closes it from now on.
  DosDir TakeHandle();

  // Closes the directory and returns the code of its close; 0 when none is
  // held. Afterwards none is held.
  DosCode Close();

 private:
  DosEnv* env_;
  DosDir dir_ = kNoDir;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_DOS_FILE_H_
