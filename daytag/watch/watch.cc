#include "daytag/watch/watch.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/dos_names.h"
#include "common/file_spec.h"
#include "daytag/core/error_text.h"
#include "daytag/core/log_journal_ids.h"
#include "host/folder_watch.h"

namespace daytag {
namespace {

// The folder as its lines name it: the current directory has no prefix.
std::string FolderName(const RunContext& run) {
  return run.SourceDir.empty() ? std::string("./") : run.SourceDir.str();
}

// True when the last parts of the two paths are one name (DOS names hold
// no case).
bool SameBaseName(std::string_view a, std::string_view b) {
  a = SplitFileSpec(a).name;
  b = SplitFileSpec(b).name;
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

FolderWatch::FolderWatch(RunCaches& caches, Progress& progress,
                         ChangeRecorder* next)
    : caches_(caches), progress_(progress), next_(next) {}

RunStop FolderWatch::Start(const RunContext& run) {
  run_ = &run;
  const Settings& s = run.settings;
  if (s.FileSpec.empty()) {
    run_->console->WriteLine(
        "No filespec specified to watch. Terminating program...");
    return RunStop::Told();
  }
  std::unique_ptr<FolderEvents> events;
  if (DosCode code = run_->env->WatchFolder(run_->SourceDir, &events)) {
    run_->console->WriteLine(
        code == kDosPathNotFound
            ? std::string(kNoDirectoryText)
            : "Directory " + FolderName(*run_) + " cannot be watched (error " +
                  std::to_string(code.number()) + "). Terminating program...");
    run_->console->WriteLine(CauseLine(run_->SourceDir.view(), code));
    return RunStop::Told();
  }
  form_ = PatternForm(SplitFileSpec(s.FileSpec.view()).name);
  // A transfer into the watched folder itself makes names there too.
  FileId source;
  FileId target;
  target_is_source_ =
      s.TransferMode != TransferMode::kNeither &&
      run_->env->GetFileId(FolderName(*run_), &source) == kDosOk &&
      run_->env->GetFileId(
          s.TargetDir.empty() ? std::string("./") : s.TargetDir.str(),
          &target) == kDosOk &&
      source == target;

  ArrivalChecks checks;
  checks.log_or_journal = [this](std::string_view path, const FileId& id) {
    RunFileIds& ids = caches_.file_ids;
    if ((ids.log_id_known && id == ids.log_id) ||
        (run_->journal_id_known && id == run_->journal_id)) {
      return true;
    }
    // A log moved away (rotated) is made anew by the next entry, under its
    // own name (the log has no other): only a candidate of that name has
    // the log's identity read again.
    if (ids.log_id_known &&
        !SameBaseName(path, run_->settings.LogFileName.view())) {
      return false;
    }
    ids.log_id_known = false;
    return IsLogFile(*run_, caches_, path, &id);
  };
  // The same check a run makes before it touches a file, asking the file
  // itself each time: the list of writers the host took at the first call
  // grows old in a watch.
  checks.open_for_writing = [this](std::string_view path,
                                   const FileInfo& info) {
    Writers writers = Writers::kNone;
    return run_->env->OpenForWriting(path, info.id, /*ask_file=*/true,
                                     &writers) == kDosOk &&
           writers == Writers::kSome;
  };
  // Before each wait the run's picture of the folder follows what left it,
  // so that departures with no arrival after them are not kept for long.
  checks.before_wait = [this] {
    ForgetDepartures();
    progress_.Idle();
  };
  queue_ = std::make_unique<ArrivalQueue>(*run.env, run.SourceDir.str(),
                                          std::move(events), std::move(checks));
  return {};
}

RunStop FolderWatch::Record(const Change& change) {
  Step step{change.kind, {}, {}};
  if (InFolder(change.from)) step.from = SplitFileSpec(change.from).name;
  if (change.kind != ChangeKind::kDelete && InFolder(change.to)) {
    step.to = SplitFileSpec(change.to).name;
  }
  const bool in_folder = !step.from.empty() || !step.to.empty();
  in_folder_.push_back(in_folder);
  if (in_folder) steps_.push_back(step);
  return next_ != nullptr ? next_->Record(change) : RunStop();
}

void FolderWatch::Retract() {
  if (!in_folder_.empty()) {
    if (in_folder_.back() && !steps_.empty()) steps_.pop_back();
    in_folder_.pop_back();
  }
  if (next_ != nullptr) next_->Retract();
}

RunStop FolderWatch::Renumbered(std::string_view path, const FileId& id) {
  if (InFolder(path)) renumbered_ = true;
  return next_ != nullptr ? next_->Renumbered(path, id) : RunStop();
}

bool FolderWatch::InFolder(std::string_view path) const {
  std::string_view dir = SplitFileSpec(path).dir;
  return dir == run_->SourceDir.view() ||
         (target_is_source_ && dir == run_->settings.TargetDir.view());
}

void FolderWatch::AfterFile(const SearchRec& entry, bool left_for_later) {
  Settle(entry, left_for_later, nullptr);
}

void FolderWatch::Settle(const SearchRec& entry, bool left_for_later,
                         const FileInfo* arrived) {
  // Where the file in hand is now: under its name, under the name it was
  // renamed to, or out of the folder (empty).
  std::string at(entry.Name.view());
  for (const Step& step : steps_) {
    const bool ours = !at.empty() && step.from == at;
    switch (step.kind) {
      case ChangeKind::kRename:
      case ChangeKind::kMove:
        if (!step.from.empty()) queue_->Forget(step.from);
        if (!step.from.empty() && !step.to.empty()) {
          queue_->ExpectRename(step.from, step.to);
        }
        if (ours) {
          at = step.to;
        } else if (!step.to.empty()) {
          queue_->Handled(step.to);
        }
        break;
      case ChangeKind::kCopy:
        if (!step.to.empty()) queue_->Handled(step.to);
        break;
      case ChangeKind::kDelete:
        queue_->Forget(step.from);
        if (ours) at.clear();
        break;
    }
  }
  steps_.clear();
  const bool renumbered = std::exchange(renumbered_, false);
  in_folder_.clear();
  // A file left for later comes again at its writer's close.
  if (at.empty() || (left_for_later && at == entry.Name.view())) return;
  // A rename keeps identity, size and time (where it gave no new inode
  // number): an arrival is left as it came.
  if (arrived != nullptr && !renumbered) {
    queue_->HandledAs(at, *arrived);
  } else {
    queue_->Handled(at);
  }
}

RunStop FolderWatch::Run(const HandleFile& handle_file) {
  progress_.Watch(run_->settings.FileSpec.view());
  for (;;) {
    Arrival arrival = queue_->Next();
    switch (arrival.kind) {
      case Arrival::Kind::kInterrupted:
        return {};
      case Arrival::Kind::kFolderGone:
        run_->console->WriteLine("Directory " + FolderName(*run_) +
                                 " was deleted or moved away. Terminating "
                                 "program...");
        return RunStop::Told();
      case Arrival::Kind::kFailed:
        run_->console->WriteLine("Directory " + FolderName(*run_) +
                                 " cannot be watched (error " +
                                 std::to_string(arrival.code.number()) +
                                 "). Terminating program...");
        return RunStop::Told();
      case Arrival::Kind::kFreshPass:
        // Events were lost: the folder (the handle the run opened) is read
        // again at its next use.
        queue_->TakeDepartures();
        caches_.source_folder.Reread();
        continue;
      case Arrival::Kind::kFile:
        break;
    }
    ForgetDepartures();
    SearchRec entry;
    if (!FillEntry(arrival, &entry)) continue;
    bool later = false;
    if (RunStop stop = handle_file(entry, arrival.closed_here, &later)) {
      return stop;
    }
    Settle(entry, later, &arrival.info);
    progress_.Handled(arrival.name);
  }
}

bool FolderWatch::FillEntry(const Arrival& arrival, SearchRec* found) {
  if (!MatchesPattern(arrival.name, form_)) return false;
  // What the host's search makes of the same facts of the entry.
  const FileInfo& info = arrival.info;
  found->Attr = info.attr;
  found->Time = LocalStamp(info.time.sec);
  found->Size = SearchSize(info.size);
  found->Name = arrival.name;
  found->id = info.id;
  RunFolder& folder = caches_.source_folder;
  if (folder.is_open()) {
    const bool directory = (found->Attr & kAttrDirectory) != 0;
    folder.known().Add(arrival.name,
                       directory ? NameKind::kDirectory : NameKind::kFile);
  }
  return true;
}

void FolderWatch::ForgetDepartures() {
  std::vector<std::string> gone = queue_->TakeDepartures();
  if (!caches_.source_folder.is_open()) return;
  for (const std::string& name : gone) {
    caches_.source_folder.known().Remove(name);
  }
}

}  // namespace daytag
