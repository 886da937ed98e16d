// The file operations of an undo: what counts as there (also a symbolic
// link that leads nowhere), the deletion of its own files, and the copy
// back of a moved file or link under a private name.
#ifndef DAYTAG_DAYTAG_UNDO_FILES_H_
#define DAYTAG_DAYTAG_UNDO_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "daytag/copy_engine.h"
#include "daytag/journal.h"
#include "host/dos_env.h"

namespace daytag {

// True when there is an entry at path (a dangling link too).
bool Exists(DosEnv& env, std::string_view path);
// A code that says the path is not there.
inline bool IsGone(DosCode code) {
  return code == kDosFileNotFound || code == kDosPathNotFound;
}
// Deletes a file this undo owns (a copy or a moved file), read-only or not;
// a symbolic link goes as it is, and what it points to keeps its bits.
DosCode DeleteOwn(DosEnv& env, std::string_view path);
// The size and modification time of info are those c records.
bool SameFacts(const FileInfo& info, const Change& c);
// info is the file c names, of identity id: the facts c records (a rename
// line of an earlier journal has none; a folder's size and time change
// with what it holds, so only its identity and birth time count), the
// birth time where c and info both know one.
bool HoldsFile(const FileInfo& info, const Change& c, const FileId& id);
// True when a and b are symbolic links with the same text.
bool SameLink(DosEnv& env, std::string_view a, std::string_view b);

// ".NAME.<ino>.daytag-undo" beside path: the private name of a copy back of
// the moved file with inode ino, so that a rerun after a kill knows it.
std::string UndoPrivateName(std::string_view path, std::uint64_t ino);
// Copies the moved file at from to the private name hidden (a leftover of
// a killed undo there goes first), on disk; a symbolic link becomes the
// same link. kOk, or what failed.
CopyOutcome CopyToPrivate(DosEnv& env, std::string_view from,
                          const std::string& hidden);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_UNDO_FILES_H_
