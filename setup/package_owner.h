// Which installed Debian package a file belongs to, as dpkg's own database
// says (dpkg -S), so that tagsetup can warn that an upgrade replaces it.
#ifndef DAYTAG_SETUP_PACKAGE_OWNER_H_
#define DAYTAG_SETUP_PACKAGE_OWNER_H_

#include <string>
#include <string_view>

#include "host/process_env.h"

namespace daytag {

// The package (as dpkg names it, e.g. "daytag" or "daytag:amd64") that
// lists exactly the absolute path among its files; "" when none does, the
// path is not absolute, or dpkg is missing or fails. process runs dpkg from
// PATH with the path as one word of its argument vector (no shell). Under
// DPKG_ROOT, which dpkg reads too, a path inside that root is asked about
// as the package lists it.
std::string OwningPackage(ProcessEnv& process, const std::string& path);

// The owner named in dpkg -S output for exactly path: the packages before
// the first ": " of a line whose rest is path, diversion lines skipped; ""
// when no line names path itself (a pattern match of another file).
std::string OwnerInDpkgOutput(std::string_view output, std::string_view path);

}  // namespace daytag

#endif  // DAYTAG_SETUP_PACKAGE_OWNER_H_
