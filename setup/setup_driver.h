// tagsetup's main program: find daytag, find its defaults record by the
// version marker, load it into the working copy, run the entry form over
// it and, when the form is accepted, write the 243 bytes back in place and
// say where they went.
#ifndef DAYTAG_SETUP_SETUP_DRIVER_H_
#define DAYTAG_SETUP_SETUP_DRIVER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/defaults_block.h"
#include "common/lstring.h"
#include "host/console.h"
#include "host/defaults_files.h"
#include "host/dos_env.h"
#include "setup/entry_screen.h"

namespace daytag {

// The file name of the utility whose record tagsetup edits.
inline constexpr std::string_view kUtilityName = "daytag";
// Size of the buffer the record is searched with.
inline constexpr std::uint16_t kSetupSearchBuffer = 4096;

// Finds name: the name itself (relative to the current directory), then
// own_dir + name, then entry + name for each non-empty entry of path_var
// split at ':' from left to right, the first that exists (FileExists)
// wins; own_dir and each entry get a '/' appended where they lack one. An
// empty own_dir is skipped, an empty name never found, and a candidate of
// more than 255 characters is not tried. True with *full_name naming the
// file; false with *full_name = name.
bool FindOnPath(DosEnv& env, std::string_view name, std::string_view own_dir,
                std::string_view path_var, LString<255>* full_name);

// The directory holding the running program (from /proc/self/exe), ending
// in '/'; "" when it cannot be known.
std::string OwnDirectory();

// Which record to edit: the daytag at exe_path when given; with system,
// files.system; else the user's file (files.user) when it exists, when
// files.system exists, or when the daytag that FindOnPath finds in the
// current directory, own_dir or path_var belongs to a package or may not
// be written; else that daytag. A defaults file that does not exist yet
// starts from the record daytag reads without it and is made by the save.
struct SetupPlaces {
  std::string own_dir;   // the setup program's directory, or ""
  std::string path_var;  // the value of PATH
  std::string exe_path;  // named on the command line, or "" to search
  bool system = false;   // --system
  DefaultsFiles files;   // the defaults files; none known when left empty
  // Once the file is open and the form built, the process is confined to
  // that one file (DosEnv::Confine): main sets it, a test that drives the
  // form in its own process stays free.
  bool confine = false;
};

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
  // The installed package that holds the file at an absolute path, "" for
  // none; left empty, OwningPackage (dpkg). Asked once of the daytag
  // edited or found, before the form.
  std::function<std::string(const std::string&)> package_of;
};

// The absolute name of the file that opening name reaches (symbolic links
// followed); name made absolute against the current directory when that
// cannot be known.
std::string EditedFileName(const std::string& name);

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
int RunTagsetup(DosEnv& env, Console& console, const SetupPlaces& places,
                const SetupForm& form = {}, const SetupReport& report = {});

// The program: args are the command-line words after the program name.
// "--help" (the usage) and "--version" anywhere write on output and give
// 0; "--system" edits the system's defaults file; another word starting
// with '-', a second path, or a path beside --system, is named on console
// with a hint and gives 2. One word is the daytag to edit; with none
// daytag is searched for with the own directory and PATH of this process,
// and the defaults files are this process's (DefaultsFilesOfProcess).
// A TERM that cannot show the form is refused with one line and 1 before
// anything else; then RunTagsetup with the real form, telling output.
int TagsetupMain(const std::vector<std::string>& args, DosEnv& env,
                 Console& console, Console& output);

}  // namespace daytag

#endif  // DAYTAG_SETUP_SETUP_DRIVER_H_
