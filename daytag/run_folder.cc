#include "daytag/run_folder.h"

#include <algorithm>
#include <string>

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
    std::string swapped(n.view());
    bool letter = false;
    for (char& c : swapped) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
        letter = true;
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
        letter = true;
      }
    }
    if (!letter || listed(swapped)) continue;
    std::uint8_t attr = 0;
    return env.GetAttrAt(handle, swapped, &attr) == kDosOk;
  }
  return false;
}

}  // namespace

bool RunFolder::Use(DosEnv& env, std::string_view dir) {
  if (is_open() && env_ == &env && dir_ == dir) return true;
  Release(env);
  DosFolder folder(env);
  if (folder.Open(dir) != kDosOk) return false;
  std::vector<DosName> names;
  if (env.ListNames(folder.get(), &names) != kDosOk) return false;
  snapshot_ = std::move(names);
  Adopt(env, dir, folder.Release(), snapshot_);
  return true;
}

void RunFolder::Adopt(DosEnv& env, std::string_view dir, DosDir handle,
                      std::span<const DosName> snapshot) {
  if (handle_ != handle) Release(env);
  env_ = &env;
  dir_ = dir;
  handle_ = handle;
  id_known_ = env.GetFileIdAt(handle, ".", &id_) == kDosOk;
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

void RunFolder::Release(DosEnv& env) {
  if (handle_ != kNoDir) env.CloseDir(handle_).IgnoreError();
  handle_ = kNoDir;
  dir_.clear();
  id_ = FileId();
  id_known_ = false;
  known_.Reset({});
}

}  // namespace daytag
