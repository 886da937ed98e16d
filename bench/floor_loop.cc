// The floor for bench/rename_bench.sh: the system calls a daytag run needs
// and nothing else, plus the generator of the benchmark's files.
//
//   floor_loop make DIR N PER_DATE   N files, PER_DATE of them sharing each
//                                    date-coded name (1: every name unique)
//   floor_loop rename DIR [LOG]      date-codes every *.QWK of DIR (format
//                                    1), numbering names in use as daytag
//                                    does; with LOG one entry per file
//   floor_loop copy SOURCE DEST      copy_file_range, times, mode
//   floor_loop big PATH MIB          a file of MIB mebibytes
//
// The rename loop opens DIR once and works relative to it: one directory
// read, then per file one fstatat for the stamp, one fstatat that the new
// name is free and one renameat2 with RENAME_NOREPLACE. The names the
// directory read saw, plus those the loop made, tell which number is the
// first free one. A log entry is open for appending, fstat, a read of the
// last 128 bytes (the end-of-file mark), one write and close.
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
#include <unordered_set>
#include <vector>

namespace {

constexpr char kMonths[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr int kPrefixes = 36 * 36 * 36;

char Base36(int v) {
  return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

// File i belongs to group i / per_date; a group has one three-character
// prefix and one day, so all its files get the same date-coded name.
int Make(const std::string& dir, long n, long per_date) {
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd < 0 || per_date < 1) return 1;
  for (long i = 0; i < n; ++i) {
    long group = i / per_date;
    int p = static_cast<int>(group % kPrefixes);
    char name[32];
    std::snprintf(name, sizeof name, "%c%c%c%05ld.QWK", Base36(p / 1296),
                  Base36(p / 36 % 36), Base36(p % 36), i % 100000);
    int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, "packet", 6) != 6 || close(fd) != 0) {
      std::perror(name);
      return 1;
    }
    struct tm tm = {};
    tm.tm_year = 92;
    tm.tm_mon = 0;
    tm.tm_mday = 1 + static_cast<int>(group / kPrefixes);
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(dfd, name, times, 0);
  }
  return close(dfd);
}

// The first form of name that the loop does not know to be taken: the
// name itself, then its last 1, 2 or 3 characters replaced by 1 to 999.
bool FirstFree(const std::unordered_set<std::string>& known,
               const std::string& name, std::string* free) {
  for (int n = 0; n <= 999; ++n) {
    std::string candidate = name;
    if (n > 0) {
      std::string digits = std::to_string(n);
      candidate.replace(candidate.size() - digits.size(), digits.size(),
                        digits);
    }
    if (known.count(candidate) == 0) {
      *free = candidate;
      return true;
    }
  }
  return false;
}

int AppendEntry(const char* log, const std::string& from,
                const std::string& to) {
  int fd = open(log, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  struct stat st;
  char tail[128];
  if (fstat(fd, &st) != 0) return 1;
  off_t start = st.st_size > 128 ? st.st_size - 128 : 0;
  if (pread(fd, tail, sizeof tail, start) < 0) return 1;
  std::string entry(57, '=');
  entry += "\r\nOriginal file     : " + from;
  entry += "\r\nNew file name     : " + to;
  entry += "\r\nTransaction occured Wed Dec 23 2026\r\n";
  entry += "No errors during transaction\r\n";
  if (write(fd, entry.data(), entry.size()) !=
      static_cast<ssize_t>(entry.size())) {
    return 1;
  }
  return close(fd);
}

int Rename(const std::string& dir, const char* log) {
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 1;
  DIR* d = fdopendir(dup(dfd));
  if (d == nullptr) return 1;
  std::vector<std::string> names;
  std::unordered_set<std::string> known;
  while (struct dirent* e = readdir(d)) {
    std::size_t len = std::strlen(e->d_name);
    known.emplace(e->d_name);
    if (len > 4 && std::strcmp(e->d_name + len - 4, ".QWK") == 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(d);
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dfd, name.c_str(), &st, 0) != 0) continue;
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    char coded[16];
    std::snprintf(coded, sizeof coded, "%.3s%s%02d%s", name.c_str(),
                  kMonths[tm.tm_mon], tm.tm_mday,
                  name.c_str() + name.find('.'));
    std::string to;
    if (!FirstFree(known, coded, &to)) continue;
    if (fstatat(dfd, to.c_str(), &st, 0) == 0) continue;  // taken
    if (syscall(SYS_renameat2, dfd, name.c_str(), dfd, to.c_str(),
                1u /* RENAME_NOREPLACE */) != 0) {
      std::perror(name.c_str());
      continue;
    }
    known.erase(name);
    known.insert(to);
    if (log != nullptr) {
      std::string path = dir;
      path += '/';
      path += name;
      if (AppendEntry(log, path, coded) != 0) {
        std::perror(log);
        return 1;
      }
    }
  }
  return close(dfd);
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
  if (futimens(out, times) != 0 || fchmod(out, st.st_mode & 07777) != 0 ||
      close(out) != 0) {
    return 1;
  }
  return close(in);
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
  if (mode == "make" && argc == 5) {
    return Make(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  }
  if (mode == "rename" && (argc == 3 || argc == 4)) {
    return Rename(argv[2], argc == 4 ? argv[3] : nullptr);
  }
  if (mode == "copy" && argc == 4) return Copy(argv[2], argv[3]);
  if (mode == "big" && argc == 4) return Big(argv[2], std::atol(argv[3]));
  std::fprintf(stderr,
               "usage: %s make DIR N PER_DATE | rename DIR [LOG] | "
               "copy SOURCE DEST | big PATH MIB\n",
               argv[0]);
  return 2;
}
