// The state one run of daytag shares between its steps: the run settings,
// the error of the file in hand, the source directory, the search and the
// per-file names. One instance lives for the whole run.
#ifndef DAYTAG_DAYTAG_RUN_STATE_H_
#define DAYTAG_DAYTAG_RUN_STATE_H_

#include <cstdint>
#include <string_view>

#include "common/defaults_block.h"
#include "common/file_spec.h"
#include "common/lstring.h"
#include "daytag/run_folder.h"
#include "host/console.h"
#include "host/dos_env.h"

namespace daytag {

class ChangeRecorder;

struct RunState {
  RunState(DosEnv* e, Console* c, const DefaultsBlock& s,
           Console* o = Console::StandardOutput())
      : env(e), console(c), output(o), settings(s) {}

  DosEnv* env;
  Console* console;
  // Standard output, for --help and --version.
  Console* output;

  // The run settings: the record as loaded, changed by the command line.
  DefaultsBlock settings;
  // The user's locale encodes characters in UTF-8: a base name cut for its
  // date never ends inside a character (main sets it from the locale).
  bool Utf8Locale = false;

  // The error of the file in hand; emptied after each file.
  LString<255> ErrorText;
  // Directory part of FileSpec, put in front of every found name.
  LString<kMaxDirPart> SourceDir;

  // The running directory search and its current match.
  DirSearch search;
  SearchRec FoundEntry;

  // The source directory and the transfer's target directory, each opened
  // and read once per run (the source by the search).
  RunFolder source_folder;
  RunFolder target_folder;
  // Where numbering of a date-coded name picks up.
  NumberHints number_hints;

  // Per-file names, set by the rename step and read by the log.
  LString<8> BaseName;
  LString<4> BaseExt;
  LString<8> NewName;
  LString<4> NewExt;
  // Set by the rename step: the file already bore its date-coded name and
  // was left alone (neither renamed nor copied nor moved).
  bool AlreadyNamed = false;
  // Set with ErrorText when the file was left for a later run (another
  // program has it open for writing): no failed file. Cleared per file.
  bool LeftForLater = false;

  // True until the first log entry of the run opens its file.
  bool FirstLogWrite = true;
  // Identity of the log file, once it could be read: the run passes over
  // the entry that is the log.
  FileId LogId;
  bool LogIdKnown = false;

  // Told of every change the per-file steps make (the journal, or the dry
  // run's list); none when nullptr.
  ChangeRecorder* recorder = nullptr;
  // Identity of the run's journal, when it has one: the run passes over it
  // and never deletes it to make way.
  FileId JournalId;
  bool JournalIdKnown = false;
};

// Ends the program at once after a checked file operation failed: writes
// "Runtime error NNN at LOCATION." and exits with the code as status.
[[noreturn]] void RuntimeErrorStop(RunState& state, std::uint16_t code,
                                   std::string_view location);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_STATE_H_
