#include "setup/find_daytag.h"

#include "host/file_exists.h"

namespace daytag {
namespace {

// Tries dir + name; true with *full_name set when it fits and exists.
// a folder and a name, joined in that order
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool TryIn(DosEnv& env, std::string_view dir, std::string_view name,
           LString<255>* full_name) {
  std::string candidate = EnsureTrailingBackslash(dir);
  candidate.append(name);
  // A name cut to 255 characters could name another file.
  if (candidate.size() > LString<255>::capacity()) return false;
  if (!FileExists(env, candidate)) return false;
  *full_name = candidate;
  return true;
}

}  // namespace

// name, own folder and PATH, in the order of the search
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool FindOnPath(DosEnv& env, std::string_view name, std::string_view own_dir,
                std::string_view path_var, LString<255>* full_name) {
  *full_name = name;
  if (name.empty()) return false;
  if (FileExists(env, name)) return true;
  if (!own_dir.empty() && TryIn(env, own_dir, name, full_name)) return true;
  while (true) {
    std::size_t colon = path_var.find(':');
    std::string_view entry = path_var.substr(0, colon);
    if (!entry.empty() && TryIn(env, entry, name, full_name)) return true;
    if (colon == std::string_view::npos) break;
    path_var.remove_prefix(colon + 1);
  }
  *full_name = name;
  return false;
}

std::string OwnDirectory(ProcessEnv& process) {
  std::string path;
  if (process.ProgramPath(&path)) return {};
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path;
}

}  // namespace daytag
