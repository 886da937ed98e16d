// What one run of daytag works with, in three parts: the run context (made
// once before the search and fixed for the run: host, console, settings,
// the source directory, the journal's identity, the recorder), the run's
// caches (what the run learns as it goes: the two folders and what they are
// known to hold, the log's identity, the files it made, the log's state),
// and the record of the file in hand (its entry, its names, its error
// text), which the per-file steps take and fill. The steps take the context
// as const: no step changes it.
#ifndef DAYTAG_DAYTAG_CORE_RUN_CONTEXT_H_
#define DAYTAG_DAYTAG_CORE_RUN_CONTEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/defaults_block.h"
#include "common/file_spec.h"
#include "common/lstring.h"
#include "common/settings.h"
#include "daytag/core/run_folder.h"
#include "daytag/core/run_stop.h"
#include "daytag/names/file_id_set.h"
#include "daytag/names/known_names.h"
#include "host/console.h"
#include "host/dos_env.h"

namespace daytag {

class ChangeRecorder;

// What the program starts with: the host, the console, standard output
// (for --help and --version) and the defaults record as loaded.
struct RunSetup {
  RunSetup(DosEnv* e, Console* c, const DefaultsBlock& r,
           Console* o = Console::StandardOutput())
      : env(e), console(c), output(o), record(r) {}

  DosEnv* env;
  Console* console;
  Console* output;
  // The record as loaded; the command line changes it for the run. Nothing
  // else reads it: the run, the banner and the settings report take the
  // Settings that ParseSettings reads from it.
  DefaultsBlock record;
  // The user's locale encodes characters in UTF-8 (main sets it).
  bool utf8_locale = false;
  // Where settings came from, as /S tells it ("" tells nothing), and
  // "PATH: what is wrong" for a defaults file that cannot be used ("" for
  // none): main sets both.
  std::string defaults_origin;
  std::string defaults_error;
  // The run confines this process to its folders once they are open
  // (main sets it; a test that drives a run in its own process stays free).
  bool confine_process = false;
};

// The files a run knows by identity, learnt as it goes: the log's, which
// the run passes over and never deletes to make way (known once it could
// be read; a log the run makes, or one moved away, is read again), and the
// files the run renamed or made.
struct RunFileIds {
  FileId log_id;
  bool log_id_known = false;
  // Every file the run renamed or made: the log is never written into one
  // of them.
  FileIdSet made;
};

// The fixed part of a run, made once and whole before its first file (by
// the run's builder, daytag/run/run_builder.h) and const from then on. Its
// host is the one the steps use: the disk, or for a dry run the preview's
// host over it, chosen before this is made.
struct RunContext {
  RunContext(DosEnv* e, Console* c, const Settings& s)
      : env(e), console(c), settings(s) {}

  DosEnv* env;
  Console* console;
  // The run settings: the record as loaded and changed by the command line,
  // read once.
  Settings settings;
  // The user's locale encodes characters in UTF-8: a base name cut for its
  // date never ends inside a character.
  bool utf8_locale = false;
  // Directory part of FileSpec, put in front of every found name.
  LString<kMaxDirPart> SourceDir;
  // The journal's identity, once it opened: the run passes it over and
  // never deletes it to make way.
  FileId journal_id;
  bool journal_id_known = false;
  // The head of the recorder chain, told of every change the per-file
  // steps make (the watch, then the journal, the dry run's list or both);
  // none when nullptr.
  ChangeRecorder* recorder = nullptr;
};

// The caches of a run, what it learns as it goes: the source directory and
// the transfer's target directory, each opened before the first file and
// read once (the source by the search), the log's folder, where numbering of a
// date-coded name picks up, what it knows of its own files, and how far its log
// got. The folders close through the host they were opened with when this goes.
class RunCaches {
 public:
  explicit RunCaches(DosEnv* env) : env_(env) {}
  ~RunCaches() {
    source_folder.Close(*env_);
    target_folder.Close(*env_);
    log_folder.Close(*env_);
  }
  RunCaches(const RunCaches&) = delete;
  RunCaches& operator=(const RunCaches&) = delete;

  RunFolder source_folder;
  RunFolder target_folder;
  // The log file's folder (when a log file is named): the log opens by its
  // name there.
  OwnFolder log_folder;
  NumberHints number_hints;
  RunFileIds file_ids;
  // True until the first log entry of the run opens its file.
  bool first_log_write = true;
  // The console has named the log that cannot be opened, and why.
  bool log_failure_told = false;

 private:
  DosEnv* env_;
};

// The record of the file in hand, made afresh for each file.
struct FileRecord {
  // The search's match.
  SearchRec FoundEntry;
  // Set by PrepareNames and the rename step, read by the log.
  LString<8> BaseName;
  LString<4> BaseExt;
  LString<8> NewName;
  LString<4> NewExt;
  // Set by the rename step: the file already bore its date-coded name and
  // was left alone (neither renamed nor copied nor moved).
  bool already_named = false;
  // Set by the check for writers when the host could not see every
  // process that may write the file (a move across file systems leaves it).
  bool writers_unseen = false;
  // Set by a watch for an arrival whose every open the folder's events saw
  // closed: the check for writers has no process to ask about.
  bool closed_here = false;
  // The file's error as the log and the dry run's line show it: the text
  // of its steps' outcome (StepOutcome), put in by the driver that reports
  // the file; empty when its steps went through.
  LString<255> ErrorText;
};

// Sets file's BaseName (the found name before its first dot), BaseExt (the
// first dot on) and NewExt (NewExtension when set, else BaseExt; empty for
// a NewExtension of a lone dot, as DOS drops a trailing dot). Reads file's
// FoundEntry and settings' NewExtension.
void PrepareNames(const Settings& settings, FileRecord& file);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_RUN_CONTEXT_H_
