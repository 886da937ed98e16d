/*
 * Start decides whether progress is shown, Step redraws the status line within two time limits,
 * and Clear erases it if shown_ is set.
 */
#include "daytag/progress.h"

#include <chrono>

namespace daytag {

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ProgressText(std::size_t done, std::size_t found,
                         std::string_view name) {
  std::string text = std::to_string(done);
  text += " of ";
  text += std::to_string(found);
  text += " files done, now ";
  text += name;
  return text;
}

void Progress::Start(std::size_t found) {
  running_ = console_ != nullptr && console_->IsTerminal();
  found_ = found;
  start_ = running_ ? clock_() : 0;
  last_ = start_;
}

void Progress::Step(std::size_t done, std::string_view name) {
  if (!running_) return;
  std::int64_t now = clock_();
  if (now - start_ < kProgressDelayMs) return;
  // Once Clear has run, the interval is waived: drawn 1500 ms into the run and erased, the line
  // returns with a Step at 1520.
  if (shown_ && now - last_ < kProgressIntervalMs) return;
  console_->ShowStatus(ProgressText(done, found_, name));
  shown_ = true;
  last_ = now;
}

void Progress::Clear() {
  // Only Step sets shown_, past its running_ check, so a null console_ is never used here.
  if (!shown_) return;
  console_->ClearStatus();
  shown_ = false;
}

}  // namespace daytag
