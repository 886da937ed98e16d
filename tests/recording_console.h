// A console that keeps the lines written, for tests.
#ifndef DAYTAG_TESTS_RECORDING_CONSOLE_H_
#define DAYTAG_TESTS_RECORDING_CONSOLE_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/console.h"

namespace daytag {

class RecordingConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override { lines.emplace_back(text); }
  void ClearScreen() override { ++clears; }
  std::vector<std::string> lines;
  int clears = 0;
};

}  // namespace daytag

#endif  // DAYTAG_TESTS_RECORDING_CONSOLE_H_
