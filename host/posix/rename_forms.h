// The rename that never replaces a name, in the forms a file system may
// allow: renameat2 with RENAME_NOREPLACE; where the flag is refused, a link
// under the new name and an unlink of the old; where links are refused
// too, a look-up of the new name followed by a plain rename (as mv -n
// does). The form that worked is remembered per directory of the new name
// for the rest of the run, so that a refused form costs one call per run.
#ifndef DAYTAG_HOST_POSIX_RENAME_FORMS_H_
#define DAYTAG_HOST_POSIX_RENAME_FORMS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace daytag {

// The system calls the forms are made of; each returns 0 or the errno of
// its failure. Tests derive from it to refuse a call with a chosen errno.
class RenameCalls {
 public:
  virtual ~RenameCalls() = default;
  virtual int RenameNoReplace(int from_dir, const char* from, int to_dir,
                              const char* to);
  virtual int Link(int from_dir, const char* from, int to_dir, const char* to);
  virtual int Unlink(int dir, const char* name);
  // 0 when name exists in dir (a file system that folds case finds it in
  // any case), else the errno of the look-up (ENOENT: no such name).
  virtual int LookUp(int dir, const char* name);
  // renameat, keeping the file's times where the file system changed them.
  virtual int PlainRename(int from_dir, const char* from, int to_dir,
                          const char* to);
  // True when name in dir is a directory (which cannot be linked).
  virtual bool IsDirectory(int dir, const char* name);
  // The system's own calls.
  static RenameCalls* System();
};

enum class RenameForm : std::uint8_t { kNoReplace, kLink, kLookUp };

// A directory's identity (device and inode).
using DirKey = std::pair<std::uint64_t, std::uint64_t>;

class RenameForms {
 public:
  // Renames from (in from_dir) to `to` (in to_dir) without replacing a
  // name: 0, EEXIST when the new name is taken, or the errno of the failed
  // call. key_of tells to_dir's identity (0, or an errno when it cannot),
  // asked only once some form was refused in the run. A directory is never
  // linked: where the flag is refused it takes the look-up form.
  int Rename(RenameCalls& calls, const std::function<int(DirKey*)>& key_of,
             int from_dir, const char* from, int to_dir, const char* to);
  // The form known to work in the directory key (kNoReplace while none
  // was refused there).
  RenameForm FormFor(DirKey key) const;
  // True while no form was refused in the run (every directory renames
  // with the flag).
  bool AllNoReplace() const { return forms_.empty(); }
  // Forgets every directory's form.
  void Forget() { forms_.clear(); }

 private:
  std::map<DirKey, RenameForm> forms_;
};

// The calls and the forms the POSIX host renames with. A test may put its
// own calls in place (nullptr: the system's again); either way the forms
// learnt so far are forgotten.
void SetHostRenameCalls(RenameCalls* calls);
RenameCalls& HostRenameCalls();
RenameForms& HostRenameForms();

// True for the errno of a file system that refuses RENAME_NOREPLACE.
bool RefusesNoReplace(int err);
// True for the errno of a file system that refuses hard links.
bool RefusesLinks(int err);

}  // namespace daytag

#endif  // DAYTAG_HOST_POSIX_RENAME_FORMS_H_
