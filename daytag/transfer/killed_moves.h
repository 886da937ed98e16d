// The private names of a move across file systems and of a copy: while a
// move copies its source, the source bears a name no DOS program sees, and
// every copy is written under such a name in the target, held locked; a
// run killed meanwhile leaves them, and the next run settles them.
#ifndef DAYTAG_DAYTAG_TRANSFER_KILLED_MOVES_H_
#define DAYTAG_DAYTAG_TRANSFER_KILLED_MOVES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/lstring.h"
#include "daytag/core/run_context.h"
#include "daytag/core/run_stop.h"

namespace daytag {

// ErrorText of a killed move's source found under its private name: the
// target held a whole copy and the source was removed; or it had none and
// the source is back under its name; or its name was taken meanwhile.
inline constexpr std::string_view kKilledMoveDoneText =
    "Move cut short by an earlier run finished, the source was removed";
inline constexpr std::string_view kKilledMoveUndoneText =
    "Move cut short by an earlier run undone, the file is back under its name";
inline constexpr std::string_view kKilledMoveNumberedText =
    "Move cut short by an earlier run undone, its name was taken, the file is "
    "back as ";
inline constexpr std::string_view kKilledMoveBlockedText =
    "Move cut short by an earlier run, its name and every numbered form are "
    "taken, file left hidden";

// The private name of the file at path (or a bare name) with inode ino:
// ".NAME.<inode>.daytag" in the same folder.
std::string PrivateName(std::string_view path, std::uint64_t ino);

// Renames the private file hidden in folder d back under visible or, when
// that name was taken meanwhile, under its first free numbered form (a
// rename never replaces). False when every form is taken (or the rename
// fails otherwise); *back gets the name it now bears.
bool PutBack(DosEnv& env, DosDir d, std::string_view hidden,
             std::string_view visible, LString<255>* back);

// Settles what killed runs left, before the first file (reads run, keeps
// caches' folders). With a copy or move set, a private name in TargetDir
// whose file no live run holds locked is removed (its source is whole). A
// private name in SourceDir that carries its file's own inode and that no
// live run holds: with a move set, its move is finished (the source
// removed when TargetDir holds a whole copy under its visible name, else
// moved there); without, it goes back under its visible name, or the first
// free numbered form (KORJUL04.QW1) when that is taken. For each source,
// report gets a record with the names and ErrorText set as for a file in
// hand (and LeftForLater). Returns the stop that report or the recorder
// met, with nothing done after it.
[[nodiscard]] RunStop SettleKilledMoves(
    const RunContext& run, RunCaches& caches,
    const std::function<RunStop(FileRecord&)>& report);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_KILLED_MOVES_H_
