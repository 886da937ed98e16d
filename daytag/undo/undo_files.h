// The files of an undo: the run's folders its journal names, each opened
// once before the first step, and every step's look and act on a path as
// a name in its open folder (never through the path again, so that a
// folder swapped for a link during the undo leads nowhere else); what
// counts as there (also a symbolic link that leads nowhere), the deletion
// of its own files, and the copy back of a moved file or link under a
// private name.
#ifndef DAYTAG_DAYTAG_UNDO_UNDO_FILES_H_
#define DAYTAG_DAYTAG_UNDO_UNDO_FILES_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "daytag/core/change_recorder.h"
#include "daytag/transfer/copy_engine.h"
#include "host/dos_env.h"

namespace daytag {

// A code that says the path is not there.
inline bool IsGone(DosCode code) {
  return code == kDosFileNotFound || code == kDosPathNotFound;
}
// The size and modification time of info are those c records.
bool SameFacts(const FileInfo& info, const Change& c);
// info is the file c names, of identity id: the facts c records (a rename
// line of an earlier journal has none; a folder's size and time change
// with what it holds, so only its identity and birth time count), the
// birth time where c and info both know one.
bool HoldsFile(const FileInfo& info, const Change& c, const FileId& id);

// The run's folders, open, and the calls of an undo on the paths in them
// (absolute, each directly in one of the folders: InRunFolders).
class UndoFolders {
 public:
  explicit UndoFolders(DosEnv& env) : env_(env) {}
  ~UndoFolders();
  UndoFolders(const UndoFolders&) = delete;
  UndoFolders& operator=(const UndoFolders&) = delete;

  // Opens each folder by the host's walk. A folder that is missing stays
  // closed: its paths are not there. 5 with *refused the folder and
  // *refusal why when a link on the way to one is refused (the undo then
  // changes nothing), else 0.
  DosCode Open(const std::vector<std::string>& folders, std::string* refused,
               OpenRefusal* refusal);
  // Closes them all (after the last step); their paths are not there.
  void Close();

  // The entry at path itself (a link's own facts; *is_link tells).
  DosCode Entry(std::string_view path, FileInfo* info, bool* is_link = nullptr);
  // True when there is an entry at path (a dangling link too).
  bool Exists(std::string_view path);
  // Never over a name (5), between the folders of the two paths.
  DosCode Rename(std::string_view from, std::string_view to);
  // Deletes a file this undo owns (a copy or a moved file), read-only or
  // not; a symbolic link goes as it is, and what it points to keeps its
  // bits.
  DosCode DeleteOwn(std::string_view path);
  // True when a and b are symbolic links with the same text.
  bool SameLink(std::string_view a, std::string_view b);
  // True when b is a regular file with exactly the bytes of a, another
  // file than a (neither opened through a link of another user).
  bool WholeCopy(std::string_view a, std::string_view b);
  // Copies the moved file at from to the private name hidden (a leftover
  // of a killed undo there goes first), on disk; a symbolic link becomes
  // the same link. kOk, or what failed.
  CopyOutcome CopyToPrivate(std::string_view from, std::string_view hidden);
  // The folder of path on disk (its entries synced).
  void SyncFolderOf(std::string_view path);
  // Where path is missing: the private name ".NAME.<digits>.daytag" that a
  // killed move gives a file in path's folder, which holds the file of
  // identity id that c's line names (HoldsFile). True with *at its path.
  bool FindPrivate(std::string_view path, const Change& c, const FileId& id,
                   std::string* at);

 private:
  // The open folder of path ("" for none) and its name there.
  DosDir FolderOf(std::string_view path, std::string_view* name) const;

  DosEnv& env_;
  std::map<std::string, DosDir, std::less<>> open_;  // by path, ending in '/'
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_UNDO_UNDO_FILES_H_
