// Where tagsetup looks for daytag: the name itself, the folder of
// tagsetup's own program, then PATH.
#ifndef DAYTAG_SETUP_FIND_DAYTAG_H_
#define DAYTAG_SETUP_FIND_DAYTAG_H_

#include <string>
#include <string_view>

#include "common/lstring.h"
#include "host/dos_env.h"
#include "host/process_env.h"

namespace daytag {

// The file name of the utility whose record tagsetup edits.
inline constexpr std::string_view kUtilityName = "daytag";

// Finds name: the name itself (relative to the current directory), then
// own_dir + name, then entry + name for each non-empty entry of path_var
// split at ':' from left to right, the first that exists (FileExists)
// wins; own_dir and each entry get a '/' appended where they lack one. An
// empty own_dir is skipped, an empty name never found, and a candidate of
// more than 255 characters is not tried. True with *full_name naming the
// file; false with *full_name = name.
bool FindOnPath(DosEnv& env, std::string_view name, std::string_view own_dir,
                std::string_view path_var, LString<255>* full_name);

// The folder holding the running program (ProcessEnv::ProgramPath), ending
// in '/'; "" when it cannot be known.
std::string OwnDirectory(ProcessEnv& process);

}  // namespace daytag

#endif  // DAYTAG_SETUP_FIND_DAYTAG_H_
