#include "daytag/core/run_folder.h"

#include <algorithm>
#include <string>

#include "common/dos_names.h"
#include "common/file_spec.h"
#include "host/dos_file.h"

namespace daytag {
namespace {

// Whether the directory folds case (FAT, ext4 with casefold): the first
// name it holds with a letter is looked up with the case of its letters
// swapped. Found under the other case, and not listed so, it is the same
// name. One look-up per folder and run. A folder without such a name is
// taken as one that does not fold: the disk, asked before each rename,
// still has the last word on a clash.
bool FoldsCase(DosEnv& env, DosDir handle, std::span<const DosName> snapshot) {
  auto listed = [&](std::string_view name) {
    auto it = std::lower_bound(
        snapshot.begin(), snapshot.end(), name,
        [](const DosName& a, std::string_view b) { return a.view() < b; });
    return it != snapshot.end() && it->view() == name;
  };
  for (const DosName& n : snapshot) {
    std::string swapped;
    if (!SwappedCase(n.view(), &swapped) || listed(swapped)) continue;
    std::uint8_t attr = 0;
    return env.GetAttrAt(handle, swapped, &attr) == kDosOk;
  }
  return false;
}

}  // namespace

DosCode RunFolder::Open(DosEnv& env, std::string_view dir,
                        OpenRefusal* refusal) {
  Close(env);
  DosDir handle = kNoDir;
  if (DosCode code = env.OpenFolder(kWorkingDir, dir, &handle, refusal)) {
    return code;
  }
  env_ = &env;
  dir_ = dir;
  handle_ = handle;
  id_known_ = env.GetFileIdAt(handle, ".", &id_) == kDosOk;
  return kDosOk;
}

bool RunFolder::Use(DosEnv& env, std::string_view dir) {
  if (!is_open() || env_ != &env || dir_ != dir) {
    OpenRefusal refusal = OpenRefusal::kNone;
    if (Open(env, dir, &refusal) != kDosOk) return false;
  }
  if (read_) return true;
  std::vector<DosName> names;
  if (env.ListNames(handle_, &names) != kDosOk) names.clear();
  snapshot_ = std::move(names);
  Adopt(env, dir, handle_, snapshot_);
  return true;
}

void RunFolder::Adopt(DosEnv& env, std::string_view dir, DosDir handle,
                      std::span<const DosName> snapshot) {
  if (handle_ != handle) {
    Close(env);
    env_ = &env;
    dir_ = dir;
    handle_ = handle;
    id_known_ = env.GetFileIdAt(handle, ".", &id_) == kDosOk;
  }
  read_ = true;
  known_.Reset(snapshot, FoldsCase(env, handle, snapshot));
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

void RunFolder::Close(DosEnv& env) {
  if (handle_ != kNoDir) env.CloseDir(handle_).IgnoreError();
  handle_ = kNoDir;
  read_ = false;
  dir_.clear();
  id_ = FileId();
  id_known_ = false;
  known_.Reset({});
}

DosCode OwnFolder::Open(DosEnv& env, std::string_view path,
                        OpenRefusal* refusal) {
  Close(env);
  tried_ = true;
  // A path that ends in '/' names a folder as the file: its last component
  // (with the '/') is the name, which no open takes as a file.
  std::string_view trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  FileSpecParts parts = SplitFileSpec(trimmed);
  name_ = path.substr(parts.dir.size());
  code_ = env.OpenFolder(kWorkingDir, parts.dir, &handle_, refusal);
  if (code_ != kDosOk) handle_ = kNoDir;
  return code_;
}

void OwnFolder::Close(DosEnv& env) {
  if (handle_ != kNoDir) env.CloseDir(handle_).IgnoreError();
  handle_ = kNoDir;
  tried_ = false;
  code_ = kDosOk;
  name_.clear();
}

}  // namespace daytag
