// What a per-file step came to, as one value: done, failed with the file's
// error text, left for a later run, or the run-time error stop. The step
// that meets a failure returns it at once; the driver takes the text from
// the outcome for the console, the log and the dry run's line.
#ifndef DAYTAG_DAYTAG_CORE_STEP_OUTCOME_H_
#define DAYTAG_DAYTAG_CORE_STEP_OUTCOME_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/lstring.h"
#include "daytag/core/error_text.h"
#include "daytag/core/run_stop.h"
#include "host/dos_code.h"

namespace daytag {

class StepOutcome {
 public:
  // Done: the step went through.
  StepOutcome() = default;
  // The stop stop (done for no stop): a stop is handed on untouched.
  StepOutcome(RunStop stop)  // NOLINT(google-explicit-constructor)
      : kind_(stop ? Kind::kStopped : Kind::kDone), stop_(std::move(stop)) {}

  // The file failed; text is its error (the log's "Error : " line).
  static StepOutcome Failed(std::string_view text) {
    return {Kind::kFailed, text, kDosOk};
  }
  // A host call of the step failed with code: ErrorNumberText's text, and
  // the code, whose reason follows the text on the console.
  static StepOutcome CallFailed(DosCode code, std::string_view action) {
    return {Kind::kFailed, ErrorNumberText(code, action), code};
  }
  // The file is left for a later run with text, and counts as no failure.
  static StepOutcome Later(std::string_view text) {
    return {Kind::kLater, text, kDosOk};
  }

  // Neither failed, nor left, nor stopped.
  bool done() const { return kind_ == Kind::kDone; }
  bool failed() const { return kind_ == Kind::kFailed; }
  bool later() const { return kind_ == Kind::kLater; }
  bool stopped() const { return kind_ == Kind::kStopped; }
  // The stop (no stop unless stopped()).
  const RunStop& stop() const { return stop_; }
  // The file's error text; "" when done or stopped.
  std::string_view text() const { return text_.view(); }
  // The failed host call behind text() (kDosOk when none).
  DosCode code() const { return code_; }
  // The console's form of text(): with the host's reason after it.
  std::string Line() const { return WithReason(text(), code_); }

 private:
  enum class Kind : std::uint8_t { kDone, kFailed, kLater, kStopped };
  StepOutcome(Kind kind, std::string_view text, DosCode code)
      : kind_(kind), text_(text), code_(code) {}

  Kind kind_ = Kind::kDone;
  LString<255> text_;
  DosCode code_;
  RunStop stop_;
};

// What the steps of one file did: where the file went, and how they ended.
struct FileOutcome {
  std::string renamed_to;      // the new path; "" when the file kept its name
  std::string transferred_to;  // where it was copied or moved; "" for neither
  StepOutcome result;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_STEP_OUTCOME_H_
