/*
 * Ends the process on a failed operation: one line goes to the recorder, if set, then to the
 * console, before the exit.
 */
#include "daytag/run_state.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "daytag/journal.h"

namespace daytag {

void RuntimeErrorStop(RunState& state, std::uint16_t code,
                      std::string_view location) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(code));
  std::string line = "Runtime error ";
  line += digits;
  line += " at ";
  line += location;
  line += ".";
  // Told once: what the recorder does must not lead here again.
  if (ChangeRecorder* recorder = state.recorder) {
    state.recorder = nullptr;
    recorder->Stopping(line);
  }
  state.console->WriteLine(line);
  // _Exit neither flushes stdio nor runs destructors, so text still buffered in stdout would be
  // lost without this.
  std::fflush(stdout);
  std::_Exit(code == 0 ? 1 : code);
}

}  // namespace daytag
