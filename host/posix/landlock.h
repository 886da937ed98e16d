// Landlock, the Linux sandbox an unprivileged process puts itself into:
// the rights each Reach stands for in each version of its ABI, and the
// confinement of the calling process to folders and files it holds open.
// The POSIX host's Confine is built on it.
#ifndef DAYTAG_HOST_POSIX_LANDLOCK_H_
#define DAYTAG_HOST_POSIX_LANDLOCK_H_

#include <cstdint>
#include <vector>

#include "host/dos_env.h"

namespace daytag::landlock {

// The Landlock ABI the kernel offers; 0 where it has none or it is off.
int KernelAbi();

// The file system rights a ruleset of abi handles: every one that abi
// knows, so that each is denied unless a rule grants it.
std::uint64_t HandledRights(int abi);

// The rights reach grants beneath a folder (file false) or on one file
// (file true: only the rights that apply to a file), limited to those abi
// knows.
std::uint64_t GrantedRights(Reach reach, bool file, int abi);

// One rule: an open descriptor of a folder or of a file, and its reach.
struct Rule {
  int fd = -1;
  bool file = false;
  Reach reach = Reach::kRead;
};

// Confines the calling process to rules with the best ABI the kernel
// offers: PR_SET_NO_NEW_PRIVS first, then one ruleset. The process must
// have a single thread (a ruleset binds the thread that sets it and the
// children it makes from then on). Never fails: the result tells what was
// got.
Confinement ConfineTo(const std::vector<Rule>& rules);
// ConfineTo as a kernel that offers only abi (at most KernelAbi()) gives
// it: the rights of later versions left out, as an older kernel needs.
Confinement ConfineTo(const std::vector<Rule>& rules, int abi);

}  // namespace daytag::landlock

#endif  // DAYTAG_HOST_POSIX_LANDLOCK_H_
