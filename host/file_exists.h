#ifndef DAYTAG_HOST_FILE_EXISTS_H_
#define DAYTAG_HOST_FILE_EXISTS_H_

#include <string_view>

#include "host/dos_env.h"

namespace daytag {

// True when path's attributes can be read and it is no directory (nor a
// volume label). An empty path does not exist.
bool FileExists(DosEnv& env, std::string_view path);
// The same of name in the open folder d.
bool FileExistsAt(DosEnv& env, DosDir d, std::string_view name);

}  // namespace daytag

#endif  // DAYTAG_HOST_FILE_EXISTS_H_
