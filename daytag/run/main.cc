#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "daytag/run/defaults_instance.h"
#include "daytag/run/run_driver.h"
#include "host/defaults_files.h"

namespace {

// True when the user's locale encodes characters in UTF-8. The locale is
// consulted only for this: everything else runs in the C locale.
bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  daytag::DosEnv* env = daytag::DosEnv::Default();
  daytag::LoadedDefaults defaults = daytag::LoadDefaults(
      *env, daytag::DefaultsFilesOfProcess(), daytag::g_defaults_block);
  daytag::RunSetup setup(env, daytag::Console::Default(), defaults.record);
  setup.utf8_locale = LocaleIsUtf8();
  setup.defaults_origin = daytag::DefaultsOriginLine(defaults);
  setup.defaults_error = defaults.error;
  setup.confine_process = true;
  return daytag::RunDaytag(words, setup);
}
