#include "daytag/run/run_end.h"

#include <csignal>

namespace daytag {

int ExitStatus(const RunEnd& end) {
  constexpr int kRefusedStatus = 2;
  // A signal ends a program with 128 plus its number, as the shell tells it.
  constexpr int kSignalBase = 128;
  if (end.refused) return kRefusedStatus;
  const RunStop& stop = end.stop;
  switch (stop.kind()) {
    case RunStop::Kind::kNone:
      return end.failed ? 1 : 0;
    case RunStop::Kind::kRuntimeError:
      return stop.number() == 0 ? 1 : stop.number();
    case RunStop::Kind::kOutputGone:
      return kSignalBase + SIGPIPE;
    case RunStop::Kind::kTold:
      return 1;
    case RunStop::Kind::kSignal:
      return kSignalBase + stop.number();
  }
  return 1;
}

}  // namespace daytag
