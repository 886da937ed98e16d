// The terminal's own capabilities, as terminfo describes them.
#ifndef DAYTAG_HOST_POSIX_TERMINFO_H_
#define DAYTAG_HOST_POSIX_TERMINFO_H_

namespace daytag {

// The string capability cap of the terminal set up last (by setupterm or
// curses), or nullptr when it has none or cap names no string capability.
const char* TermString(const char* cap);

}  // namespace daytag

#endif  // DAYTAG_HOST_POSIX_TERMINFO_H_
