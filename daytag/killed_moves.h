// The private names of a move across file systems: while a move checks
// and removes its source, the source bears a name no DOS program sees; a
// run killed meanwhile leaves it, and the next move settles it.
#ifndef DAYTAG_DAYTAG_KILLED_MOVES_H_
#define DAYTAG_DAYTAG_KILLED_MOVES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "daytag/run_context.h"
#include "daytag/run_stop.h"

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

// The private name of the source at path with inode ino:
// ".NAME.<inode>.daytag" in the same folder.
std::string PrivateName(std::string_view path, std::uint64_t ino);

// Settles the private names that a killed move left in SourceDir (only
// names of that form that carry their file's own inode): each goes back
// under its visible name unless TargetDir holds a whole copy of it (same
// size and content), in which case it is removed; a visible name taken
// meanwhile gives the first free numbered form of it (KORJUL04.QW1). For each,
// report gets a record with the names and ErrorText set as for a file in hand
// (and LeftForLater). Runs once, before the first file. Reads run (host,
// settings, SourceDir; tells its recorder of each removed source). Returns
// the stop that report or the recorder met, with nothing done after it.
[[nodiscard]] RunStop SettleKilledMoves(
    const RunContext& run, const std::function<RunStop(FileRecord&)>& report);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_KILLED_MOVES_H_
