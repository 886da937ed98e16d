// The order of a directory's names as a search hands them over: by their
// bytes, each compared as unsigned, a name before every longer name it
// begins (std::string's own order).
#ifndef DAYTAG_HOST_NAME_ORDER_H_
#define DAYTAG_HOST_NAME_ORDER_H_

#include <vector>

#include "host/dos_env.h"

namespace daytag {

// Sorts entries by name. Two entries never share a name (a directory's
// names are distinct), so the order is the only one.
void SortByName(std::vector<DirEntry>* entries);

}  // namespace daytag

#endif  // DAYTAG_HOST_NAME_ORDER_H_
