#include "daytag/run_folder.h"

namespace daytag {

bool RunFolder::Use(DosEnv& env, std::string_view dir) {
  if (is_open() && env_ == &env && dir_ == dir) return true;
  Release(env);
  DosDir handle = kNoDir;
  if (env.OpenDir(dir, &handle) != kDosOk) return false;
  std::vector<DosName> names;
  if (env.ListNames(handle, &names) != kDosOk) {
    env.CloseDir(handle);
    return false;
  }
  snapshot_ = std::move(names);
  Adopt(env, dir, handle, snapshot_);
  return true;
}

void RunFolder::Adopt(DosEnv& env, std::string_view dir, DosDir handle,
                      std::span<const DosName> snapshot) {
  if (handle_ != handle) Release(env);
  env_ = &env;
  dir_ = dir;
  handle_ = handle;
  id_known_ = env.GetHandleId(handle, &id_) == kDosOk;
  known_.Reset(snapshot);
}

bool RunFolder::FileOnDisk(std::string_view name) {
  std::uint8_t attr = 0;
  if (env_->GetAttrAt(handle_, name, &attr) != kDosOk) {
    known_.Remove(name);
    return false;
  }
  const bool file = (attr & (kAttrDirectory | kAttrVolume)) == 0;
  known_.Add(name, file ? NameKind::kFile : NameKind::kDirectory);
  return file;
}

void RunFolder::Release(DosEnv& env) {
  if (handle_ != kNoDir) env.CloseDir(handle_);
  handle_ = kNoDir;
  dir_.clear();
  id_ = FileId();
  id_known_ = false;
  known_.Reset({});
}

}  // namespace daytag
