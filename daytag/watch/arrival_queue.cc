#include "daytag/watch/arrival_queue.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/dos_names.h"
#include "host/interrupts.h"

namespace daytag {
namespace {

// A file still written is asked again after 2 ms, then after twice as long
// each time, up to half a second; later only its next close brings it back.
constexpr std::int64_t kFirstDelayMs = 2;
constexpr std::int64_t kLastDelayMs = 512;
constexpr std::int64_t kNotDue = -1;
// An entry that was only made is looked at this much later: a new file's
// close has come by then, and a link is a link.
constexpr std::int64_t kMadeDelayMs = 10;
// How many names of the queue's head are looked at ahead of their turn:
// one read of the events serves that many files, and a file is handed
// over a few files' steps after its look. More spares more reads, but
// then the writers of a burst, which the reads slow down, run further
// ahead of the watch: 16 doubled the median close to rename on ext4.
constexpr std::size_t kLookAhead = 4;

Arrival Ended(Arrival::Kind kind, DosCode code) {
  Arrival arrival;
  arrival.kind = kind;
  arrival.code = code;
  return arrival;
}

bool SameTime(const FileTime& a, const FileTime& b) {
  return a.sec == b.sec && a.nsec == b.nsec;
}

}  // namespace

ArrivalQueue::ArrivalQueue(DosEnv& env, std::string dir,
                           std::unique_ptr<FolderEvents> events,
                           ArrivalChecks checks)
    : env_(env),
      dir_(std::move(dir)),
      events_(std::move(events)),
      checks_(std::move(checks)) {}

ArrivalQueue::~ArrivalQueue() = default;

DosCode ArrivalQueue::Look(std::string_view name, FileInfo* info) {
  // The folder is held open: a name is looked up in it, not along the path.
  if (!folder_.is_open() && folder_.Open(dir_) != kDosOk) {
    return env_.GetFileInfo(dir_ + std::string(name), info);
  }
  return env_.GetFileInfoAt(folder_.get(), name, InfoWanted::kAll, info);
}

std::int64_t ArrivalQueue::Now() const {
  if (checks_.clock) return checks_.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Arrival ArrivalQueue::Next() {
  for (;;) {
    if (PendingInterrupt() != 0)
      return Ended(Arrival::Kind::kInterrupted, kDosOk);
    // Ready events are read when the queue runs dry, and meanwhile at
    // least every millisecond (so that the folder's loss ends the watch
    // at once).
    const std::int64_t now = Now();
    if ((queue_.empty() && looked_.empty()) || now - last_read_ >= 1) {
      last_read_ = now;
      if (DosCode code = Pump(0)) {
        return Ended(Arrival::Kind::kFailed, code);
      }
    }
    if (gone_) return Ended(Arrival::Kind::kFolderGone, kDosOk);
    if (overflow_) {
      overflow_ = false;
      looked_.clear();
      if (DosCode code = EnqueueFolder()) {
        return Ended(Arrival::Kind::kFailed, code);
      }
      return Ended(Arrival::Kind::kFreshPass, kDosOk);
    }
    const int wait = PromoteDue();
    LookAhead();
    if (!looked_.empty()) {
      if (looked_.front().confirm && looked_.front().read == reads_) {
        // An open made before the look may still wait in the kernel's
        // queue.
        last_read_ = Now();
        if (DosCode code = Pump(0)) {
          return Ended(Arrival::Kind::kFailed, code);
        }
        continue;
      }
      Looked next = std::move(looked_.front());
      looked_.pop_front();
      Arrival arrival;
      if (next.confirm ? Confirmed(next, &arrival)
                       : Ready(next.name, &arrival)) {
        arrival.name = std::move(next.name);
        return arrival;
      }
      continue;
    }
    // Every event the run's own steps caused has been read: what is still
    // expected of them never comes.
    renames_.clear();
    rename_cookies_.clear();
    if (checks_.before_wait) checks_.before_wait();
    if (DosCode code = Pump(wait)) {
      return Ended(Arrival::Kind::kFailed, code);
    }
  }
}

void ArrivalQueue::LookAhead() {
  while (!queue_.empty() && looked_.size() < kLookAhead) {
    Looked next;
    next.name = std::move(queue_.front());
    queue_.pop_front();
    queued_.Erase(next.name);
    // Only a file the events show closed here is looked at now.
    const Opens* opens = opens_.Find(next.name);
    if (checks_.open_for_writing && opens != nullptr && opens->AllClosed() &&
        Look(next.name, &next.info) == kDosOk &&
        (opens = ClosedHere(next.name, next.info)) != nullptr) {
      next.confirm = true;
      next.read = reads_;
      next.seen = opens->seen;
    }
    looked_.push_back(std::move(next));
  }
}

bool ArrivalQueue::Confirmed(Looked& next, Arrival* arrival) {
  const Opens* opens = opens_.Find(next.name);
  if (opens == nullptr || opens->seen != next.seen) {
    return Ready(next.name, arrival);  // opened, closed or gone since
  }
  arrival->info = next.info;
  arrival->closed_here = true;
  const bool arrives = !Passed(next.name, next.info);
  Settled(next.name);
  return arrives;
}

void ArrivalQueue::Handled(std::string_view name) {
  FileInfo info;
  if (Look(name, &info) != kDosOk) {
    Forget(name);
    return;
  }
  HandledAs(name, info);
}

void ArrivalQueue::HandledAs(std::string_view name, const FileInfo& info) {
  std::string key(name);
  pending_.erase(key);
  made_.erase(key);
  left_.Put(key, {info.id, info.size, info.time});
}

void ArrivalQueue::Forget(std::string_view name) {
  std::string key(name);
  pending_.erase(key);
  made_.erase(key);
  left_.Erase(key);
}

void ArrivalQueue::ExpectRename(std::string_view from, std::string_view to) {
  renames_[std::string(from)] = std::string(to);
}

std::vector<std::string> ArrivalQueue::TakeDepartures() {
  return std::exchange(departures_, {});
}

DosCode ArrivalQueue::Pump(int timeout_ms) {
  batch_.clear();
  ++reads_;
  DosCode code = events_->Read(timeout_ms, &batch_);
  for (const FolderEvent& event : batch_) Take(event);
  return code;
}

void ArrivalQueue::Take(const FolderEvent& event) {
  using Kind = FolderEvent::Kind;
  switch (event.kind) {
    case Kind::kOverflow:
      overflow_ = true;
      return;
    case Kind::kFolderGone:
      gone_ = true;
      return;
    case Kind::kMovedOut:
    case Kind::kDeleted: {
      if (event.kind == Kind::kMovedOut) {
        auto own = renames_.find(event.name);
        if (own != renames_.end()) {
          rename_cookies_[event.cookie] = std::move(own->second);
          renames_.erase(own);
        }
      }
      departures_.push_back(event.name);
      opens_.Erase(event.name);
      // What the run left there is forgotten once it is gone; a departure
      // read after the run put something new under the name keeps that.
      FileInfo info;
      if (left_.Contains(event.name) &&
          (Look(event.name, &info) != kDosOk || !IsLeft(event.name, info))) {
        left_.Erase(event.name);
      }
      return;
    }
    case Kind::kOpened:
    case Kind::kClosed:
      Count(event);
      return;
    case Kind::kWritten:
    case Kind::kMovedIn:
    case Kind::kCreated: {
      // Only names DOS could hold exist for the run.
      if (!IsDosName(event.name) || event.name == "." || event.name == "..") {
        return;
      }
      Count(event);
      if (event.kind == Kind::kMovedIn) {
        auto own = rename_cookies_.find(event.cookie);
        if (own != rename_cookies_.end() && own->second == event.name) {
          rename_cookies_.erase(own);
          return;
        }
      }
      if (event.kind == Kind::kCreated && !event.directory) {
        if (!queued_.Contains(event.name)) {
          made_[event.name] = {Now() + kMadeDelayMs, 0};
        }
        return;
      }
      pending_.erase(event.name);
      made_.erase(event.name);
      Enqueue(event.name);
      return;
    }
  }
}

void ArrivalQueue::Count(const FolderEvent& event) {
  using Kind = FolderEvent::Kind;
  if (event.directory) return;
  if (event.kind == Kind::kCreated) {
    opens_.Put(event.name, {});
    return;
  }
  if (event.kind == Kind::kMovedIn) {  // another file: its opens unseen
    opens_.Erase(event.name);
    return;
  }
  Opens* opens = opens_.Find(event.name);
  if (opens == nullptr) return;
  ++opens->seen;
  if (event.kind == Kind::kOpened) {
    ++opens->open;
    opens->opened = true;
  } else {
    --opens->open;
  }
}

const ArrivalQueue::Opens* ArrivalQueue::ClosedHere(const std::string& name,
                                                    const FileInfo& info) {
  if (!info.regular || info.links != 1) return nullptr;
  const Opens* opens = opens_.Find(name);
  return opens != nullptr && opens->AllClosed() ? opens : nullptr;
}

bool ArrivalQueue::AllClosed(const std::string& name, const FileInfo& info) {
  if (ClosedHere(name, info) == nullptr) return false;
  // An open made before this look may still wait in the kernel's queue.
  last_read_ = Now();
  return Pump(0) == kDosOk && !overflow_ && !gone_ &&
         ClosedHere(name, info) != nullptr;
}

void ArrivalQueue::Enqueue(const std::string& name) {
  if (queued_.Contains(name)) return;
  queued_.Put(name, true);
  queue_.push_back(name);
}

DosCode ArrivalQueue::EnqueueFolder() {
  DosDir dir = kNoDir;
  DosCode code = env_.OpenDir(dir_, &dir);
  if (code != kDosOk) return code;
  std::vector<DosName> names;
  code = env_.ListNames(dir, &names);
  env_.CloseDir(dir).IgnoreError();
  if (code != kDosOk) return code;
  pending_.clear();
  made_.clear();
  opens_.Clear();
  renames_.clear();
  rename_cookies_.clear();
  // The departures lost with the events are found here: what the run left
  // under a name that is no longer listed is forgotten.
  std::unordered_set<std::string_view> listed;
  listed.reserve(names.size());
  for (const DosName& name : names) {
    listed.insert(name.view());
    std::string text(name.view());
    if (text != "." && text != "..") Enqueue(text);
  }
  left_.EraseIf([&](std::string_view name, const Left&) {
    return listed.count(name) == 0;
  });
  return kDosOk;
}

int ArrivalQueue::PromoteDue() {
  if (pending_.empty() && made_.empty()) return -1;
  const std::int64_t now = Now();
  std::int64_t next = kNotDue;
  for (auto& [name, pending] : pending_) {
    if (pending.due == kNotDue) continue;
    if (pending.due <= now) {
      pending.due = kNotDue;
      Enqueue(name);
    } else if (next == kNotDue || pending.due < next) {
      next = pending.due;
    }
  }
  for (auto it = made_.begin(); it != made_.end();) {
    if (it->second.due <= now) {
      Enqueue(it->first);
      it = made_.erase(it);
      continue;
    }
    if (next == kNotDue || it->second.due < next) next = it->second.due;
    ++it;
  }
  if (next == kNotDue) return -1;
  return static_cast<int>(std::min<std::int64_t>(next - now, kLastDelayMs));
}

bool ArrivalQueue::Ready(const std::string& name, Arrival* arrival) {
  FileInfo& info = arrival->info;
  // Gone again, or no arrival as it stands.
  if (Look(name, &info) != kDosOk || Passed(name, info)) {
    Settled(name);
    return false;
  }
  arrival->closed_here =
      info.regular && checks_.open_for_writing && AllClosed(name, info);
  if (info.regular && checks_.open_for_writing && !arrival->closed_here &&
      checks_.open_for_writing(dir_ + name, info)) {
    HoldBack(name);
    return false;
  }
  Settled(name);
  return true;
}

bool ArrivalQueue::Passed(const std::string& name, const FileInfo& info) {
  return (checks_.log_or_journal &&
          checks_.log_or_journal(dir_ + name, info.id)) ||
         IsLeft(name, info);
}

void ArrivalQueue::Settled(const std::string& name) {
  pending_.erase(name);
  opens_.Erase(name);
}

void ArrivalQueue::HoldBack(const std::string& name) {
  auto it = pending_.find(name);
  if (it == pending_.end()) {
    pending_[name] = {Now() + kFirstDelayMs, kFirstDelayMs};
    return;
  }
  it->second.delay *= 2;
  if (it->second.delay > kLastDelayMs) {
    pending_.erase(it);  // its next close brings it back
    return;
  }
  it->second.due = Now() + it->second.delay;
}

bool ArrivalQueue::IsLeft(const std::string& name, const FileInfo& info) const {
  const Left* left = left_.Find(name);
  return left != nullptr && left->id == info.id && left->size == info.size &&
         SameTime(left->time, info.time);
}

}  // namespace daytag
