// The per-file steps of a run: the file's names, its rename to the
// date-coded name with clash handling (numbering or deleting what is in the
// way), and its copy or move to the target directory. Per-file failures go
// into ErrorText; a refused checked deletion ends the program at once.
#ifndef DAYTAG_DAYTAG_RENAME_TRANSFER_H_
#define DAYTAG_DAYTAG_RENAME_TRANSFER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/lstring.h"
#include "daytag/run_state.h"
#include "host/dos_env.h"

namespace daytag {

// Result codes of CopyFile.
inline constexpr std::uint16_t kCopyOk = 0;
inline constexpr std::uint16_t kCopyOpenSource = 1;
inline constexpr std::uint16_t kCopyOpenDest = 2;
inline constexpr std::uint16_t kCopyRead = 3;
inline constexpr std::uint16_t kCopyWrite = 4;
inline constexpr std::uint16_t kCopyGetStamp = 5;
inline constexpr std::uint16_t kCopySetStamp = 6;
inline constexpr std::uint16_t kCopyClose = 7;
// The source changed while it was copied; the copy was removed again.
inline constexpr std::uint16_t kCopySourceChanged = 8;

// The copy buffer of TransferFile: larger than a DOS sector run so that the
// fallback loop keeps pace with cp; it lives in TransferFile's frame.
inline constexpr std::size_t kCopyBufferSize = std::size_t{128} * 1024;

// ErrorText of a file whose stamp is no valid date (it keeps its name).
inline constexpr std::string_view kInvalidStampText =
    "File date stamp is not a valid date, file not renamed";
// ErrorText when the name and all 999 numbered forms of it are taken.
inline constexpr std::string_view kNoFreeNameText =
    "No free name found for the new file name, file not renamed";
// ErrorText of a copy or move whose source changed while it was copied
// (size, modification or change time), or whose source name no longer
// stood for the copied file when it was to be removed: the source is left
// alone under its name and the copy is removed.
inline constexpr std::string_view kSourceChangedText =
    "Source file changed during copy, its copy was removed";
// ErrorText of a killed move's source found under its private name: the
// target held a whole copy and the source was removed; or it had none and
// the source is back under its name; or its name was taken meanwhile.
inline constexpr std::string_view kKilledMoveDoneText =
    "Move cut short by an earlier run finished, the source was removed";
inline constexpr std::string_view kKilledMoveUndoneText =
    "Move cut short by an earlier run undone, the file is back under its name";
inline constexpr std::string_view kKilledMoveBlockedText =
    "Move cut short by an earlier run, its name is taken, file left hidden";
// ErrorText of a file another process holds open for writing: it is left
// alone, and the file does not count as failed.
inline constexpr std::string_view kOpenForWritingText =
    "File is open for writing by another program, left for a later run";
inline constexpr std::string_view kSameFileText =
    "Source and destination files are the same during copy";

// Sets BaseName (the found name before its first dot), BaseExt (the first
// dot on) and NewExt (NewExtension when set, else BaseExt; empty for a
// NewExtension of a lone dot, as DOS drops a trailing dot).
// REQUIRES: FoundEntry holds the current match.
void PrepareNames(RunState& state);

// Sets NewName to the date-coded base name, resolves a clash (numbering or,
// in deletion mode, deleting the file in the way in TargetDir and then in
// SourceDir; the run's log is never deleted, the rename is refused with 5
// instead), renames the file in SourceDir and copies or moves it. A file
// already bearing its name (case ignored) is left alone and AlreadyNamed
// tells so. Failures go into ErrorText; a refused deletion stops the run
// (RuntimeErrorStop).
// A file another process holds open for writing is left alone
// (kOpenForWritingText, LeftForLater set).
// REQUIRES: PrepareNames ran for this entry.
void RenameFile(RunState& state, SearchRec entry);

// Numbers *final_name (its last 1, 2 or 3 characters replaced by 1 to 999)
// until neither SourceDir nor, with a copy or move set, TargetDir holds a
// file of that name; the unnumbered name is tried first. A numbered form
// that is no DOS name counts as taken. False when every form is taken.
bool FindFreeName(RunState& state, LString<255>* final_name);

// Copies or moves source to destination when TransferMode is 'C' or 'M'
// and ErrorText is empty; refusals (a same file, a destination that cannot
// be examined, a source that is no regular file) and copy failures go into
// ErrorText. A move within one file system is one rename that never
// replaces a file; across file systems (and for a read-only source) it is
// a copy, and the source is deleted only after the copy is on disk and
// only while its name still stands for the copied file (else
// kSourceChangedText, the copy removed); a refused deletion stops the run.
void TransferFile(RunState& state, LString<255> source,
                  LString<255> destination);

// True when a and b name one file (same attribute word, same device and
// inode). *error: 0; 1 when a's attributes cannot be read; 2 when b's
// cannot, for a reason other than "file not found" (which gives false, 0);
// 3 when a file identity cannot be read. *dos_code, when given, gets the
// DOS code of the call that failed (0 without an error).
bool SameFile(DosEnv& env, std::string_view a, std::string_view b,
              std::uint16_t* error, std::uint16_t* dos_code = nullptr);

// ErrorText of a copy refused before it began: "Error # " code " while
// trying to copy file" (the destination cannot be examined, the source is
// no regular file).
std::string CopyRefusedText(std::uint16_t code);

// Copies source to destination through buffer (size bytes) or the
// kernel's copy: contents, modification time, permission bits and
// attributes, all set on the open destination. The destination is created
// only where no file of that name exists. With sync_to_disk the data, the
// metadata and the destination's directory entry are on disk before the
// destination is closed (a move relies on it). Returns a kCopy* code
// (permissions that cannot be set give 6, like the stamp); on 3 to 6 the
// destination is removed again, on 7 it stays. The source's size,
// modification and change time, read from its open handle before the first
// byte and after the last one is written (and synced), must agree, else
// the copy is removed and the code is kCopySourceChanged.
// *copied (when given) gets those facts of the file that was copied.
std::uint16_t CopyFile(DosEnv& env, std::string_view source,
                       std::string_view destination, char* buffer,
                       std::size_t size, bool sync_to_disk,
                       FileInfo* copied = nullptr);

// Settles the private names that a killed move left in SourceDir (only
// names of that form that carry their file's own inode): each goes back
// under its visible name unless TargetDir holds a whole copy of it (same
// size and content), in which case it is removed. For each, report runs
// with the names and ErrorText set as for a file in hand. Runs once,
// before the first file.
void SettleKilledMoves(RunState& state, const std::function<void()>& report);

// The ErrorText message for a CopyFile code other than 0.
std::string_view CopyErrorText(std::uint16_t code);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RENAME_TRANSFER_H_
