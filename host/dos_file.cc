#include "host/dos_file.h"

#include <utility>

namespace daytag {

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
  if (this != &other) {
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

DosCode DosFile::OpenAppend(std::string_view path, OpenReply* reply) {
  return OpenAt(kWorkingDir, path, {OpenKind::kOwnLog, OpenMode::kAppend},
                reply);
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

DosCode DosFile::OpenJournal(std::string_view path, bool strict,
                             std::int64_t* size, OpenRefusal* refusal) {
  return OpenJournalAt(kWorkingDir, path, strict, size, refusal);
}

DosCode DosFile::OpenJournalAt(DosDir d, std::string_view name, bool strict,
                               std::int64_t* size, OpenRefusal* refusal) {
  OpenReply reply;
  const OpenKind kind = strict ? OpenKind::kUndoJournal : OpenKind::kJournal;
  DosCode code = OpenAt(d, name, {kind, OpenMode::kAppend}, &reply);
  *refusal = reply.refusal;
  if (code == kDosOk) *size = reply.size;
  return code;
}

DosCode DosFile::OpenJournalToPreview(std::string_view path, std::int64_t* size,
                                      OpenRefusal* refusal) {
  OpenReply reply;
  DosCode code = OpenAt(kWorkingDir, path,
                        {OpenKind::kUndoJournal, OpenMode::kRead}, &reply);
  *refusal = reply.refusal;
  if (code == kDosOk) *size = reply.size;
  return code;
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

DosDir DosFolder::TakeHandle() { return std::exchange(dir_, kNoDir); }

DosCode DosFolder::Close() {
  DosDir d = std::exchange(dir_, kNoDir);
  return d == kNoDir ? kDosOk : env_->CloseDir(d);
}

std::string_view RefusalText(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kForeignLink:
      return "it is a symbolic link owned by another user";
    case OpenRefusal::kForeignOwner:
      return "it is owned by neither root nor its folder's owner";
    case OpenRefusal::kNotRegular:
      return "it is no regular file";
    case OpenRefusal::kNotYours:
      return "it is owned by another user";
    case OpenRefusal::kOthersMayWrite:
      return "other users may write it or its folder";
    case OpenRefusal::kNone:
      break;
  }
  return {};
}

}  // namespace daytag
