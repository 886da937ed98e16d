// What daytag shows instead of a run: the banner, the help screen (the DOS
// one and --help's), --version and the settings report of /S.
#ifndef DAYTAG_DAYTAG_RUN_SCREENS_H_
#define DAYTAG_DAYTAG_RUN_SCREENS_H_

#include "common/settings.h"
#include "host/console.h"

namespace daytag {

void ShowBanner(Console& console, const Settings& settings);
// Clears the screen and writes the help box; its drawing characters in
// ASCII when the locale has no UTF-8 (utf8 false).
void ShowHelpScreen(Console& console, bool utf8);
void ShowSettings(Console& console, const Settings& settings);
// --help: the help box (as ShowHelpScreen draws it, without the clear),
// then the long options' lines.
void ShowLongHelp(Console& out, bool utf8);
// --version, as GNU programs give it: the name, the package and the
// version, then the licence.
void ShowVersion(Console& out, const Settings& settings);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_SCREENS_H_
