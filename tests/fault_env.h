// The one host double of the tests: the POSIX host (or any other DosEnv)
// with a journal of every call and faults on request, in the manner of a
// fault-injection Env. Any service can fail on its nth call from now on, or
// on every call; writes can come up short; the disk can fill up; the date
// can be fixed; a hook runs before each call (for races and signals).
#ifndef DAYTAG_TESTS_FAULT_ENV_H_
#define DAYTAG_TESTS_FAULT_ENV_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/dos_env.h"
#include "host/dos_env_wrapper.h"
#include "host/folder_watch.h"
#include "host/posix/rename_forms.h"
#include "tests/crash_model.h"

namespace daytag::testing {

// Every service of DosEnv, by the name its callers know it by. The
// services on a name in an open directory count as the path service of
// the same name (FindFirstIn is kFindFirst, RenameAt kRename, DeleteAt
// kDelete, GetAttrAt kGetAttr, GetFileIdAt kGetFileId, OpenFolder kOpenDir,
// OpenAt kOpen or kCreate, GetEntryAt kGetEntry, MakeLinkAt kMakeLink),
// journaled with the directory's path before the name. The one list of
// them: X(Name) for each, Name as DosEnv declares the service (GetDate
// stands for the clock); a new service is one line here.
#define DAYTAG_FAULT_OPS(X) \
  X(FindFirst)              \
  X(FindNext)               \
  X(OpenDir)                \
  X(CloseDir)               \
  X(ListNames)              \
  X(GetHandleId)            \
  X(NextData)               \
  X(GetAttr)                \
  X(SetAttr)                \
  X(GetFileId)              \
  X(GetPermissions)         \
  X(SetPermissions)         \
  X(Rename)                 \
  X(Delete)                 \
  X(Open)                   \
  X(Create)                 \
  X(Read)                   \
  X(Write)                  \
  X(ReadAt)                 \
  X(Seek)                   \
  X(FileSize)               \
  X(Truncate)               \
  X(GetStamp)               \
  X(SetStamp)               \
  X(GetFileTime)            \
  X(SetFileTime)            \
  X(CopyRange)              \
  X(Sync)                   \
  X(SyncEntry)              \
  X(Close)                  \
  X(GetFileInfo)            \
  X(GetHandleInfo)          \
  X(OpenForWriting)         \
  X(ListPrivateNames)       \
  X(GetCurrentDir)          \
  X(GetEntry)               \
  X(MakeLink)               \
  X(SyncFolder)             \
  X(WatchFolder)            \
  X(GetDate)

enum class Op {
#define DAYTAG_FAULT_OP_ENUM(name) k##name,
  DAYTAG_FAULT_OPS(DAYTAG_FAULT_OP_ENUM)
#undef DAYTAG_FAULT_OP_ENUM
};
#define DAYTAG_FAULT_OP_ONE(name) 0,
inline constexpr std::size_t kOpCount =
    std::initializer_list<int>{DAYTAG_FAULT_OPS(DAYTAG_FAULT_OP_ONE)}.size();
#undef DAYTAG_FAULT_OP_ONE

// The service's name as declared in DosEnv ("Rename", "SyncEntry").
std::string_view OpName(Op op);

// One call as the double saw it.
struct Call {
  Op op;
  // The path of a path service (the new name of a rename), or the path the
  // handle of a handle service was opened or created under.
  std::string path;
  DosHandle handle = kNoHandle;
  std::size_t size = 0;    // bytes asked of a read, write or kernel copy
  bool appending = false;  // the handle was opened with OpenMode::kAppend
  DosCode code = kDosOk;   // what the caller got
  std::string from;        // the old name of a rename, as path
};

// The system calls of the POSIX host's rename that never replaces.
enum class SysCall { kRenameNoReplace, kLink, kUnlink, kLookUp, kPlainRename };

// Stands in for the POSIX host's rename calls: each call is journaled
// ("Link", "LookUp"...) and goes to the system unless it is refused.
class RefusingRenameCalls : public RenameCalls {
 public:
  // Every call of kind `call` fails with errno err from now on (0: works).
  void Refuse(SysCall call, int err) { refused_[static_cast<int>(call)] = err; }
  const std::vector<std::string>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  int RenameNoReplace(int fd, const char* f, int td, const char* t) override;
  int Link(int fd, const char* f, int td, const char* t) override;
  int Unlink(int d, const char* n) override;
  int LookUp(int d, const char* n) override;
  int PlainRename(int fd, const char* f, int td, const char* t) override;

 private:
  int Refused(SysCall call, std::string_view name);

  std::array<int, 5> refused_ = {};
  std::vector<std::string> calls_;
};

class FaultEnv : public DosEnvWrapper {
 public:
  explicit FaultEnv(DosEnv* target = DosEnv::Default())
      : DosEnvWrapper(target) {}
  ~FaultEnv() override {
    if (refusing_ != nullptr) SetHostRenameCalls(nullptr);
  }
  FaultEnv(const FaultEnv&) = delete;
  FaultEnv& operator=(const FaultEnv&) = delete;

  // The POSIX host's rename refuses its system call `call` with errno err
  // from now on, as a file system without that call does (0: allowed
  // again); the host forgets the forms it learnt. The calls it makes are
  // journaled in rename_calls().
  void RefuseSysCall(SysCall call, int err);
  RefusingRenameCalls& rename_calls() { return EnsureRefusing(); }

  // The nth call of op from now on (1: the next one) fails with code. A
  // failing call does not reach the host, except Close: the handle is
  // closed all the same, as POSIX close does, and the code replaced.
  void FailNth(Op op, int nth, DosCode code = kDosAccessDenied);
  // Every call of op from now on fails with code (a failed kernel copy
  // hands the data to the read and write loop).
  void FailAll(Op op, DosCode code = kDosAccessDenied);
  // Op works again.
  void Heal(Op op);
  // Every write takes by bytes fewer than it is given (none when it is
  // given no more than that), with code 0, as a write to a full disk ends.
  void ShortWrites(std::size_t by) { short_by_ = by; }
  // Only room more bytes fit on the disk, for writes and kernel copies
  // alike: writes beyond it come up short, a kernel copy beyond it fails.
  void DiskFull(std::size_t room) { room_ = room; }
  // A kernel copy moves at most chunk bytes per call.
  void LimitKernelCopy(std::size_t chunk) { copy_chunk_ = chunk; }
  // GetDate answers this date instead of the system's.
  void SetDate(int year, int month, int day);
  // Only calls of these ops are kept in calls() from now on (a long run
  // would otherwise keep every call); CallCount still counts every call.
  void JournalOnly(std::initializer_list<Op> ops);
  // Writes to the standard output handle go to std_out() instead.
  void CaptureStdOut() { capture_stdout_ = true; }
  // From now on, tracks what of the files in dirs is on disk (CrashModel):
  // Sync and SyncEntry put data and names there.
  void TrackDisk(std::vector<std::string> dirs) {
    disk_ = std::make_unique<CrashModel>(std::move(dirs));
  }
  // A power cut: drops every write and directory change in the tracked
  // dirs that was not synced. REQUIRES: TrackDisk ran.
  void PowerCut() { disk_->PowerCut(); }
  // Tracks the disk no more (a process that ends without its destructors
  // calls it first).
  void StopTracking() { disk_.reset(); }

  // From now on every call that names a path instead of a name in an open
  // folder (an at-service or OpenFolder with kWorkingDir, SyncEntry) is
  // refused with 5 and kept in path_calls() as "Name path": a run's steps
  // after its folders are open must make none.
  void RefusePathCalls() { refuse_paths_ = true; }
  const std::vector<std::string>& path_calls() const { return path_calls_; }

  // WatchFolder hands the events make() gives instead of the host's, so
  // that a watch runs on this double.
  void ScriptWatch(std::function<std::unique_ptr<FolderEvents>()> make) {
    watch_events_ = std::move(make);
  }

  // Runs before every call is counted, so that it may still arm a fault
  // for that very call (FailNth(op, 1)); it must not call this double.
  std::function<void(const Call&)> before_call;

  const std::vector<Call>& calls() const { return calls_; }
  // How many calls of op were made.
  int CallCount(Op op) const;
  // The calls of the ops given, in order, as "Name path" ("Sync /t/A").
  std::vector<std::string> Journal(std::initializer_list<Op> ops) const;
  // Handles created or opened through this double and not yet closed.
  std::size_t OpenHandles() const { return open_.size(); }
  const std::string& std_out() const { return std_out_; }

  DosCode OpenFolder(DosDir a, std::string_view p, DosDir* d,
                     OpenRefusal* r) override;
  DosCode CloseDir(DosDir d) override;
  // kDos counts as ListNames, kOther as ListPrivateNames (its one caller).
  DosCode ListEntries(DosDir d, NameSet w, std::vector<DirEntry>* e) override;
  DosCode FindFirstIn(DosDir d, std::string_view p, std::uint8_t m,
                      DirSearch* s, SearchRec* f) override;
  DosCode FindNext(DirSearch* s, SearchRec* f) override;
  // Counts as the path service its wanted fact names: kAttr GetAttr, kId
  // GetFileId, kPermissions GetPermissions, anything else GetFileInfo.
  DosCode GetFileInfoAt(DosDir d, std::string_view n, InfoWanted w,
                        FileInfo* i) override;
  DosCode SetAttrAt(DosDir d, std::string_view n, std::uint8_t a) override;
  DosCode DeleteAt(DosDir d, std::string_view n) override;
  DosCode RenameAt(DosDir fd, std::string_view f, DosDir td,
                   std::string_view t) override;
  DosCode SyncEntry(std::string_view p) override;
  // Puts the folder's names on the tracked disk, as SyncEntry does.
  DosCode SyncFolder(DosDir d) override;
  DosCode OpenForWriting(std::string_view p, const FileId& id, bool a,
                         Writers* w) override;
  // A create counts as Create, every other open as Open (the run's own
  // files with OpenMode::kAppend).
  DosCode OpenAt(DosDir d, std::string_view n, const OpenRequest& how,
                 DosHandle* h, OpenReply* r) override;
  DosCode GetEntryAt(DosDir d, std::string_view n, FileInfo* i,
                     std::string* t) override;
  DosCode MakeLinkAt(std::string_view t, DosDir d, std::string_view n) override;
  // Counts as the handle service its wanted fact names: kId GetHandleId,
  // kSize FileSize, kStamp GetStamp, kTime GetFileTime, else GetHandleInfo.
  DosCode GetOpenFileInfo(DosHandle h, InfoWanted w, FileInfo* i) override;
  // Counts as the handle service its change names: kSize Truncate, kStamp
  // SetStamp, kTime SetFileTime, kPermissions SetPermissions.
  DosCode SetOpenFileInfo(DosHandle h, const FileChange& c) override;
  DosCode Read(DosHandle h, void* b, std::size_t n, std::size_t* got) override;
  DosCode Write(DosHandle h, const void* b, std::size_t n,
                std::size_t* w) override;
  DosCode ReadAt(DosHandle h, std::int64_t o, void* b, std::size_t n,
                 std::size_t* got) override;
  DosCode Seek(DosHandle h, std::int64_t o) override;
  DosCode CopyRange(DosHandle f, DosHandle t, std::size_t n,
                    std::size_t* c) override;
  DosCode NextData(DosHandle h, std::int64_t o, std::int64_t* d,
                   std::int64_t* e) override;
  DosCode Sync(DosHandle h) override;
  DosCode Close(DosHandle h) override;
  DosCode WatchFolder(std::string_view dir,
                      std::unique_ptr<FolderEvents>* events) override;
  // Counts as GetDate.
  void GetClock(DosClock* now) override;
  DosCode GetCurrentDir(std::string* d) override;

 private:
  std::string rename_from_;  // for the Call of the rename in hand
  struct Rule {
    int from = 0;  // first failing call number (1-based, counted overall)
    int to = 0;    // last failing call number
    DosCode code = kDosOk;
  };
  struct OpenFile {
    std::string path;
    bool appending = false;
  };
  static constexpr std::array<bool, kOpCount> MakeAllJournaled() {
    std::array<bool, kOpCount> all = {};
    all.fill(true);
    return all;
  }
  static constexpr std::size_t kNotKept =
      std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kUnlimited =
      std::numeric_limits<std::size_t>::max();

  // Journals the call and tells the fault for it: 0, or the code to fail
  // it with. The journal entry keeps *index for the outcome.
  DosCode Enter(Op op, std::string_view path, DosHandle h, std::size_t size,
                std::size_t* index);
  DosCode Leave(std::size_t index, DosCode code);
  DosCode HandleOp(Op op, DosHandle h, const std::function<DosCode()>& run);
  DosCode PathOp(Op op, std::string_view path,
                 const std::function<DosCode()>& run);
  void Opened(DosHandle h, std::string_view path, bool appending);
  // The path of name in the open directory d.
  std::string PathIn(DosDir d, std::string_view name) const;

  RefusingRenameCalls& EnsureRefusing();
  // 5 (and the call kept) for a path call of op while they are refused.
  DosCode PathCall(Op op, DosDir d, std::string_view path);

  std::unique_ptr<RefusingRenameCalls> refusing_;
  std::vector<Call> calls_;
  std::array<int, kOpCount> counts_ = {};
  std::array<Rule, kOpCount> rules_ = {};
  std::array<bool, kOpCount> journaled_ = MakeAllJournaled();
  std::map<DosHandle, OpenFile> open_;
  std::map<DosDir, std::string> dirs_;
  std::size_t short_by_ = 0;
  std::size_t room_ = kUnlimited;
  std::size_t copy_chunk_ = kUnlimited;
  bool fixed_date_ = false;
  int year_ = 0, month_ = 0, day_ = 0;
  bool capture_stdout_ = false;
  std::string std_out_;
  std::unique_ptr<CrashModel> disk_;
  bool refuse_paths_ = false;
  std::function<std::unique_ptr<FolderEvents>()> watch_events_;
  std::vector<std::string> path_calls_;
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_FAULT_ENV_H_
