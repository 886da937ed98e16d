#include <string>
#include <vector>

#include "setup/setup_driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return daytag::TagsetupMain(
      args, *daytag::DosEnv::Default(), *daytag::ProcessEnv::Default(),
      *daytag::Console::Default(), *daytag::Console::StandardOutput());
}
