// tagsetup's main program: find daytag, find its defaults record by the
// version marker, load it into the working copy, run the entry form over
// it and, when the form is accepted, write the 243 bytes back in place and
// say where they went.
#ifndef DAYTAG_SETUP_SETUP_DRIVER_H_
#define DAYTAG_SETUP_SETUP_DRIVER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/defaults_block.h"
#include "host/console.h"
#include "host/dos_env.h"
#include "host/process_env.h"
#include "setup/edit_plan.h"
#include "setup/entry_screen.h"

namespace daytag {

// The entry form as the driver runs it: build over the working copy (0 or
// the status to report, with why() saying what was missing, "" for
// nothing more), then run until accepted or aborted. Left empty, the real
// EntryScreen; tests put their own edits in its place.
struct SetupForm {
  std::function<int(DefaultsBlock*)> build;
  std::function<SetupCommand()> run;
  std::function<std::string()> why;
};

// What a run tells once the form has ended and the terminal is given back:
// "Defaults saved in PATH" (for daytag itself, with what a package upgrade
// does to a file of an installed package, and which defaults file daytag
// reads instead where one exists) or "Nothing saved", on output. With
// output left null nothing is told.
struct SetupReport {
  Console* output = nullptr;
  // The package of daytag's file (asked once of the daytag edited or found,
  // before the form); left empty, OwningPackage (dpkg).
  PackageOf package_of;
};

// One run of tagsetup: clears the screen, then finds daytag, chooses the
// record to edit (SetupPlaces), opens, searches and loads; runs the form
// (which shows the edited file's absolute name, and what it is, where the
// terminal has room); saves on AcceptCommand; then tells report what
// happened. Every failure writes one line on console, and a second one
// saying why or what to do where there is more to tell (a file that may
// not be written, a directory named, a form that cannot be built). Returns
// the exit code: 0 after a save or an abort; 1 when daytag is not found,
// the edited file cannot be opened for reading and writing (or made), the
// form cannot be built, or the save fails; 2 when the record is not found,
// occurs more than once, or cannot be read. A file is written or made only
// after an accepted form.
// The process's own calls (the canonical names, the package query, the
// folders made, a busy daytag) go through process.
int RunTagsetup(DosEnv& env, ProcessEnv& process, Console& console,
                const SetupPlaces& places, const SetupForm& form = {},
                const SetupReport& report = {});

// The program: args are the command-line words after the program name.
// "--help" (the usage) and "--version" anywhere write on output and give
// 0; "--system" edits the system's defaults file; another word starting
// with '-', a second path, or a path beside --system, is named on console
// with a hint and gives 2. One word is the daytag to edit; with none
// daytag is searched for with the own directory and PATH of process, and
// the defaults files are its own (DefaultsFilesFor its XDG_CONFIG_HOME and
// HOME).
// A TERM that cannot show the form is refused with one line and 1 before
// anything else; then RunTagsetup with the real form, telling output.
int TagsetupMain(const std::vector<std::string>& args, DosEnv& env,
                 ProcessEnv& process, Console& console, Console& output);

}  // namespace daytag

#endif  // DAYTAG_SETUP_SETUP_DRIVER_H_
