// Watch mode (--watch): the FileSpec's folder is watched from before the
// run's search, and after the run every entry that arrives there and
// matches the FileSpec goes through the run's per-file steps, one at a
// time, in the order they came. What the run itself leaves in the folder
// (renamed, numbered or copied names, files handled and left, the log and
// the journal) never comes back as an arrival.
#ifndef DAYTAG_DAYTAG_WATCH_H_
#define DAYTAG_DAYTAG_WATCH_H_

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daytag/journal.h"
#include "daytag/progress.h"
#include "daytag/run_state.h"
#include "host/arrival_queue.h"

namespace daytag {

class FolderWatch final : public ChangeRecorder {
 public:
  FolderWatch(RunState& state, Progress& progress);
  ~FolderWatch() override;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts the watch on SourceDir, before the run's search, and takes the
  // place of the run's recorder (passing every change on to it). 0, or the
  // exit status 1 after the console line when the folder cannot be
  // watched.
  // REQUIRES: CheckFileSpec ran and the run's recorder is in place.
  int Start();

  // After the per-file steps of the file in FoundEntry (the run's or an
  // arrival's): what they left in the folder is no arrival, except a file
  // they left for later (another process writes it), which comes again.
  void AfterFile(bool left_for_later);

  // The watch itself: each arrival that matches the FileSpec is put into
  // FoundEntry, as the search would, and handed to handle_file, which runs
  // the per-file steps and tells whether they left it for later. Ends with
  // 0 on an interrupt signal (the file in hand finished), 1 after a console
  // line when the folder was deleted or moved away or its events cannot be
  // read.
  int Run(const std::function<bool()>& handle_file);

  // ChangeRecorder: notes the names the run makes in the folder.
  void Record(const Change& change) override;
  void Stopping(std::string_view line) override;

 private:
  // FoundEntry for the arrival name, as a search gives it: false when the
  // entry is gone or does not match the FileSpec.
  bool FillEntry(const std::string& name);
  // The run's picture of the folder follows the entries that left it.
  void ForgetDepartures();
  bool InFolder(std::string_view path) const;

  RunState& state_;
  Progress& progress_;
  std::unique_ptr<ArrivalQueue> queue_;
  ChangeRecorder* next_ = nullptr;  // the run's own recorder, if any
  std::array<char, 11> form_{};
  bool target_is_source_ = false;
  std::vector<std::string> made_;  // names made in the folder, this file
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_WATCH_H_
