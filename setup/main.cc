#include <cstdio>

// Placeholder until the setup driver lands.
int main() {
  std::fputs("tagsetup is not built yet\n", stderr);
  return 1;
}
