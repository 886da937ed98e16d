/*
 * Passes open file and directory handles between owners and closes them through the DosEnv. An
 * open stores its handle on success alone; Close first empties the owner and then calls the host,
 * so a second Close, or the destructor after it, finds nothing to do. Moves use the same exchange
 * to leave their source empty. An open over a held handle would overwrite it without closing it,
 * so callers close first.
 */
#include "host/dos_file.h"

#include <utility>

namespace daytag {

// owned_ stays false, so Close forgets h without calling the host.
DosFile DosFile::Unowned(DosEnv& env, DosHandle h) {
  DosFile file(env);
  file.handle_ = h;
  return file;
}

DosFile DosFile::Owning(DosEnv& env, DosHandle h) {
  DosFile file(env);
  file.handle_ = h;
  file.owned_ = h != kNoHandle;
  return file;
}

DosFile::DosFile(DosFile&& other) noexcept
    : env_(other.env_),
      handle_(std::exchange(other.handle_, kNoHandle)),
      owned_(std::exchange(other.owned_, false)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // Without this test a self-move would close the handle and lose it.
  if (this != &other) {
    // The old handle is closed before env_ changes, since it belongs to the former host.
    Close().IgnoreError();
    env_ = other.env_;
    handle_ = std::exchange(other.handle_, kNoHandle);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

DosCode DosFile::Adopt(DosCode code, DosHandle h) {
  if (code == kDosOk) {
    handle_ = h;
    owned_ = true;
  }
  return code;
}

DosCode DosFile::OpenAt(DosDir d, std::string_view name, const OpenRequest& how,
                        OpenReply* reply) {
  DosHandle h = kNoHandle;
  *reply = OpenReply();
  DosCode code = env_->OpenAt(d, name, how, &h, reply);
  return Adopt(code, h);
}

DosCode DosFile::Open(std::string_view path, OpenMode mode) {
  OpenReply reply;
  return OpenAt(kWorkingDir, path, {OpenKind::kOpen, mode}, &reply);
}

DosCode DosFile::Create(std::string_view path, CreateMode mode) {
  OpenReply reply;
  return OpenAt(kWorkingDir, path,
                {OpenKind::kCreate, OpenMode::kReadWrite, mode}, &reply);
}

DosCode DosFile::Close() {
  DosHandle h = std::exchange(handle_, kNoHandle);
  bool owned = std::exchange(owned_, false);
  if (h == kNoHandle || !owned) return kDosOk;
  return env_->Close(h);
}

DosFolder::DosFolder(DosFolder&& other) noexcept
    : env_(other.env_), dir_(std::exchange(other.dir_, kNoDir)) {}

DosFolder& DosFolder::operator=(DosFolder&& other) noexcept {
  if (this != &other) {
    Close().IgnoreError();
    env_ = other.env_;
    dir_ = std::exchange(other.dir_, kNoDir);
  }
  return *this;
}

DosCode DosFolder::Open(std::string_view dir) {
  DosDir d = kNoDir;
  DosCode code = env_->OpenDir(dir, &d);
  if (code == kDosOk) dir_ = d;
  return code;
}

// Nothing is closed here: dir_ becomes kNoDir, so the destructor leaves the directory open for its
// new holder.
DosDir DosFolder::TakeHandle() { return std::exchange(dir_, kNoDir); }

DosCode DosFolder::Close() {
  DosDir d = std::exchange(dir_, kNoDir);
  return d == kNoDir ? kDosOk : env_->CloseDir(d);
}

}  // namespace daytag
