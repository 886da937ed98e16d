// The transfer of a file to the target directory. A move is one step from
// the file's old name: within one file system one rename into the target
// that never replaces a name; across file systems the old name becomes a
// private name first, the copy is written under a private name in the
// target, synced and renamed into place, and only then does the source go.
// A copy is written the same way from the renamed file. No state between
// the steps shows a torn file under a packet's name or a renamed packet
// that no later run moves (daytag/transfer/killed_moves.h settles what a killed
// run left).
#ifndef DAYTAG_DAYTAG_TRANSFER_TRANSFER_H_
#define DAYTAG_DAYTAG_TRANSFER_TRANSFER_H_

#include <functional>
#include <string_view>

#include "common/lstring.h"
#include "daytag/core/file_steps.h"
#include "daytag/core/run_context.h"
#include "daytag/transfer/copy_engine.h"  // kSourceChangedText, the copy's texts

namespace daytag {

// ErrorText of a copy or move onto the file itself.
inline constexpr std::string_view kSameFileText =
    "Source and destination files are the same during copy";

// The name a file is to bear in the target (and in the source, while its
// move across file systems puts it back), and the next free form of it
// when another run took that name between the look-up and the rename
// (false when none is left; no next: the clash is the failure "Error # 5
// while trying to rename file").
struct FinalName {
  LString<255> name;
  std::function<bool(LString<255>*)> next;
};

// Renames old_name to final->name in the source, never over a name (the
// next form when another run took that one), its journal line written
// first and taken out again when the rename fails: the rename of a file
// that is not moved. 0, or the code of the refusal (*stop: the line could
// not be written, nothing renamed).
DosCode RenameInSource(FileSteps& state, std::string_view old_name,
                       FinalName* final, bool directory, RunStop* stop);

// Moves old_name from the source folder to final->name in the target.
// The journal gets the rename line (old name to the final name in the
// source) and the move line ahead of the change. A failure sets the file's
// ErrorText, and the file is where its outcome leaves it: under its old
// name, or back under the final name in the source (RenamedTo). A refused
// deletion of the source across file systems removes the copy first and
// returns the stop. Reads state's run; keeps its caches' folders.
[[nodiscard]] RunStop MoveFile(FileSteps& state, const LString<255>& old_name,
                               FinalName* final, FileOutcome* outcome);

// Copies name, the file in hand renamed in the source folder, under the
// same name into the target folder, through a private name there; a copy
// that is not whole never bears the name. Failures set the file's
// ErrorText. Reads state's run; keeps its caches' folders.
[[nodiscard]] RunStop CopyRenamed(FileSteps& state, const LString<255>& name,
                                  FileOutcome* outcome);

// The rest of a move across file systems of the file open as source
// (locked), which bears the private name hidden in the source folder:
// copied to final->name in the target through a private name there, then
// the source removed; on a failure back under final->name (numbered when
// taken) in the source. old_name is the name the rename line gives when
// the final name has to be numbered ("": a killed run wrote that line,
// and the run that finishes its move writes only the move line).
[[nodiscard]] RunStop FinishMove(FileSteps& state, DosHandle source,
                                 const std::string& hidden,
                                 std::string_view old_name, FinalName* final,
                                 FileOutcome* outcome);

// A move a killed run left with its source under the private name hidden
// (open as source, locked): one rename into the target within one file
// system, else FinishMove. Its move line is written, no rename line.
[[nodiscard]] RunStop FinishKilledMove(FileSteps& state, DosHandle source,
                                       const std::string& hidden,
                                       FinalName* final, FileOutcome* outcome);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_TRANSFER_H_
