/*
 * Turns a folder's events into per-file steps of a run. Start checks the folder, builds the
 * arrival queue and hooks itself in front of the run's recorder. From then on Record collects the
 * names a file's steps make, and AfterFile passes them to the queue so that they do not return as
 * arrivals. Run then loops: take an arrival, drop departed names from the run's picture of the
 * folder, fill FoundEntry, call the handler, settle the names. Start must return 0 before Run or
 * AfterFile, since both use the queue it creates.
 */
#include "daytag/watch.h"

#include <utility>

#include "common/file_spec.h"
#include "daytag/run_extras.h"
#include "daytag/transaction_log.h"
#include "host/dos_names.h"
#include "host/folder_watch.h"

namespace daytag {
namespace {

// The folder as its lines name it: the current directory has no prefix.
std::string FolderName(const RunState& state) {
  return state.SourceDir.empty() ? std::string("./") : state.SourceDir.str();
}

}  // namespace

FolderWatch::FolderWatch(RunState& state, Progress& progress)
    : state_(state), progress_(progress) {}

// Unhooks only while this object is still the recorder; after a failed Start it never was, and the
// run's own recorder stays.
FolderWatch::~FolderWatch() {
  if (state_.recorder == this) state_.recorder = next_;
}

int FolderWatch::Start() {
  const DefaultsBlock& s = state_.settings;
  if (s.FileSpec.empty()) {
    state_.console->WriteLine(
        "No filespec specified to watch. Terminating program...");
    return 1;
  }
  std::unique_ptr<FolderEvents> events;
  if (std::uint16_t code = WatchFolder(state_.SourceDir, &events)) {
    state_.console->WriteLine(
        code == kDosPathNotFound
            ? std::string("Directory does not exist. Terminating program...")
            : "Directory " + FolderName(state_) + " cannot be watched (error " +
                  std::to_string(code) + "). Terminating program...");
    return 1;
  }
  form_ = PatternForm(SplitFileSpec(s.FileSpec.view()).name);
  // A transfer into the watched folder itself makes names there too.
  FileId source;
  FileId target;
  // Identities are compared because two spellings can name one folder, such as "in/" and "./in/".
  // Transfer mode 'N' skips the lookups, and a failed lookup leaves this false.
  target_is_source_ =
      s.TransferMode != 'N' &&
      state_.env->GetFileId(FolderName(state_), &source) == kDosOk &&
      state_.env->GetFileId(
          s.TargetDir.empty() ? std::string("./") : s.TargetDir.str(),
          &target) == kDosOk &&
      source == target;

  ArrivalChecks checks;
  checks.own_file = [this](std::string_view path, const FileId& id) {
    // A log moved away (rotated) is made anew by the next entry: its
    // identity is read again each time.
    state_.LogIdKnown = false;
    return IsLogFile(state_, path, &id) ||
           (state_.JournalIdKnown && id == state_.JournalId);
  };
  // The same check a run makes before it touches a file, asking the file
  // itself each time: the list of writers the host took at the first call
  // grows old in a watch.
  checks.open_for_writing = [this](std::string_view path,
                                   const FileInfo& info) {
    bool writing = false;
    // A failed query counts as not being written, so the file is not held back for it.
    return state_.env->OpenForWriting(path, info.id, /*ask_file=*/true,
                                      &writing) == kDosOk &&
           writing;
  };
  checks.before_wait = [this] { progress_.Idle(); };
  queue_ = std::make_unique<ArrivalQueue>(*state_.env, state_.SourceDir.str(),
                                          std::move(events), std::move(checks));
  // The old recorder is saved before it is replaced, and only once nothing can fail any more.
  next_ = state_.recorder;
  state_.recorder = this;
  return 0;
}

void FolderWatch::Record(const Change& change) {
  // A deletion makes no name. The others wait in made_ until the file's steps are over.
  if (change.kind != ChangeKind::kDelete && InFolder(change.to)) {
    made_.emplace_back(SplitFileSpec(change.to).name);
  }
  if (next_ != nullptr) next_->Record(change);
}

void FolderWatch::Stopping(std::string_view line) {
  if (next_ != nullptr) next_->Stopping(line);
}

// Compares the text of the directory part, so a path counts only when spelled with the prefix of
// SourceDir or, where both are one folder, of TargetDir.
bool FolderWatch::InFolder(std::string_view path) const {
  std::string_view dir = SplitFileSpec(path).dir;
  return dir == state_.SourceDir.view() ||
         (target_is_source_ && dir == state_.settings.TargetDir.view());
}

void FolderWatch::AfterFile(bool left_for_later) {
  // After A.TXT becomes B.TXT, the queue is told of both: the old name from FoundEntry, the new
  // one from made_. A file left for later is not reported, so it can arrive again.
  if (!left_for_later) queue_->Handled(state_.FoundEntry.Name.view());
  for (const std::string& name : made_) queue_->Handled(name);
  made_.clear();
}

int FolderWatch::Run(const std::function<bool()>& handle_file) {
  progress_.Watch(state_.settings.FileSpec.view());
  for (;;) {
    Arrival arrival = queue_->Next();
    switch (arrival.kind) {
      case Arrival::Kind::kInterrupted:
        return 0;
      case Arrival::Kind::kFolderGone:
        state_.console->WriteLine("Directory " + FolderName(state_) +
                                  " was deleted or moved away. Terminating "
                                  "program...");
        return 1;
      case Arrival::Kind::kFailed:
        state_.console->WriteLine(
            "Directory " + FolderName(state_) + " cannot be watched (error " +
            std::to_string(arrival.code) + "). Terminating program...");
        return 1;
      case Arrival::Kind::kFreshPass:
        // Events were lost: the folder is read again at its next use.
        queue_->TakeDepartures();
        state_.source_folder.Release(*state_.env);
        continue;
      case Arrival::Kind::kFile:
        break;
    }
    // Must come before FillEntry: for a name that left and came back, the late removal would take
    // out the entry just added.
    ForgetDepartures();
    if (!FillEntry(arrival.name)) continue;
    // The handler runs first, as the argument, and fills made_ through Record before AfterFile
    // reads it.
    AfterFile(handle_file());
    progress_.Handled(arrival.name);
  }
}

bool FolderWatch::FillEntry(const std::string& name) {
  RunFolder& folder = state_.source_folder;
  DirSearch one;
  one.dir = state_.SourceDir.str();
  one.handle = folder.is_open() ? folder.handle() : kNoDir;
  // A search over a list of one name applies the FileSpec's pattern and fills FoundEntry just as
  // the run's search does.
  one.names = {DosName::Of(name, NameKind::kOther)};
  one.form = form_;
  one.mask = kAttrAny;
  if (state_.env->FindNext(&one, &state_.FoundEntry) != kDosOk) return false;
  if (folder.is_open()) {
    const bool directory = (state_.FoundEntry.Attr & kAttrDirectory) != 0;
    folder.known().Add(name,
                       directory ? NameKind::kDirectory : NameKind::kFile);
  }
  return true;
}

void FolderWatch::ForgetDepartures() {
  // Taken even when no picture is open, so that old departures do not pile up and strike names
  // from a later one.
  std::vector<std::string> gone = queue_->TakeDepartures();
  if (!state_.source_folder.is_open()) return;
  for (const std::string& name : gone) {
    state_.source_folder.known().Remove(name);
  }
}

}  // namespace daytag
