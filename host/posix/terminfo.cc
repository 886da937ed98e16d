#include "host/posix/terminfo.h"

#include <curses.h>
#include <term.h>

namespace daytag {

const char* TermString(const char* cap) {
  const char* value = tigetstr(const_cast<char*>(cap));
  // tigetstr's (char*)-1 marks a name that is no string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): that is its documented value.
  if (value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

}  // namespace daytag
