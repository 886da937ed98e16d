// The kernel's hold on a run, an undo and a preview: once their folders
// are open and before their first change, the process is confined to
// them (DosEnv::Confine), and --verbose says once what protection it got.
#ifndef DAYTAG_DAYTAG_RUN_CONFINE_RUN_H_
#define DAYTAG_DAYTAG_RUN_CONFINE_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "daytag/cli/long_options.h"
#include "daytag/core/run_context.h"
#include "host/console.h"
#include "host/dos_env.h"

namespace daytag {

// The line --verbose shows for what Confine gave; reach names what the
// process may still do ("the run's folders").
std::string ProtectionLine(const Confinement& got, std::string_view reach);

// Confines the process on disk to the run's folders: the FileSpec's, the
// TargetDir of a copy or move, the log's folder, as the run opened them in
// caches, and journal_folder (kNoDir without a journal); a dry run, whose
// folders are its preview host's, to reading the same folders, opened on disk
// here. The writer check is still asked. With options.verbose, and without
// options.quiet, console gets the ProtectionLine.
// REQUIRES: the run's folders are open.
void ConfineRun(DosEnv& disk, const RunContext& run, const RunCaches& caches,
                DosDir journal_folder, const LongOptions& options);

// Confines an undo on disk to the folders its journal's block names and
// to the journal, open as journal (a preview reads them only); with tell,
// console gets the ProtectionLine.
void ConfineUndo(DosEnv& disk, Console& console,
                 const std::vector<std::string>& folders, DosHandle journal,
                 bool dry_run, bool tell);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_CONFINE_RUN_H_
