// The progress line of a long run: when the console is a terminal and the
// run has lasted a second, one status line tells how many of the files
// found are done and which one is in hand, changed at most ten times a
// second. A watch shows, from its start, how many files it handled and
// the last one. The line is erased before any other console line and at
// the end; a console that is no terminal never sees it.
#ifndef DAYTAG_DAYTAG_CORE_PROGRESS_H_
#define DAYTAG_DAYTAG_CORE_PROGRESS_H_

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

// The text of the line: "12 of 3000 files done, now KORVELIN.QWK" (unit:
// what is counted, "files" for a run).
std::string ProgressText(std::size_t done, std::size_t found,
                         std::string_view name,
                         std::string_view unit = "files");

// The line of a watch: "watching mail/*.QWK: 12 handled, last KORJUL04.QWK"
// (without the last name while there is none).
std::string WatchText(std::string_view spec, std::size_t handled,
                      std::string_view last);

class Progress {
 public:
  explicit Progress(Console* console, MonotonicClock clock = SteadyMilliseconds)
      : console_(console), clock_(std::move(clock)) {}
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The run starts with found files (or other units: an undo's steps) to
  // do; its clock starts now.
  void Start(std::size_t found, std::string_view unit = "files");
  // The file name is taken in hand after done files: the line changes when
  // the run has lasted a second and the last change is 100 ms old.
  void Step(std::size_t done, std::string_view name);
  // Erases the line when it is shown (before writing to standard output,
  // which may be the same terminal, and at the end).
  void Clear();

  // From now on the line is the watch's of spec, shown at once; Step
  // leaves it alone.
  void Watch(std::string_view spec);
  // The watch handled one more file, name: the line changes when the last
  // change is 100 ms old.
  void Handled(std::string_view name);
  // The watch waits: the line shows the latest count.
  void Idle();

 private:
  Console* console_;
  MonotonicClock clock_;
  bool running_ = false;
  bool shown_ = false;
  std::size_t found_ = 0;
  std::string_view unit_ = "files";
  std::int64_t start_ = 0;
  std::int64_t last_ = 0;
  bool watching_ = false;
  bool stale_ = false;  // the watch's line lags behind its count
  std::string spec_;
  std::size_t handled_ = 0;
  std::string last_name_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_CORE_PROGRESS_H_
