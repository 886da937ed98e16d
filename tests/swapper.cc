// The user's side of a race against a run: swaps two names (a folder and a
// symbolic link) with renameat2(RENAME_EXCHANGE) in a loop until it is
// killed. Prints "swapping" once the first exchange went through.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: swapper NAME OTHER\n");
    return 2;
  }
  bool told = false;
  for (;;) {
    if (syscall(SYS_renameat2, AT_FDCWD, argv[1], AT_FDCWD, argv[2],
                RENAME_EXCHANGE) != 0) {
      std::perror("renameat2");
      return 1;
    }
    if (!told) {
      std::puts("swapping");
      std::fflush(stdout);
      told = true;
    }
  }
}
