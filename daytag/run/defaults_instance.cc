#include "daytag/run/defaults_instance.h"

namespace daytag {

// Never const: the settings must be read from the bytes in the file, not
// folded into the code.
constinit DefaultsBlock g_defaults_block = ShippedDefaults();

}  // namespace daytag
