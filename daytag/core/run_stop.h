// How a run ends early, as a value: a checked file operation failed (the
// run-time error stop), the reader of standard output went away, a signal
// came, or a step told the console why the run cannot go on ("...
// Terminating program..."). The step that meets it returns it; every
// caller hands it on untouched, and the driver writes its line (where it
// has one) and ends with its exit status (daytag/run/run_end.h), so that
// every destructor runs.
#ifndef DAYTAG_DAYTAG_CORE_RUN_STOP_H_
#define DAYTAG_DAYTAG_CORE_RUN_STOP_H_

#include <string>
#include <string_view>
#include <utility>

#include "host/dos_code.h"

namespace daytag {

class RunStop {
 public:
  enum class Kind {
    kNone,          // no stop
    kRuntimeError,  // a checked file operation failed: number() is its code
    kOutputGone,    // the reader of standard output is gone
    kTold,          // the console has the line that ends the run
    kSignal,        // number() is the signal
  };

  // No stop: the run goes on.
  RunStop() = default;
  // The run-time error stop with the failed call's code and where it
  // happened.
  RunStop(DosCode code, std::string location)
      : kind_(Kind::kRuntimeError),
        code_(code.number()),
        location_(std::move(location)) {}

  // The reader of standard output is gone: the run ends as a filter that
  // SIGPIPE ends, without a line.
  static RunStop OutputGone() { return RunStop(Kind::kOutputGone, 0); }
  // The console has the line that ends the run already.
  static RunStop Told() { return RunStop(Kind::kTold, 0); }
  // Signal sig came: the run ends after the step in hand, without a line.
  static RunStop Signal(int sig) { return RunStop(Kind::kSignal, sig); }

  explicit operator bool() const { return kind_ != Kind::kNone; }
  // True for a stop whose Line() is not written: all but the run-time
  // error stop.
  bool quiet() const { return kind_ != Kind::kRuntimeError; }
  // "Runtime error NNN at LOCATION." (three digits at least).
  std::string Line() const;
  Kind kind() const { return kind_; }
  // The failed call's code, or the signal's number; 0 for the others.
  int number() const { return code_; }

 private:
  RunStop(Kind kind, int number) : kind_(kind), code_(number) {}

  Kind kind_ = Kind::kNone;
  int code_ = 0;  // the code's number, or a signal's
  std::string location_;
};

// The stop for a failed code, or no stop for kDosOk.
inline RunStop StopOnError(DosCode code, std::string_view location) {
  if (!code) return {};
  return {code, std::string(location)};
}

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_RUN_STOP_H_
