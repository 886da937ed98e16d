// The defaults files of a Linux user beside the record inside daytag: the
// user's $XDG_CONFIG_HOME/daytag/defaults (else ~/.config/daytag/defaults),
// then /etc/daytag/defaults, then the executable's own record; the first
// that exists is what daytag reads. Each file holds exactly the 243 bytes
// of the record, marker first.
#ifndef DAYTAG_HOST_DEFAULTS_FILES_H_
#define DAYTAG_HOST_DEFAULTS_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/defaults_block.h"
#include "host/dos_env.h"

namespace daytag {

inline constexpr std::string_view kSystemDefaultsFile = "/etc/daytag/defaults";

// Where a record was read from, in daytag's order.
enum class DefaultsSource : std::uint8_t {
  kUserFile,
  kSystemFile,
  kExecutable
};

// The two files daytag looks at before its own record.
struct DefaultsFiles {
  std::string user;    // "" when neither XDG_CONFIG_HOME nor HOME is known
  std::string system;  // kSystemDefaultsFile outside tests
};

// The files for the values of XDG_CONFIG_HOME and HOME (nullptr when
// unset). An empty or relative XDG_CONFIG_HOME counts as unset, as the XDG
// base directory rules say.
DefaultsFiles DefaultsFilesFor(const char* xdg_config_home, const char* home);
// DefaultsFilesFor with this process's environment.
DefaultsFiles DefaultsFilesOfProcess();

// What reading one defaults file came to.
struct DefaultsFileRead {
  enum class Kind : std::uint8_t { kRead, kMissing, kFailed };
  Kind kind = Kind::kMissing;
  std::string why;  // kFailed: what is wrong, after "PATH: "
};

// What keeps a file of size bytes, whose first bytes were read into head,
// from being a defaults record of this version: "" when nothing does.
std::string DefaultsRecordFault(std::int64_t size, const DefaultsBlock& head);

// Reads the record in path into *record. kMissing when path does not
// exist (nor does a folder on its way); kFailed, *record untouched, for a
// folder, a file that cannot be read, or one that is not exactly the 243
// bytes of a record of this version (marker first).
DefaultsFileRead ReadDefaultsFile(DosEnv& env, std::string_view path,
                                  DefaultsBlock* record);

// The record a run starts with and where it came from.
struct LoadedDefaults {
  DefaultsBlock record;
  DefaultsSource source = DefaultsSource::kExecutable;
  std::string path;   // the file read; "" for the executable's record
  std::string error;  // "" when loaded; else "PATH: what is wrong"
  bool ok() const { return error.empty(); }
};

// The first of files.user and files.system that exists, else own (the
// executable's record). A file that exists but cannot be used is an error:
// daytag never falls back past a file the user meant to be read.
LoadedDefaults LoadDefaults(DosEnv& env, const DefaultsFiles& files,
                            const DefaultsBlock& own);

// "Stored defaults from PATH" (or "from the daytag executable"): the line
// that /S adds below the settings.
std::string DefaultsOriginLine(const LoadedDefaults& loaded);

}  // namespace daytag

#endif  // DAYTAG_HOST_DEFAULTS_FILES_H_
