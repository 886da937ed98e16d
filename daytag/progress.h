// The progress line of a long run: when the console is a terminal and the
// run has lasted a second, one status line tells how many of the files
// found are done and which one is in hand, changed at most ten times a
// second. It is erased before any other console line and at the end; a
// console that is no terminal never sees it.
#ifndef DAYTAG_DAYTAG_PROGRESS_H_
#define DAYTAG_DAYTAG_PROGRESS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/console.h"

namespace daytag {

// Milliseconds of a clock that never goes back.
using MonotonicClock = std::function<std::int64_t()>;
std::int64_t SteadyMilliseconds();

inline constexpr std::int64_t kProgressDelayMs = 1000;
inline constexpr std::int64_t kProgressIntervalMs = 100;

// The text of the line: "12 of 3000 files done, now KORVELIN.QWK".
std::string ProgressText(std::size_t done, std::size_t found,
                         std::string_view name);

class Progress {
 public:
  explicit Progress(Console* console, MonotonicClock clock = SteadyMilliseconds)
      : console_(console), clock_(std::move(clock)) {}
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The run starts with found files to do; its clock starts now.
  void Start(std::size_t found);
  // The file name is taken in hand after done files: the line changes when
  // the run has lasted a second and the last change is 100 ms old.
  void Step(std::size_t done, std::string_view name);
  // Erases the line when it is shown (before writing to standard output,
  // which may be the same terminal, and at the end).
  void Clear();

 private:
  Console* console_;
  MonotonicClock clock_;
  bool running_ = false;
  bool shown_ = false;
  std::size_t found_ = 0;
  std::int64_t start_ = 0;
  std::int64_t last_ = 0;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_PROGRESS_H_
