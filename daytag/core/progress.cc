#include "daytag/core/progress.h"

#include <chrono>

namespace daytag {

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ProgressText(std::size_t done, std::size_t found,
                         std::string_view name, std::string_view unit) {
  std::string text = std::to_string(done);
  text += " of ";
  text += std::to_string(found);
  text += ' ';
  text += unit;
  text += " done, now ";
  text += name;
  return text;
}

std::string WatchText(std::string_view spec, std::size_t handled,
                      std::string_view last) {
  std::string text = "watching ";
  text += spec;
  text += ": ";
  text += std::to_string(handled);
  text += " handled";
  if (!last.empty()) {
    text += ", last ";
    text += last;
  }
  return text;
}

void Progress::Start(std::size_t found, std::string_view unit) {
  running_ = console_ != nullptr && console_->IsTerminal();
  found_ = found;
  unit_ = unit;
  start_ = running_ ? clock_() : 0;
  last_ = start_;
}

void Progress::Step(std::size_t done, std::string_view name) {
  if (!running_ || watching_) return;
  std::int64_t now = clock_();
  if (now - start_ < kProgressDelayMs) return;
  if (shown_ && now - last_ < kProgressIntervalMs) return;
  console_->ShowStatus(ProgressText(done, found_, name, unit_));
  shown_ = true;
  last_ = now;
}

void Progress::Clear() {
  if (!shown_) return;
  console_->ClearStatus();
  shown_ = false;
}

void Progress::Watch(std::string_view spec) {
  running_ = console_ != nullptr && console_->IsTerminal();
  watching_ = true;
  spec_ = spec;
  handled_ = 0;
  last_name_.clear();
  stale_ = true;
  Idle();
}

void Progress::Handled(std::string_view name) {
  ++handled_;
  last_name_ = name;
  stale_ = true;
  if (!running_) return;
  if (shown_ && clock_() - last_ < kProgressIntervalMs) return;
  Idle();
}

void Progress::Idle() {
  if (!running_ || !watching_ || (shown_ && !stale_)) return;
  console_->ShowStatus(WatchText(spec_, handled_, last_name_));
  shown_ = true;
  stale_ = false;
  last_ = clock_();
}

}  // namespace daytag
