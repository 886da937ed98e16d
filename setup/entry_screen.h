// tagsetup's entry form over the working copy of the record.
// (Placeholder until the entry screen lands.)
#ifndef DAYTAG_SETUP_ENTRY_SCREEN_H_
#define DAYTAG_SETUP_ENTRY_SCREEN_H_

#include "common/defaults_block.h"

namespace daytag {

enum SetupCommand { AcceptCommand, AbortCommand };

// Builds the form over *working_copy; 0 when the form is complete, else a
// status for "Error initializing entry screen: ".
int BuildSetupScreen(DefaultsBlock* working_copy);

// Draws the form and lets the user edit until F10 or Esc; removes it.
SetupCommand RunSetupScreen();

}  // namespace daytag

#endif  // DAYTAG_SETUP_ENTRY_SCREEN_H_
