/*
 * Passes the words after the program name to RunDaytag, whose result becomes the exit code.
 */
#include <string>
#include <vector>

#include "daytag/defaults_instance.h"
#include "daytag/run_driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  daytag::RunSetup setup(daytag::DosEnv::Default(), daytag::Console::Default(),
                         daytag::g_defaults_block);
  return daytag::RunDaytag(words, setup);
}
