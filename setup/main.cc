#include <clocale>
#include <string>
#include <vector>

#include "setup/setup_driver.h"

int main(int argc, char** argv) {
  // The form draws through the wide-character curses, which needs the
  // locale of the environment.
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  return daytag::TagsetupMain(args, *daytag::DosEnv::Default(),
                              *daytag::Console::Default());
}
