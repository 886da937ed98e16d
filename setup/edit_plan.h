// Which record a run of tagsetup edits (daytag's own, the user's defaults
// file or the system's), chosen before the form, and how the run names the
// file it edits.
#ifndef DAYTAG_SETUP_EDIT_PLAN_H_
#define DAYTAG_SETUP_EDIT_PLAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/defaults_files.h"
#include "host/dos_env.h"
#include "host/process_env.h"

namespace daytag {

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

// The record a run edits, chosen before the form.
struct EditPlan {
  enum class Kind : std::uint8_t { kExecutable, kUserFile, kSystemFile };
  Kind kind = Kind::kExecutable;
  std::string path;            // the file edited, or made by the save
  bool create = false;         // a defaults file that the save makes
  std::string start_from;      // create: the file its first record comes from
  bool start_is_file = false;  // start_from is a defaults file
  std::string package;         // kExecutable: the package holding it, or ""
  std::string read_first;      // kExecutable: a defaults file daytag reads
                               // before it, or ""
  std::string user_file;       // the user's defaults file, or "" when unknown
};

// The installed package that holds the file at an absolute path, "" for
// none.
using PackageOf = std::function<std::string(const std::string&)>;

// Chooses the record to edit as places says; exe is the daytag found or
// named, whose package package_of tells (asked once, unless system).
EditPlan PlanEdit(DosEnv& env, ProcessEnv& process, const SetupPlaces& places,
                  const PackageOf& package_of, const std::string& exe);

// The absolute name of the file that opening name reaches (symbolic links
// followed); name made absolute against the current directory when that
// cannot be known.
std::string EditedFileName(DosEnv& env, ProcessEnv& process,
                           const std::string& name);

// The edited file as the form's extra line names it: its absolute name,
// and for a defaults file (or a daytag of a package) what it is.
std::string FormFileName(DosEnv& env, ProcessEnv& process,
                         const EditPlan& plan);

// The user's defaults file as the advice names it.
std::string UserFileText(const EditPlan& plan);

// The lines that say where the defaults were saved; for daytag itself,
// what an upgrade does to a file of a package and the way to defaults of
// one's own, and the defaults file daytag reads instead where one exists.
std::vector<std::string> SavedLines(DosEnv& env, ProcessEnv& process,
                                    const EditPlan& plan);

}  // namespace daytag

#endif  // DAYTAG_SETUP_EDIT_PLAN_H_
