// The calls on a name in an open folder, written once for the hosts that
// keep their names by path (the dry run's host, the in-memory double): each
// joins the folder's path and the name (PathOf) and makes the path's call.
#ifndef DAYTAG_HOST_BY_PATH_H_
#define DAYTAG_HOST_BY_PATH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "host/dos_env.h"

namespace daytag {

// Base: DosEnv, or DosEnvWrapper for a host that forwards what it keeps not.
template <typename Base>
class ByPath : public Base {
 public:
  using Base::Base;

  DosCode GetFileInfoAt(DosDir d, std::string_view name, InfoWanted wanted,
                        FileInfo* info) override {
    std::string path;
    if (!PathOf(d, name, &path)) return kDosInvalidHandle;
    return InfoOfPath(path, wanted, info);
  }
  DosCode SetAttrAt(DosDir d, std::string_view name,
                    std::uint8_t attr) override {
    std::string path;
    if (!PathOf(d, name, &path)) return kDosInvalidHandle;
    return SetAttrOfPath(path, attr);
  }
  DosCode DeleteAt(DosDir d, std::string_view name) override {
    std::string path;
    if (!PathOf(d, name, &path)) return kDosInvalidHandle;
    return DeletePath(path);
  }
  DosCode RenameAt(DosDir from_dir, std::string_view from, DosDir to_dir,
                   std::string_view to) override {
    std::string from_path;
    std::string to_path;
    if (!PathOf(from_dir, from, &from_path) || !PathOf(to_dir, to, &to_path)) {
      return kDosInvalidHandle;
    }
    if (from.empty() || to.empty()) return kDosFileNotFound;
    return RenamePath(from_path, to_path);
  }
  DosCode OpenAt(DosDir d, std::string_view name, const OpenRequest& how,
                 DosHandle* handle, OpenReply* reply) override {
    reply->refusal = OpenRefusal::kNone;
    std::string path;
    if (!PathOf(d, name, &path)) return kDosInvalidHandle;
    return OpenPathAs(path, how, handle, reply);
  }

 protected:
  // The path of name in d (kWorkingDir: name is the path); false for an
  // unknown d or a name it cannot hold.
  virtual bool PathOf(DosDir d, std::string_view name,
                      std::string* path) const = 0;
  // The calls above on a path.
  virtual DosCode InfoOfPath(std::string_view path, InfoWanted wanted,
                             FileInfo* info) = 0;
  virtual DosCode SetAttrOfPath(std::string_view path, std::uint8_t attr) = 0;
  virtual DosCode DeletePath(std::string_view path) = 0;
  virtual DosCode RenamePath(std::string_view from, std::string_view to) = 0;
  virtual DosCode OpenPathAs(std::string_view path, const OpenRequest& how,
                             DosHandle* handle, OpenReply* reply) = 0;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_BY_PATH_H_
