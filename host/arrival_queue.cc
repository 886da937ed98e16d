#include "host/arrival_queue.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "host/dos_names.h"
#include "host/interrupts.h"

namespace daytag {
namespace {

// A file still written is asked again after 2 ms, then after twice as long
// each time, up to half a second; later only its next close brings it back.
constexpr std::int64_t kFirstDelayMs = 2;
constexpr std::int64_t kLastDelayMs = 512;
constexpr std::int64_t kNotDue = -1;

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

std::int64_t ArrivalQueue::Now() const {
  if (checks_.clock) return checks_.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Arrival ArrivalQueue::Next() {
  for (;;) {
    if (PendingInterrupt() != 0) return {Arrival::Kind::kInterrupted, {}, 0};
    if (std::uint16_t code = Pump(0)) {
      return {Arrival::Kind::kFailed, {}, code};
    }
    if (gone_) return {Arrival::Kind::kFolderGone, {}, 0};
    if (overflow_) {
      overflow_ = false;
      if (std::uint16_t code = EnqueueFolder()) {
        return {Arrival::Kind::kFailed, {}, code};
      }
      return {Arrival::Kind::kFreshPass, {}, 0};
    }
    const int wait = PromotePending();
    if (!queue_.empty()) {
      std::string name = std::move(queue_.front());
      queue_.pop_front();
      queued_.erase(name);
      if (Ready(name)) return {Arrival::Kind::kFile, std::move(name), 0};
      continue;
    }
    if (checks_.before_wait) checks_.before_wait();
    if (std::uint16_t code = Pump(wait)) {
      return {Arrival::Kind::kFailed, {}, code};
    }
  }
}

void ArrivalQueue::Handled(std::string_view name) {
  std::string key(name);
  FileInfo info;
  if (env_.GetFileInfo(dir_ + key, &info) != kDosOk) {
    left_.erase(key);
    return;
  }
  left_[key] = {info.id, info.size, info.time};
  pending_.erase(key);
}

std::vector<std::string> ArrivalQueue::TakeDepartures() {
  return std::exchange(departures_, {});
}

std::uint16_t ArrivalQueue::Pump(int timeout_ms) {
  batch_.clear();
  std::uint16_t code = events_->Read(timeout_ms, &batch_);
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
      departures_.push_back(event.name);
      // What the run left there is forgotten once it is gone; a departure
      // read after the run put something new under the name keeps that.
      auto it = left_.find(event.name);
      FileInfo info;
      if (it != left_.end() &&
          (env_.GetFileInfo(dir_ + event.name, &info) != kDosOk ||
           !IsLeft(event.name, info))) {
        left_.erase(it);
      }
      return;
    }
    case Kind::kWritten:
    case Kind::kMovedIn:
    case Kind::kCreated:
      // Only names DOS could hold exist for the run.
      if (IsDosName(event.name) && event.name != "." && event.name != "..") {
        pending_.erase(event.name);
        Enqueue(event.name);
      }
      return;
  }
}

void ArrivalQueue::Enqueue(const std::string& name) {
  if (queued_.insert(name).second) queue_.push_back(name);
}

std::uint16_t ArrivalQueue::EnqueueFolder() {
  DosDir dir = kNoDir;
  std::uint16_t code = env_.OpenDir(dir_, &dir);
  if (code != kDosOk) return code;
  std::vector<DosName> names;
  code = env_.ListNames(dir, &names);
  env_.CloseDir(dir);
  if (code != kDosOk) return code;
  pending_.clear();
  for (const DosName& name : names) {
    std::string text(name.view());
    if (text != "." && text != "..") Enqueue(text);
  }
  return kDosOk;
}

int ArrivalQueue::PromotePending() {
  if (pending_.empty()) return -1;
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
  if (next == kNotDue) return -1;
  return static_cast<int>(std::min<std::int64_t>(next - now, kLastDelayMs));
}

bool ArrivalQueue::Ready(const std::string& name) {
  const std::string path = dir_ + name;
  FileInfo info;
  if (env_.GetFileInfo(path, &info) != kDosOk) {  // gone again
    pending_.erase(name);
    return false;
  }
  if ((checks_.own_file && checks_.own_file(path, info.id)) ||
      IsLeft(name, info)) {
    pending_.erase(name);
    return false;
  }
  if (info.regular && checks_.open_for_writing &&
      checks_.open_for_writing(path, info)) {
    HoldBack(name);
    return false;
  }
  pending_.erase(name);
  return true;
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
  auto it = left_.find(name);
  return it != left_.end() && it->second.id == info.id &&
         it->second.size == info.size && SameTime(it->second.time, info.time);
}

}  // namespace daytag
