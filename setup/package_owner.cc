#include "setup/package_owner.h"

#include <vector>

namespace daytag {
namespace {

// dpkg -S lists a file in a line or two; more is not its answer to us.
constexpr std::size_t kMaxOutput = 1 << 16;

}  // namespace

// dpkg's output and the path asked about; a swap finds no owner in every test
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
std::string OwnerInDpkgOutput(std::string_view output, std::string_view path) {
  while (!output.empty()) {
    std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size()
                                                       : end + 1);
    if (line.starts_with("diversion by ")) continue;
    std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) continue;
    if (line.substr(colon + 2) == path)
      return std::string(line.substr(0, colon));
  }
  return {};
}

std::string OwningPackage(ProcessEnv& process, const std::string& path) {
  if (!path.starts_with('/')) return {};
  // Under DPKG_ROOT (an installation into another root, as dpkg --root
  // makes one) dpkg's database lists the path inside that root.
  std::string listed = path;
  const std::string root = process.GetVariable("DPKG_ROOT").value_or("");
  if (std::string_view r = root; !r.empty()) {
    if (r.ends_with('/')) r.remove_suffix(1);
    if (path.size() > r.size() && path.starts_with(r) &&
        path[r.size()] == '/') {
      listed = path.substr(r.size());
    }
  }
  std::string output;
  ProgramEnd end;
  if (process.RunProgram({"dpkg", "-S", "--", listed}, kMaxOutput, &output,
                         &end) ||
      !end.exited || end.status != 0) {
    return {};
  }
  return OwnerInDpkgOutput(output, listed);
}

}  // namespace daytag
