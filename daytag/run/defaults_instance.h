#ifndef DAYTAG_DAYTAG_RUN_DEFAULTS_INSTANCE_H_
#define DAYTAG_DAYTAG_RUN_DEFAULTS_INSTANCE_H_

#include "common/defaults_block.h"

namespace daytag {

// The record as this executable carries it: initialised, writable data, so
// that the file holds its 243 bytes verbatim and tagsetup can patch them.
extern DefaultsBlock g_defaults_block;

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_DEFAULTS_INSTANCE_H_
