// The private names of a move, ".NAME.<digits>.daytag" beside the DOS name
// NAME: names no DOS program sees, which a killed move or an undo leaves.
#ifndef DAYTAG_DAYTAG_NAMES_PRIVATE_NAMES_H_
#define DAYTAG_DAYTAG_NAMES_PRIVATE_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/dos_env.h"

namespace daytag {

// True for ".NAME.<digits>.daytag" with a DOS name for NAME.
bool IsPrivateName(std::string_view name);

// The private names of the open folder d, sorted; a failed read of the
// folder leaves them unknown (none), not an error.
DosCode ListPrivateNames(DosEnv& env, DosDir d,
                         std::vector<std::string>* names);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_NAMES_PRIVATE_NAMES_H_
