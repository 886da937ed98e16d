// How an undo ends, told by the undo's steps and by UndoLastRun.
#ifndef DAYTAG_DAYTAG_UNDO_UNDO_END_H_
#define DAYTAG_DAYTAG_UNDO_UNDO_END_H_

#include <cstdint>

namespace daytag {

// Every step taken back (also a dry run that found problems), or not all:
// a step left or not taken back, or the journal unreadable or not updated,
// each told by its line.
enum class UndoEnd : std::uint8_t { kTakenBack, kNotAll };

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_UNDO_UNDO_END_H_
