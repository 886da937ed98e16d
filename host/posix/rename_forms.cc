#include "host/posix/rename_forms.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace daytag {
namespace {

int ErrnoOf(long result) { return result == 0 ? 0 : errno; }

// The look-up form: the window between the look-up and the rename is the
// one mv -n has (another process creating the name meanwhile is replaced).
int LookUpAndRename(RenameCalls& calls, int from_dir, const char* from,
                    int to_dir, const char* to) {
  int err = calls.LookUp(to_dir, to);
  if (err == 0) return EEXIST;
  if (err != ENOENT) return err;
  return calls.PlainRename(from_dir, from, to_dir, to);
}

}  // namespace

int RenameCalls::RenameNoReplace(int from_dir, const char* from, int to_dir,
                                 const char* to) {
  return ErrnoOf(syscall(SYS_renameat2, from_dir, from, to_dir, to,
                         1u /* RENAME_NOREPLACE */));
}

int RenameCalls::Link(int from_dir, const char* from, int to_dir,
                      const char* to) {
  return ErrnoOf(linkat(from_dir, from, to_dir, to, 0));
}

int RenameCalls::Unlink(int dir, const char* name) {
  return ErrnoOf(unlinkat(dir, name, 0));
}

int RenameCalls::LookUp(int dir, const char* name) {
  struct stat st;
  return ErrnoOf(fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW));
}

int RenameCalls::PlainRename(int from_dir, const char* from, int to_dir,
                             const char* to) {
  // A file system without the other forms may also give a renamed file
  // the time of the rename (fusefat does): the file's times are put back,
  // as a rename on DOS keeps the date stamp.
  struct stat before;
  const bool known = fstatat(from_dir, from, &before, AT_SYMLINK_NOFOLLOW) == 0;
  if (renameat(from_dir, from, to_dir, to) != 0) return errno;
  struct stat after;
  if (known && fstatat(to_dir, to, &after, AT_SYMLINK_NOFOLLOW) == 0 &&
      (after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
       after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)) {
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    utimensat(to_dir, to, times, AT_SYMLINK_NOFOLLOW);
  }
  return 0;
}

bool RenameCalls::IsDirectory(int dir, const char* name) {
  struct stat st;
  return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(st.st_mode);
}

RenameCalls* RenameCalls::System() {
  static RenameCalls calls;
  return &calls;
}

namespace {
RenameCalls* host_calls = nullptr;
}  // namespace

void SetHostRenameCalls(RenameCalls* calls) {
  host_calls = calls;
  HostRenameForms().Forget();
}

RenameCalls& HostRenameCalls() {
  return host_calls != nullptr ? *host_calls : *RenameCalls::System();
}

RenameForms& HostRenameForms() {
  static RenameForms forms;
  return forms;
}

bool RefusesNoReplace(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

bool RefusesLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

RenameForm RenameForms::FormFor(DirKey key) const {
  auto it = forms_.find(key);
  return it == forms_.end() ? RenameForm::kNoReplace : it->second;
}

int RenameForms::Rename(RenameCalls& calls,
                        const std::function<int(DirKey*)>& key_of, int from_dir,
                        const char* from, int to_dir, const char* to) {
  // While no form was refused in the run, the directory need not be known.
  DirKey key;
  bool known = false;
  RenameForm form = RenameForm::kNoReplace;
  if (!forms_.empty() && key_of(&key) == 0) {
    known = true;
    form = FormFor(key);
  }
  auto remember = [&](RenameForm f) {
    if (!known) known = key_of(&key) == 0;
    if (known) forms_[key] = f;
  };
  if (form == RenameForm::kNoReplace) {
    int err = calls.RenameNoReplace(from_dir, from, to_dir, to);
    if (!RefusesNoReplace(err)) return err;
    form = RenameForm::kLink;
    remember(form);
  }
  if (form == RenameForm::kLink && !calls.IsDirectory(from_dir, from)) {
    int err = calls.Link(from_dir, from, to_dir, to);
    if (err == 0) {
      err = calls.Unlink(from_dir, from);
      if (err != 0) calls.Unlink(to_dir, to);  // the old name stays
      return err;
    }
    if (!RefusesLinks(err)) return err;
    remember(RenameForm::kLookUp);
  }
  return LookUpAndRename(calls, from_dir, from, to_dir, to);
}

}  // namespace daytag
