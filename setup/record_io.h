// The defaults record of the file a run edits: found and read before the
// form (inside daytag by its marker, or a defaults file whole, or the
// record a new defaults file starts from), written back by the save. Each
// failure writes its console lines and comes back as a SetupEnd.
#ifndef DAYTAG_SETUP_RECORD_IO_H_
#define DAYTAG_SETUP_RECORD_IO_H_

#include <cstdint>

#include "common/defaults_block.h"
#include "common/lstring.h"
#include "host/console.h"
#include "host/dos_env.h"
#include "host/process_env.h"
#include "setup/edit_plan.h"
#include "setup/exe_patch_file.h"

namespace daytag {

// Size of the buffer the record is searched with.
inline constexpr std::uint16_t kSetupSearchBuffer = 4096;

// How far a run of tagsetup got: on, or where it ended.
enum class SetupEnd : std::uint8_t {
  kOk,         // nothing failed (saved, aborted, or on to the next step)
  kFailed,     // daytag not found, a file not opened or made, the form not
               // built, or the save failed
  kBadRecord,  // the record not found, found more than once, or unreadable
};

// Opens daytag itself (plan.path, found as exe_name) for reading and
// writing and finds its one record: *record and *offset, where it lies. A
// file that may not be written, or that a running daytag holds, is named
// with the way out.
SetupEnd LoadExecutable(ExePatchFile& file, ProcessEnv& process,
                        Console& console, const EditPlan& plan,
                        const LString<255>& exe_name, DefaultsBlock* record,
                        std::int64_t* offset);

// Opens a defaults file in place (plan.path) and reads its record.
SetupEnd LoadDefaultsFile(ExePatchFile& file, Console& console,
                          const EditPlan& plan, DefaultsBlock* record);

// The record a new defaults file starts from, the one daytag reads
// without it: the system's file, or the record inside daytag.
SetupEnd ReadStartRecord(DosEnv& env, Console& console, const EditPlan& plan,
                         DefaultsBlock* record);

// Writes record at offset into the open file (for a new defaults file, its
// folder and the file made first) and closes it.
SetupEnd SaveRecord(DosEnv& env, ProcessEnv& process, ExePatchFile& file,
                    Console& console, const EditPlan& plan,
                    const DefaultsBlock& record, std::int64_t offset);

}  // namespace daytag

#endif  // DAYTAG_SETUP_RECORD_IO_H_
