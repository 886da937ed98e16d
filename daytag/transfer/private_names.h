// The private names of a transfer: while a move copies its source, the
// source bears a name no DOS program sees, and every copy is written under
// such a name in the target (".NAME.<inode>.daytag"); a killed run leaves
// them, and the next run settles them (daytag/transfer/killed_moves.h).
#ifndef DAYTAG_DAYTAG_TRANSFER_PRIVATE_NAMES_H_
#define DAYTAG_DAYTAG_TRANSFER_PRIVATE_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/lstring.h"
#include "host/dos_env.h"

namespace daytag {

// The endings of the private names: a transfer's (its copies and the
// sources it moves) and an undo's (its copies back of moved files).
inline constexpr std::string_view kTransferEnding = ".daytag";
inline constexpr std::string_view kUndoEnding = ".daytag-undo";

// The private name of the file at path (or a bare name) with inode ino:
// ".NAME.<inode>" and the ending, in the same folder.
std::string PrivateName(std::string_view path, std::uint64_t ino,
                        std::string_view ending = kTransferEnding);

// The visible name (*visible) and the inode (*ino) that the private name
// hidden stands for; false when hidden has not the form PrivateName gives.
bool ParsePrivateName(std::string_view hidden, std::string* visible,
                      std::uint64_t* ino);

// True for ".NAME.<digits>.daytag" with a DOS name for NAME: the names the
// host lists among those no DOS program sees.
bool IsPrivateName(std::string_view name);

// The private names of the open folder d, sorted; a failed read of the
// folder leaves them unknown (none), not an error.
DosCode ListPrivateNames(DosEnv& env, DosDir d,
                         std::vector<std::string>* names);

// Renames the private file hidden in folder d back under visible or, when
// that name was taken meanwhile, under its first free numbered form (a
// rename never replaces). False when every form is taken (or the rename
// fails otherwise); *back gets the name it now bears.
bool PutBack(DosEnv& env, DosDir d, std::string_view hidden,
             std::string_view visible, LString<255>* back);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_TRANSFER_PRIVATE_NAMES_H_
