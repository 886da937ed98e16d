// The dry run's line per file: what the run would make of it, built from the
// changes its steps made on the dry run's host.
#ifndef DAYTAG_DAYTAG_PREVIEW_PREVIEW_H_
#define DAYTAG_DAYTAG_PREVIEW_PREVIEW_H_

#include <string>
#include <string_view>
#include <vector>

#include "daytag/core/change_recorder.h"
#include "daytag/core/run_context.h"

namespace daytag {

// Keeps the changes of the file in hand.
class ChangeList final : public ChangeRecorder {
 public:
  RunStop Record(const Change& change) override {
    changes.push_back(change);
    return {};
  }
  void Retract() override {
    if (!changes.empty()) changes.pop_back();
  }
  // A line names the changes only.
  bool WantsFacts() const override { return false; }
  std::vector<Change> changes;
};

// "OLD -> FINAL", then ", replacing PATH" for each file in the way that
// would be deleted, ", copied to PATH" or ", moved to PATH", and ": " with
// the error text when the file's steps would end with one. FINAL is the old
// path when the file would keep its name.
// REQUIRES: the per-file steps ran for the entry in hand.
std::string PreviewLine(const RunContext& run, const FileRecord& file,
                        const std::vector<Change>& changes);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_PREVIEW_PREVIEW_H_
