#include "daytag/core/run_stop.h"

#include <csignal>
#include <cstdio>

namespace daytag {

std::string RunStop::Line() const {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", code_);
  std::string line = "Runtime error ";
  line += digits;
  line += " at ";
  line += location_;
  line += ".";
  return line;
}

int RunStop::Status() const {
  // A signal ends a program with 128 plus its number, as the shell tells it.
  constexpr int kSignalBase = 128;
  switch (kind_) {
    case Kind::kNone:
      return 0;
    case Kind::kRuntimeError:
      return code_ == 0 ? 1 : code_;
    case Kind::kOutputGone:
      return kSignalBase + SIGPIPE;
    case Kind::kTold:
      return 1;
    case Kind::kSignal:
      return kSignalBase + code_;
  }
  return 1;
}

}  // namespace daytag
