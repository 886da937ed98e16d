// The baseline for bench/rename_bench.sh: the system calls a rename-only
// run or a copy needs, without anything else, plus the generator of the
// benchmark's files.
//
//   rename_plain_loop make DIR N          N files stamped on distinct days
//   rename_plain_loop rename DIR          read DIR, stat, free-name check,
//                                         rename, for every *.QWK
//   rename_plain_loop copy SOURCE DEST    copy_file_range, times, mode
//   rename_plain_loop big PATH MIB        a file of MIB mebibytes
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kMonths[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr int kPrefixes = 36 * 36 * 36;

char Base36(int v) { return v < 10 ? '0' + v : 'A' + (v - 10); }

// File i: a distinct three-character prefix, stamped at noon on a day
// that makes its date-coded name unique (format 1: prefix, month, day).
int Make(const std::string& dir, long n) {
  for (long i = 0; i < n; ++i) {
    int p = static_cast<int>(i % kPrefixes);
    char name[32];
    std::snprintf(name, sizeof name, "%c%c%c%05ld.QWK", Base36(p / 1296),
                  Base36(p / 36 % 36), Base36(p % 36), i % 100000);
    std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, "packet", 6) != 6 || close(fd) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    struct tm tm = {};
    tm.tm_year = 92;
    tm.tm_mon = 0;
    tm.tm_mday = 1 + static_cast<int>(i / kPrefixes);
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  return 0;
}

int Rename(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 1;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) {
    std::size_t len = std::strlen(e->d_name);
    if (len > 4 && std::strcmp(e->d_name + len - 4, ".QWK") == 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(d);
  for (const std::string& name : names) {
    std::string from = dir + "/" + name;
    struct stat st;
    if (stat(from.c_str(), &st) != 0) continue;
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    char to_name[16];
    std::snprintf(to_name, sizeof to_name, "%.3s%s%02d.QWK", name.c_str(),
                  kMonths[tm.tm_mon], tm.tm_mday);
    std::string to = dir + "/" + to_name;
    if (stat(to.c_str(), &st) == 0) continue;  // taken
    if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                1u /* RENAME_NOREPLACE */) != 0) {
      std::perror(from.c_str());
    }
  }
  return 0;
}

int Copy(const char* source, const char* dest) {
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  struct stat st;
  if (fstat(in, &st) != 0) return 1;
  int out = open(dest, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return 1;
  off_t left = st.st_size;
  while (left > 0) {
    ssize_t r = copy_file_range(in, nullptr, out, nullptr,
                                static_cast<std::size_t>(left), 0);
    if (r <= 0) return 1;
    left -= r;
  }
  struct timespec times[2] = {st.st_mtim, st.st_mtim};
  if (futimens(out, times) != 0 || close(out) != 0) return 1;
  close(in);
  return chmod(dest, st.st_mode & 07777) == 0 ? 0 : 1;
}

int Big(const char* path, long mib) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  std::vector<unsigned char> block(1 << 20);
  unsigned x = 12345;
  for (long m = 0; m < mib; ++m) {
    for (unsigned char& b : block) {
      x = x * 1103515245u + 12345u;
      b = static_cast<unsigned char>(x >> 16);
    }
    if (write(fd, block.data(), block.size()) !=
        static_cast<ssize_t>(block.size())) {
      return 1;
    }
  }
  return close(fd) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) return Make(argv[2], std::atol(argv[3]));
  if (mode == "rename" && argc == 3) return Rename(argv[2]);
  if (mode == "copy" && argc == 4) return Copy(argv[2], argv[3]);
  if (mode == "big" && argc == 4) return Big(argv[2], std::atol(argv[3]));
  std::fprintf(stderr,
               "usage: %s make DIR N | rename DIR | copy SOURCE DEST | "
               "big PATH MIB\n",
               argv[0]);
  return 2;
}
