// Watch mode (--watch): the FileSpec's folder is watched from before the
// run's search, and after the run every entry that arrives there and
// matches the FileSpec goes through the run's per-file steps, one at a
// time, in the order they came. What the run itself leaves in the folder
// (renamed, numbered or copied names, files handled and left, the log and
// the journal) never comes back as an arrival.
#ifndef DAYTAG_DAYTAG_WATCH_WATCH_H_
#define DAYTAG_DAYTAG_WATCH_WATCH_H_

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daytag/core/change_recorder.h"
#include "daytag/core/progress.h"
#include "daytag/core/run_changes.h"
#include "daytag/core/run_context.h"
#include "daytag/core/run_stop.h"
#include "daytag/watch/arrival_queue.h"

namespace daytag {

class FolderWatch final : public ChangeRecorder {
 public:
  // caches' source folder follows what arrives and leaves; next: the run's
  // own recorder, which the watch passes every change on to (none when
  // nullptr).
  FolderWatch(RunCaches& caches, Progress& progress, ChangeRecorder* next);
  ~FolderWatch() override = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Before the run's search: starts the watch on run's SourceDir. No stop,
  // or Told after the console line when the folder cannot be watched.
  // REQUIRES: run outlives the watch, and its recorder is this watch.
  [[nodiscard]] RunStop Start(const RunContext& run);

  // After the per-file steps of entry (the run's or an arrival's): what
  // they left in the folder is no arrival, except a file they left for
  // later (another process writes it), which comes again.
  void AfterFile(const SearchRec& entry, bool left_for_later);

  // What the watch hands each arrival to: the entry as the search would
  // give it; the per-file steps run on it, *later tells whether they left
  // it for later, and a stop they met ends the watch.
  // closed_here: the folder's events saw every open of it closed.
  using HandleFile = std::function<RunStop(const SearchRec& entry,
                                           bool closed_here, bool* later)>;

  // The watch itself: each arrival that matches the FileSpec goes to
  // handle_file. Ends without a stop on an interrupt signal (the file in
  // hand finished), Told after a console line when the folder was deleted
  // or moved away or its events cannot be read, or with the stop a file's
  // steps met.
  [[nodiscard]] RunStop Run(const HandleFile& handle_file);

  // ChangeRecorder: notes what the run does in the folder.
  RunStop Record(const Change& change) override;
  // The change last recorded was not made: neither the watch nor the run's
  // recorder keeps it.
  void Retract() override;
  // A file of the folder that a rename gave a new inode number is asked
  // again when the watch notes what the run left.
  RunStop Renumbered(std::string_view path, const FileId& id) override;
  // Only the run's own recorder reads a change's facts.
  bool WantsFacts() const override {
    return next_ != nullptr && next_->WantsFacts();
  }

 private:
  // One change of the file in hand, by the names it touched in the folder
  // (empty: outside it).
  struct Step {
    ChangeKind kind;
    std::string from;
    std::string to;
  };

  // AfterFile, for an arrival whose facts the queue read (*arrived), or an
  // entry of the run's search (nullptr: the disk is asked).
  void Settle(const SearchRec& entry, bool left_for_later,
              const FileInfo* arrived);
  // *found for the arrival as the search gives an entry of the same facts:
  // false when it does not match the FileSpec.
  bool FillEntry(const Arrival& arrival, SearchRec* found);
  // The run's picture of the folder follows the entries that left it.
  void ForgetDepartures();
  bool InFolder(std::string_view path) const;

  const RunContext* run_ = nullptr;  // from Start on
  RunCaches& caches_;
  Progress& progress_;
  std::unique_ptr<ArrivalQueue> queue_;
  ChangeRecorder* const next_;  // the run's own recorder, if any
  std::array<char, 11> form_{};
  bool target_is_source_ = false;
  std::vector<Step> steps_;  // what the file in hand's steps did
  // For each change recorded for the file in hand: whether it is in steps_.
  std::vector<bool> in_folder_;
  bool renumbered_ = false;  // a step of the file in hand gave it a new inode
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_WATCH_WATCH_H_
