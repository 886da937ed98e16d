// A ProcessEnv of a test's own making: the program path, the terminals, the
// variables, the canonical names, the running programs and what a program run
// answers are set by the test, and every folder made and program run is
// recorded. Nothing touches the system.
#ifndef DAYTAG_TESTS_FAKE_PROCESS_ENV_H_
#define DAYTAG_TESTS_FAKE_PROCESS_ENV_H_

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/process_env.h"

namespace daytag::testing {

class FakeProcessEnv : public ProcessEnv {
 public:
  // What RunProgram answers for argv: the output, and the code of the run.
  using Program = std::function<DosCode(const std::vector<std::string>& argv,
                                        std::string* output, ProgramEnd* end)>;

  DosCode ProgramPath(std::string* path) override {
    if (program_path.empty()) return kDosFileNotFound;
    *path = program_path;
    return kDosOk;
  }
  bool IsTerminal(StandardStream stream) override {
    return stream == StandardStream::kInput ? input_terminal : output_terminal;
  }
  std::optional<std::string> GetVariable(std::string_view name) override {
    auto it = variables.find(std::string(name));
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }
  // The name as canonical names say; a name they do not hold is missing.
  DosCode CanonicalPath(std::string_view path, std::string* real) override {
    auto it = canonical.find(std::string(path));
    if (it == canonical.end()) return kDosFileNotFound;
    *real = it->second;
    return kDosOk;
  }
  DosCode MakeFolders(std::string_view path) override {
    made_folders.emplace_back(path);
    return make_folders_code;
  }
  bool IsRunningProgram(std::string_view path) override {
    return running.contains(std::string(path));
  }
  // Without a program every run exits with 127, as one not found does.
  DosCode RunProgram(const std::vector<std::string>& argv,
                     std::size_t max_output, std::string* output,
                     ProgramEnd* end) override {
    runs.push_back(argv);
    *end = ProgramEnd{true, 127};
    if (!program) return kDosOk;
    std::string all;
    const DosCode code = program(argv, &all, end);
    output->append(all.substr(0, max_output));
    return code;
  }

  std::string program_path;
  bool input_terminal = false;
  bool output_terminal = false;
  std::map<std::string, std::string> variables;
  std::map<std::string, std::string> canonical;
  std::set<std::string> running;
  Program program;
  DosCode make_folders_code;
  std::vector<std::string> made_folders;
  std::vector<std::vector<std::string>> runs;
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_FAKE_PROCESS_ENV_H_
