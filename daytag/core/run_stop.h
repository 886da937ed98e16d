// The run-time error stop as a value: a checked file operation failed and
// the run ends at once. The step that meets it returns it; every caller
// hands it on untouched, and the driver writes "Runtime error NNN at
// LOCATION." and returns its status, so that every destructor runs.
#ifndef DAYTAG_DAYTAG_CORE_RUN_STOP_H_
#define DAYTAG_DAYTAG_CORE_RUN_STOP_H_

#include <string>
#include <string_view>
#include <utility>

#include "host/dos_code.h"

namespace daytag {

class RunStop {
 public:
  // No stop: the run goes on.
  RunStop() = default;
  // A stop with the failed call's code and where it happened.
  RunStop(DosCode code, std::string location)
      : stopped_(true),
        status_(code.number()),
        location_(std::move(location)) {}

  // A stop that ends the run without a line of its own, with status: the
  // reader of standard output is gone, and the run ends as a filter does.
  static RunStop Quiet(int status) {
    RunStop stop;
    stop.stopped_ = true;
    stop.quiet_ = true;
    stop.status_ = status;
    return stop;
  }

  explicit operator bool() const { return stopped_; }
  // True for a stop whose line is not written.
  bool quiet() const { return quiet_; }
  // "Runtime error NNN at LOCATION." (three digits at least).
  std::string Line() const;
  // The exit status: the code, or 1 for a code of 0.
  int Status() const { return status_ == 0 ? 1 : status_; }

 private:
  bool stopped_ = false;
  bool quiet_ = false;
  int status_ = 0;  // the code's number, or a quiet stop's status
  std::string location_;
};

// The stop for a failed code, or no stop for kDosOk.
inline RunStop StopOnError(DosCode code, std::string_view location) {
  if (!code) return {};
  return {code, std::string(location)};
}

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_RUN_STOP_H_
