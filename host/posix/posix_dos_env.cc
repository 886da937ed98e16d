// DosEnv on POSIX: searches, names and paths (posix_files.cc: open
// files). With posix_files.cc the only file that knows errno, stat and
// file descriptors.
#include "host/posix/posix_dos_env.h"

#include <sys/statfs.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host/name_order.h"
#include "host/posix/landlock.h"

namespace daytag::posix_host {

DosCode PosixDosEnv::FindFirstIn(DosDir d, std::string_view name_pattern,
                                 std::uint8_t attr_mask, DirSearch* search,
                                 SearchRec* found) {
  SearchState& s = State(search);
  s = SearchState();
  s.mask = attr_mask;
  if (DosCode code = Search(d, name_pattern, &s)) return code;
  s.handle = d;
  return FindNext(search, found);
}

DosCode PosixDosEnv::FindNext(DirSearch* search, SearchRec* found) {
  SearchState& s = State(search);
  while (s.next < s.names.size()) {
    const DosName& entry = s.names[s.next++];
    if (!MatchesPattern(entry.view(), s.form)) continue;
    struct stat st;
    // A symbolic link that leads nowhere is found as itself (no regular
    // file: it is renamed, never copied); a name gone since find-first is
    // passed over.
    if (s.handle != kNoDir) {
      std::string name(entry.view());
      if (fstatat(Fd(s.handle), name.c_str(), &st, 0) != 0 &&
          fstatat(Fd(s.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
    } else {
      std::string path = s.dir;
      path += entry.view();
      if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) {
        continue;
      }
    }
    std::uint8_t attr = AttrOf(st);
    if ((attr & kAttrDirectory) && !(s.mask & kAttrDirectory)) {
      continue;
    }
    found->Attr = attr;
    found->Time = LocalStamp(st.st_mtime);
    found->Size = SearchSize(st.st_size);
    found->Name = entry.view();
    found->id = {static_cast<std::uint64_t>(st.st_dev),
                 static_cast<std::uint64_t>(st.st_ino)};
    return kDosOk;
  }
  return kDosNoMoreFiles;
}

DosCode PosixDosEnv::OpenFolder(DosDir at, std::string_view path, DosDir* d,
                                OpenRefusal* refusal) {
  int fd = -1;
  if (DosCode code = WalkFolder(Fd(at), path, &fd, refusal)) return code;
  *d = DosDir{fd};
  return kDosOk;
}

namespace {

// The file system type of every FUSE mount, in-kernel or on a block
// device (fuseblk).
constexpr long kFuseMagic = 0x65735546;

// The super options of the mount whose device is dev, from mountinfo
// ("36 35 98:0 / /mnt rw - fuse.fusefat /dev/loop0 rw,user_id=0,...");
// "" when it is not listed.
std::string SuperOptions(dev_t dev) {
  std::ifstream info("/proc/self/mountinfo");
  const std::string wanted =
      std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::string line;
  while (std::getline(info, line)) {
    std::istringstream fields(line);
    std::string id, parent, device;
    fields >> id >> parent >> device;
    if (device != wanted) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) return "";
    std::istringstream rest(line.substr(dash + 3));
    std::string type, source, options;
    rest >> type >> source >> options;
    return "," + options + ",";
  }
  return "";
}

}  // namespace

DosCode PosixDosEnv::GetMountFacts(DosDir d, MountFacts* facts) {
  *facts = MountFacts();
  struct statfs fs;
  struct stat st;
  if (fstatfs(Fd(d), &fs) != 0 || fstat(Fd(d), &st) != 0) return Fail();
  if (fs.f_type != kFuseMagic) return kDosOk;
  const std::string options = SuperOptions(st.st_dev);
  facts->modes_kept =
      options.find(",default_permissions,") != std::string::npos;
  facts->open_to_others = options.find(",allow_other,") != std::string::npos;
  return kDosOk;
}

DosCode PosixDosEnv::ListEntries(DosDir d, NameSet which,
                                 std::vector<DirEntry>* entries) {
  entries->clear();
  // A second handle of its own: a directory stream moves its offset.
  int fd = openat(Fd(d), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, {}, PathKind::kDirectory);
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    int err = errno;
    close(fd);
    return DosErrorFromErrno(err);
  }
  errno = 0;
  while (struct dirent* e = readdir(stream)) {
    std::string_view name(e->d_name);
    if (IsDosName(name) == (which == NameSet::kDos)) {
      entries->push_back({std::string(name), which == NameSet::kDos
                                                 ? KindOf(*e)
                                                 : NameKind::kOther});
    }
  }
  int err = errno;
  closedir(stream);
  // A failed read of the other names leaves them unknown, not an error.
  if (err != 0 && which == NameSet::kDos) {
    return DosErrorFromErrno(err, {}, PathKind::kDirectory);
  }
  SortByName(entries);
  return kDosOk;
}

DosCode PosixDosEnv::DeleteAt(DosDir d, std::string_view name) {
  std::string n = Path(name);
  struct stat st;
  if (n.empty()) return kDosFileNotFound;
  if (fstatat(Fd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailAt(d, name);
  }
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return kDosAccessDenied;
  if (unlinkat(Fd(d), n.c_str(), 0) != 0) return FailAt(d, name);
  return kDosOk;
}

DosCode PosixDosEnv::RenameAt(DosDir from_dir, std::string_view from,
                              DosDir to_dir, std::string_view to) {
  std::string f = Path(from), t = Path(to);
  if (f.empty() || t.empty()) return kDosFileNotFound;
  int err = NoReplaceRename(Fd(from_dir), f, Fd(to_dir), t);
  if (err == 0) return kDosOk;
  if (from_dir != kWorkingDir || to_dir != kWorkingDir) {
    return DosErrorFromErrno(err);
  }
  // A missing new directory is "path not found" for the new name.
  struct stat st;
  bool from_exists = lstat(f.c_str(), &st) == 0;
  return DosErrorFromErrno(err, err == ENOENT && from_exists ? to : from);
}

DosCode PosixDosEnv::SetAttrAt(DosDir d, std::string_view name,
                               std::uint8_t attr) {
  std::string n = Path(name);
  struct stat st;
  if (n.empty()) return kDosFileNotFound;
  if (fstatat(Fd(d), n.c_str(), &st, 0) != 0) return FailAt(d, name);
  if (fchmodat(Fd(d), n.c_str(), ModeWithAttr(st.st_mode & 07777, attr), 0) !=
      0) {
    return FailAt(d, name);
  }
  return kDosOk;
}

DosCode PosixDosEnv::GetFileInfoAt(DosDir d, std::string_view name,
                                   InfoWanted wanted, FileInfo* info) {
  std::string n = Path(name);
  if (n.empty()) return kDosFileNotFound;
  if (wanted != InfoWanted::kAll) {
    struct stat st;
    if (fstatat(Fd(d), n.c_str(), &st, 0) != 0) return FailAt(d, name);
    FillInfo(st, info);
    return kDosOk;
  }
  if (StatxAt(Fd(d), n.c_str(), 0, false, info) != 0) return FailAt(d, name);
  return kDosOk;
}

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
}  // namespace

Confinement PosixDosEnv::Confine(const ConfinePlan& plan) {
  // The current directory opened only to name it to the kernel.
  int cwd = -1;
  std::vector<landlock::Rule> rules;
  for (const ReachRule& r : plan.rules) {
    const bool file = r.folder == kNoDir;
    if (!file && r.folder == kWorkingDir && cwd < 0) {
      cwd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    const int fd = file                      ? Fd(r.file)
                   : r.folder == kWorkingDir ? cwd
                                             : Fd(r.folder);
    rules.push_back({fd, file, r.reach});
  }
  // A confined process may no longer look at the open files of processes
  // outside its sandbox (/proc/PID/fd asks what ptrace asks): the writer
  // check reads now what it will need of them. Its leases open the files
  // themselves, inside.
  if (plan.asks_writers) {
    std::vector<int> folders;
    for (const landlock::Rule& r : rules) {
      if (!r.file) folders.push_back(r.fd);
    }
    writers_.BeforeConfinement(
        folders, plan.writers_in == kNoDir ? -1 : Fd(plan.writers_in));
  }
  // A sanitizer's leak check lists the process's threads in /proc at exit.
  const int proc =
      kSanitized ? open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  if (proc >= 0) rules.push_back({proc, false, Reach::kRead});
  const Confinement got = landlock::ConfineTo(rules);
  if (proc >= 0) close(proc);
  if (cwd >= 0) close(cwd);
  if (got.protection == Protection::kConfined) writers_.Confined();
  return got;
}

DosCode PosixDosEnv::OpenAt(DosDir d, std::string_view name,
                            const OpenRequest& how, DosHandle* handle,
                            OpenReply* reply) {
  struct stat st;
  reply->refusal = OpenRefusal::kNone;
  switch (how.kind) {
    case OpenKind::kOpen:
      switch (how.guard) {
        case OpenGuard::kNone:
          return OpenChecked(d, name, how.mode, handle, &st, reply);
        case OpenGuard::kOwner:
          return OpenGuardedAt(d, name, GuardedKind::kLog, handle, reply);
        case OpenGuard::kRegular:
          return OpenGuardedAt(d, name,
                               how.mode == OpenMode::kRead
                                   ? GuardedKind::kRegularToRead
                                   : GuardedKind::kRegular,
                               handle, reply);
      }
      break;
    case OpenKind::kCreate:
      return CreateFile(d, name, how.create, handle, reply);
  }
  return kDosGeneralFailure;
}

DosCode PosixDosEnv::OpenGuardedAt(DosDir d, std::string_view name,
                                   GuardedKind kind, DosHandle* handle,
                                   OpenReply* reply) {
  int fd = -1;
  struct stat st;
  if (DosCode code =
          OpenGuarded(Fd(d), name, &fd, &st, &reply->refusal, kind)) {
    return code;
  }
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) {
    close(fd);
    return kDosAccessDenied;
  }
  *handle = HandleOf(fd);
  reply->size = st.st_size;
  reply->id = {static_cast<std::uint64_t>(st.st_dev),
               static_cast<std::uint64_t>(st.st_ino)};
  return kDosOk;
}

DosCode PosixDosEnv::CreateFile(DosDir d, std::string_view name,
                                CreateMode mode, DosHandle* handle,
                                OpenReply* reply) {
  std::string p = Path(name);
  if (p.empty()) return kDosFileNotFound;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  int fd = -1;
  if (mode == CreateMode::kNew) {
    fd = openat(Fd(d), p.c_str(), flags | O_EXCL | O_NOFOLLOW, 0666);
  } else {
    struct stat st;
    if (fstatat(Fd(d), p.c_str(), &st, 0) == 0 &&
        (S_ISDIR(st.st_mode) || IsReadOnly(st))) {
      return kDosAccessDenied;
    }
    fd = OpenNameAt(Fd(d), p, flags | O_TRUNC, 0666, &reply->refusal);
  }
  if (fd < 0) return FailAt(d, name);
  *handle = HandleOf(fd);
  return kDosOk;
}

DosCode PosixDosEnv::SyncEntry(std::string_view path) {
  std::string_view part = SplitFileSpec(path).dir;
  std::string dir(part.empty() ? std::string_view(".") : part);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, dir, PathKind::kDirectory);
  int r = fsync(fd);
  int err = errno;
  close(fd);
  if (r != 0 && err != EINVAL) return DosErrorFromErrno(err);
  return kDosOk;
}

bool PosixDosEnv::RenameKeepsId(DosDir d) {
  const RenameForms& forms = HostRenameForms();
  if (forms.AllNoReplace()) return true;
  struct stat st;
  if (d == kWorkingDir || fstat(Fd(d), &st) != 0) return false;
  return forms.FormFor({st.st_dev, st.st_ino}) != RenameForm::kLink;
}

DosCode PosixDosEnv::SyncFolder(DosDir d) {
  int r = fsync(Fd(d));
  int err = errno;
  // A folder that may be searched but not read is open for its names only.
  if (r != 0 && err == EBADF) {
    int fd = openat(Fd(d), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno, {}, PathKind::kDirectory);
    r = fsync(fd);
    err = errno;
    close(fd);
  }
  if (r != 0 && err != EINVAL) return DosErrorFromErrno(err);
  return kDosOk;
}

// The rename of the host's forms: 0 or an errno (EEXIST for a taken
// name). The form is remembered for the directory the new name goes to.
int PosixDosEnv::NoReplaceRename(int from_dir, const std::string& f, int to_dir,
                                 const std::string& t) {
  auto key_of = [&](DirKey* key) {
    struct stat st;
    const std::size_t slash = t.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0               ? std::string("/")
                                                       : t.substr(0, slash);
    const int r = slash == std::string::npos && to_dir != AT_FDCWD
                      ? fstat(to_dir, &st)
                      : fstatat(to_dir, dir.c_str(), &st, 0);
    if (r != 0) return errno;
    *key = {st.st_dev, st.st_ino};
    return 0;
  };
  return HostRenameForms().Rename(HostRenameCalls(), key_of, from_dir,
                                  f.c_str(), to_dir, t.c_str());
}

// Open, with the file's stat as the open handle saw it in *st.
DosCode PosixDosEnv::OpenChecked(DosDir d, std::string_view name, OpenMode mode,
                                 DosHandle* handle, struct stat* st,
                                 OpenReply* reply) {
  std::string p = Path(name);
  if (p.empty()) return kDosFileNotFound;
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      // Opening a FIFO without a writer would block (and every signal
      // with it): the type is checked on the open handle, which
      // O_NONBLOCK keeps from waiting; O_NOCTTY keeps a terminal from
      // becoming ours.
      flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::kAppend:
      flags |= O_RDWR | O_APPEND;
      break;
  }
  int fd = OpenNameAt(Fd(d), p, flags, 0, &reply->refusal);
  if (fd < 0) return FailAt(d, name);
  DosCode code = CheckOpened(fd, mode, d, name, st);
  if (code == kDosOk) *handle = HandleOf(fd);
  return code;
}

// The checks on a file just opened in mode: *st its stat; closes fd
// when it fails them.
DosCode PosixDosEnv::CheckOpened(int fd, OpenMode mode, DosDir d,
                                 std::string_view name, struct stat* st) {
  if (fstat(fd, st) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return FailAt(d, name);
  }
  if (S_ISDIR(st->st_mode) || (mode != OpenMode::kRead && IsReadOnly(*st)) ||
      (mode == OpenMode::kRead && !S_ISREG(st->st_mode))) {
    close(fd);
    return kDosAccessDenied;
  }
  // No status flag left: reads of the regular file wait as usual.
  if (mode == OpenMode::kRead && fcntl(fd, F_SETFL, 0) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return FailAt(d, name);
  }
  return kDosOk;
}

// Reads the snapshot of d and the pattern into *search: 0, 18 for an
// empty pattern, or the code of the failed read.
DosCode PosixDosEnv::Search(DosDir d, std::string_view name_pattern,
                            SearchState* search) {
  if (name_pattern.empty()) return kDosNoMoreFiles;
  search->form = PatternForm(name_pattern);
  return ListNames(d, &search->names);
}

}  // namespace daytag::posix_host

namespace daytag {

DosEnv* DosEnv::Default() {
  static posix_host::PosixDosEnv env;
  return &env;
}

}  // namespace daytag
