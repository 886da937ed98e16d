// How daytag ended, before it becomes the exit status: ExitStatus is the
// one place that makes one.
#ifndef DAYTAG_DAYTAG_RUN_RUN_END_H_
#define DAYTAG_DAYTAG_RUN_RUN_END_H_

#include <utility>

#include "daytag/core/run_stop.h"

namespace daytag {

struct RunEnd {
  static RunEnd Stopped(RunStop stop) {
    RunEnd end;
    end.stop = std::move(stop);
    return end;
  }
  static RunEnd Went(bool failed) {
    RunEnd end;
    end.failed = failed;
    return end;
  }
  static RunEnd Refused() {
    RunEnd end;
    end.refused = true;
    return end;
  }

  // What ended it early: none when it went its way.
  RunStop stop;
  // It went its way, and a file failed (of an undo: a step was left or
  // could not be taken back).
  bool failed = false;
  // The command line cannot run: nothing ran.
  bool refused = false;
};

// 0 for a run that went its way, 1 when a file failed, 2 for a command
// line refused; for a stop, the failed call's code (1 for a code of 0),
// 128 plus the signal (SIGPIPE's when standard output lost its reader),
// or 1 for a stop told.
int ExitStatus(const RunEnd& end);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_RUN_RUN_END_H_
