// The arrivals of a watched folder, one at a time and in the order they
// came: entries closed after writing, moved or linked in, each handed over
// once, and only when no other process still holds it open for writing. What
// the run itself left in the folder (the names it renamed or copied to, the
// files it handled and left, its log and journal) never comes back as an
// arrival while it stays as the run left it. Between events the queue
// blocks in the kernel.
#ifndef DAYTAG_DAYTAG_WATCH_ARRIVAL_QUEUE_H_
#define DAYTAG_DAYTAG_WATCH_ARRIVAL_QUEUE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dos_env.h"
#include "host/dos_file.h"
#include "host/folder_watch.h"
#include "host/short_name_map.h"

namespace daytag {

struct Arrival {
  enum class Kind : std::uint8_t {
    kFile,         // name is an arrival, ready to be handled
    kFreshPass,    // events were lost: every name of the folder comes next
    kInterrupted,  // an interrupt signal is pending
    kFolderGone,   // the folder was deleted or moved away: the watch ends
    kFailed,       // the events cannot be read (code)
  };
  Kind kind = Kind::kFile;
  std::string name;
  DosCode code = kDosOk;
  FileInfo info;  // kFile: the entry's facts, as the queue looked at it
  // kFile: the file was made here and the events saw every open of it
  // closed, after the look: no process holds it open, none need be asked.
  bool closed_here = false;
};

// What the queue asks of the run about a candidate.
struct ArrivalChecks {
  // True for the run's own files (its log, its journal).
  std::function<bool(std::string_view path, const FileId& id)> log_or_journal;
  // True while another process holds the regular file at path open for
  // writing.
  std::function<bool(std::string_view path, const FileInfo& info)>
      open_for_writing;
  // Runs before the queue waits for events (may be empty).
  std::function<void()> before_wait;
  // Milliseconds of a clock that never goes back (the steady clock when
  // empty).
  std::function<std::int64_t()> clock;
};

class ArrivalQueue {
 public:
  // The arrivals of the folder dir (a path prefix: "" or ending in '/')
  // from events, looked at through env.
  ArrivalQueue(DosEnv& env, std::string dir,
               std::unique_ptr<FolderEvents> events, ArrivalChecks checks);
  ~ArrivalQueue();
  ArrivalQueue(const ArrivalQueue&) = delete;
  ArrivalQueue& operator=(const ArrivalQueue&) = delete;

  // The next arrival, waiting in the kernel for it when none is ready. A
  // name is handed over when it holds an entry that is a DOS name, is none
  // of the run's own, differs from what the run left under that name, and
  // is no regular file another process writes: such a file is asked again
  // after its next close, and a few times shortly after this look (a close
  // is reported a moment before the writer is gone). An entry that was
  // only made (a link; a new file, whose close follows) is looked at a
  // moment later, unless its close or a rename brought it first.
  Arrival Next();

  // The entry name (if any) now stands as the run left it: events for it
  // are no arrivals while its identity, size and modification time stay
  // the same. Handled asks the disk; HandledAs is told (the arrival
  // handed over last, left as it came or renamed to name).
  void Handled(std::string_view name);
  void HandledAs(std::string_view name, const FileInfo& info);
  // The run removed or renamed away the entry name.
  void Forget(std::string_view name);
  // The run renamed from to to within the folder: the kernel's report of
  // that very rename is no arrival, and is not even looked at.
  void ExpectRename(std::string_view from, std::string_view to);

  // The names of entries that left the folder since the last call (renamed
  // away or deleted, by the run or by others), in order.
  std::vector<std::string> TakeDepartures();

  // How many names the queue keeps what the run left under: never more
  // than the folder holds, as a name that leaves it is forgotten (at a
  // fresh pass, too, when its departure was among the lost events).
  std::size_t remembered() const { return left_.size(); }

 private:
  struct Left {  // what the run left under a name
    FileId id;
    std::int64_t size = 0;
    FileTime time;
  };
  struct Opens {             // a file made in the folder while it was watched
    int open = 0;            // opens less closes, as the events told them
    bool opened = false;     // it was opened here (a link is made without)
    std::uint32_t seen = 0;  // its opens and closes counted so far
    bool AllClosed() const { return opened && open == 0; }
  };
  // A name looked at ahead of its turn. One read of the events after the
  // looks then tells for every file among them that the events showed
  // closed as often as opened (confirm) whether it still is: no read per
  // file.
  struct Looked {
    std::string name;
    FileInfo info;           // confirm: its facts at the look
    bool confirm = false;    // else it is looked at again in its turn
    std::uint64_t read = 0;  // reads_ at the look
    std::uint32_t seen = 0;  // Opens::seen at the look
  };
  struct Pending {  // a file still written: when to look again
    std::int64_t due = 0;
    std::int64_t delay = 0;
  };
  using Timers = std::unordered_map<std::string, Pending>;

  std::int64_t Now() const;
  // The facts of the entry name of the folder.
  DosCode Look(std::string_view name, FileInfo* info);
  // Reads the ready events (waiting up to timeout_ms) into the queue.
  DosCode Pump(int timeout_ms);
  void Take(const FolderEvent& event);
  // Follows the opens and closes of the files made in the folder.
  void Count(const FolderEvent& event);
  // True when the events account for every open of the file name (*info
  // its facts): it was made and opened here, has no other name through
  // which it could be opened unseen, and was closed as often as opened,
  // counting the events still queued in the kernel. Such a file needs no
  // asking for writers.
  bool AllClosed(const std::string& name, const FileInfo& info);
  // Its count when the events say the file made here was closed as often
  // as opened and it has no second name, else nullptr.
  const Opens* ClosedHere(const std::string& name, const FileInfo& info);
  // Looks at the names at the head of the queue, up to a few, into looked_.
  void LookAhead();
  // True when the looked-at name is an arrival now (*arrival its facts):
  // events read since the look show it neither opened nor closed again,
  // or a new look finds it ready.
  bool Confirmed(Looked& next, Arrival* arrival);
  // True for the run's own files and what the run left as it stands.
  bool Passed(const std::string& name, const FileInfo& info);
  // The name is handed over or passed: no timer and no count of its own.
  void Settled(const std::string& name);
  void Enqueue(const std::string& name);
  // Every name of the folder goes into the queue, after those waiting.
  DosCode EnqueueFolder();
  // Due pending and made files go into the queue; the time until the next
  // one is due (-1: none).
  int PromoteDue();
  // True when name is an arrival now (arrival's info and closed_here set);
  // a still written file is held back.
  bool Ready(const std::string& name, Arrival* arrival);
  void HoldBack(const std::string& name);
  bool IsLeft(const std::string& name, const FileInfo& info) const;

  DosEnv& env_;
  std::string dir_;
  std::unique_ptr<FolderEvents> events_;
  DosFolder folder_{env_};  // the folder, opened at the first look
  ArrivalChecks checks_;
  std::deque<std::string> queue_;
  std::deque<Looked> looked_;  // taken from the queue's head, in order
  ShortNameMap<bool> queued_;  // the names in queue_
  Timers pending_;
  Timers made_;  // entries made, not yet closed or looked at
  ShortNameMap<Left> left_;
  ShortNameMap<Opens> opens_;
  // The run's own renames in the folder: by old name until the kernel
  // reports their first half, then by that report's cookie.
  std::unordered_map<std::string, std::string> renames_;
  std::unordered_map<std::uint32_t, std::string> rename_cookies_;
  std::vector<std::string> departures_;
  std::vector<FolderEvent> batch_;
  std::int64_t last_read_ = 0;  // when the events were last read
  std::uint64_t reads_ = 0;     // how many times they were read
  bool overflow_ = false;
  bool gone_ = false;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_WATCH_ARRIVAL_QUEUE_H_
