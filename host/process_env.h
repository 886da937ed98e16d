// What the running process is and what it asks of the system beside the
// DOS services: its own program file, its environment, the canonical form
// of a path, folders made, another program run. Default() is the POSIX
// implementation; tests put a double of their own in its place.
#ifndef DAYTAG_HOST_PROCESS_ENV_H_
#define DAYTAG_HOST_PROCESS_ENV_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_code.h"

namespace daytag {

// How a program that ProcessEnv::RunProgram ran has ended.
struct ProgramEnd {
  bool exited = false;  // by its own exit (false: a signal ended it)
  int status = 0;       // exited: its exit status
};

// The standard streams of a process.
enum class StandardStream : std::uint8_t { kInput, kOutput };

class ProcessEnv {
 public:
  virtual ~ProcessEnv() = default;

  // The POSIX implementation; lives for the whole program.
  static ProcessEnv* Default();

  // The absolute path of the file this process runs from.
  virtual DosCode ProgramPath(std::string* path) = 0;
  // True when the standard stream is a terminal.
  virtual bool IsTerminal(StandardStream stream) = 0;
  // The value of the environment variable name; nullopt when it is not set.
  virtual std::optional<std::string> GetVariable(std::string_view name) = 0;
  // The absolute path of the file that path reaches, every symbolic link
  // followed (realpath); the path must exist.
  virtual DosCode CanonicalPath(std::string_view path, std::string* real) = 0;
  // Makes the folder path and each missing folder on its way; 0 when it
  // exists already. A failure's Reason() gives the system's words.
  virtual DosCode MakeFolders(std::string_view path) = 0;
  // True when path is the file of a program running now, which no one may
  // open for writing (Linux's ETXTBSY). Changes nothing.
  virtual bool IsRunningProgram(std::string_view path) = 0;
  // Runs argv (argv[0] looked up in PATH, no shell) with standard input and
  // error on /dev/null, collects the first max_output bytes of its standard
  // output into *output and waits for its end (*end). Fails only when the
  // program could not be started or waited for; one that cannot be found
  // exits with 127.
  // REQUIRES: argv is not empty.
  virtual DosCode RunProgram(const std::vector<std::string>& argv,
                             std::size_t max_output, std::string* output,
                             ProgramEnd* end) = 0;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_PROCESS_ENV_H_
