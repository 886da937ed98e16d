#include "setup/entry_screen.h"

namespace daytag {

int BuildSetupScreen(DefaultsBlock*) { return 0; }

SetupCommand RunSetupScreen() { return AbortCommand; }

}  // namespace daytag
