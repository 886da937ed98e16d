/*
 * Puts a bracket around the services of a wrapped DosEnv: Enter runs the hook, counts and journals
 * the call and picks its fault, the wrapper's method runs if there is none, and Leave notes the
 * outcome. Before the bracket, several services ask PathCall, which can refuse a path. OpenFolder
 * feeds dirs_, from which later calls on a folder get the paths they are journaled under. The
 * host's rename system calls are doubled apart, by an object FaultEnv owns and installs.
 */
#include "tests/fault_env.h"

#include <algorithm>
#include <array>
#include <utility>

namespace daytag::testing {
namespace {

std::size_t Index(Op op) { return static_cast<std::size_t>(op); }

}  // namespace

std::string_view OpName(Op op) {
  static constexpr std::array<std::string_view, kOpCount> kNames = {
#define DAYTAG_FAULT_OP_NAME(name) #name,
      DAYTAG_FAULT_OPS(DAYTAG_FAULT_OP_NAME)
#undef DAYTAG_FAULT_OP_NAME
  };
  return Index(op) < kNames.size() ? kNames[Index(op)] : "?";
}

void FaultEnv::FailNth(Op op, int nth, DosCode code) {
  // Rules hold call numbers counted from the start, so nth is added to the calls already made:
  // after 3 calls, nth 1 gives the range 4 to 4. It replaces the op's earlier rule.
  int n = counts_[Index(op)] + nth;
  rules_[Index(op)] = {n, n, code};
}

void FaultEnv::FailAll(Op op, DosCode code) {
  rules_[Index(op)] = {counts_[Index(op)] + 1, std::numeric_limits<int>::max(),
                       code};
}

// An empty rule covers call 0 to 0, and Enter numbers calls from 1, so it matches none. The count
// goes on.
void FaultEnv::Heal(Op op) { rules_[Index(op)] = {}; }

// year, month and day in the order of DOS's Set Date
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void FaultEnv::SetDate(int year, int month, int day) {
  fixed_date_ = true;
  year_ = year;
  month_ = month;
  day_ = day;
}

void FaultEnv::JournalOnly(std::initializer_list<Op> ops) {
  journaled_.fill(false);
  for (Op op : ops) journaled_[Index(op)] = true;
}

int FaultEnv::CallCount(Op op) const { return counts_[Index(op)]; }

std::vector<std::string> FaultEnv::Journal(
    std::initializer_list<Op> ops) const {
  std::vector<std::string> lines;
  for (const Call& c : calls_) {
    if (std::find(ops.begin(), ops.end(), c.op) == ops.end()) continue;
    std::string line(OpName(c.op));
    if (!c.path.empty()) line += " " + c.path;
    lines.push_back(line);
  }
  return lines;
}

DosCode FaultEnv::Enter(Op op, std::string_view path, DosHandle h,
                        std::size_t size, std::size_t* index) {
  Call call{op, std::string(path), h, size, false, kDosOk, {}};
  call.from = std::exchange(rename_from_, {});
  // A handle service gives no path, so the one its handle was opened under is looked up. A handle
  // missing from open_ leaves the path empty.
  if (h != kNoHandle && path.empty()) {
    if (auto it = open_.find(h); it != open_.end()) {
      call.path = it->second.path;
      call.appending = it->second.appending;
    }
  }
  // The hook may still arm a fault for this very call.
  if (before_call) before_call(call);
  // Counted after the hook: if 2 calls were made and the hook runs FailNth(op, 1), the rule covers
  // call 3, and this call then becomes number 3.
  int n = ++counts_[Index(op)];
  const Rule& rule = rules_[Index(op)];
  DosCode fault = (n >= rule.from && n <= rule.to) ? rule.code : kDosOk;
  *index = kNotKept;
  if (journaled_[Index(op)]) {
    *index = calls_.size();
    // Leave finds the entry by its index, which stays right when calls_ grows and moves its
    // entries.
    calls_.push_back(std::move(call));
  }
  return fault;
}

DosCode FaultEnv::Leave(std::size_t index, DosCode code) {
  if (index != kNotKept) calls_[index].code = code;
  return code;
}

DosCode FaultEnv::PathCall(Op op, DosDir d, std::string_view path) {
  // A refused path never gets to Enter: no hook runs, the count stays, and an armed fault waits
  // for a later call.
  if (!refuse_paths_ || d != kWorkingDir) return kDosOk;
  path_calls_.push_back(std::string(OpName(op)) + " " + std::string(path));
  return kDosAccessDenied;
}

DosCode FaultEnv::PathOp(Op op, std::string_view path,
                         const std::function<DosCode()>& run) {
  std::size_t index = 0;
  DosCode fault = Enter(op, path, kNoHandle, 0, &index);
  // run is called just when the fault is 0, so on a fault the outputs keep what the caller set
  // before.
  return Leave(index, fault ? fault : run());
}

DosCode FaultEnv::HandleOp(Op op, DosHandle h,
                           const std::function<DosCode()>& run) {
  std::size_t index = 0;
  DosCode fault = Enter(op, {}, h, 0, &index);
  return Leave(index, fault ? fault : run());
}

void FaultEnv::Opened(DosHandle h, std::string_view path, bool appending) {
  open_[h] = {std::string(path), appending};
}

DosCode FaultEnv::FindNext(DirSearch* s, SearchRec* f) {
  return PathOp(Op::kFindNext, {},
                [&] { return DosEnvWrapper::FindNext(s, f); });
}

// Joins the two as they are: a folder kept as "/t/" and the name A give "/t/A". A directory not in
// dirs_ gives the name alone.
std::string FaultEnv::PathIn(DosDir d, std::string_view name) const {
  auto it = dirs_.find(d);
  std::string path = it == dirs_.end() ? std::string() : it->second;
  path += name;
  return path;
}

DosCode FaultEnv::OpenFolder(DosDir a, std::string_view p, DosDir* d,
                             OpenRefusal* r) {
  *r = OpenRefusal::kNone;
  const std::string path =
      !p.empty() && p.front() == '/' ? std::string(p) : PathIn(a, p);
  if (DosCode refused = PathCall(Op::kOpenDir, a, path)) return refused;
  return PathOp(Op::kOpenDir, path, [&] {
    DosCode code = DosEnvWrapper::OpenFolder(a, p, d, r);
    // Kept after a success alone, so that a failed open leaves no path behind for PathIn to use.
    if (code == kDosOk) dirs_[*d] = path;
    return code;
  });
}

DosCode FaultEnv::GetEntryAt(DosDir d, std::string_view n, FileInfo* i,
                             std::string* t) {
  // Cleared first, so that a refused or faulted call hands back no old text.
  t->clear();
  if (DosCode refused = PathCall(Op::kGetEntry, d, n)) return refused;
  return PathOp(Op::kGetEntry, PathIn(d, n),
                [&] { return DosEnvWrapper::GetEntryAt(d, n, i, t); });
}

DosCode FaultEnv::MakeLinkAt(std::string_view t, DosDir d, std::string_view n) {
  if (DosCode refused = PathCall(Op::kMakeLink, d, n)) return refused;
  return PathOp(Op::kMakeLink, PathIn(d, n),
                [&] { return DosEnvWrapper::MakeLinkAt(t, d, n); });
}

DosCode FaultEnv::CloseDir(DosDir d) {
  std::size_t index = 0;
  // The path is read before the erase below, which drops it. A fault does not skip the close; it
  // replaces the code the caller gets.
  DosCode fault = Enter(Op::kCloseDir, PathIn(d, ""), kNoHandle, 0, &index);
  dirs_.erase(d);
  DosCode code = DosEnvWrapper::CloseDir(d);
  return Leave(index, fault ? fault : code);
}

DosCode FaultEnv::FindFirstIn(DosDir d, std::string_view p, std::uint8_t m,
                              DirSearch* s, SearchRec* f) {
  return PathOp(Op::kFindFirst, PathIn(d, p),
                [&] { return DosEnvWrapper::FindFirstIn(d, p, m, s, f); });
}

DosCode FaultEnv::ListEntries(DosDir d, NameSet w, std::vector<DirEntry>* e) {
  const Op op = w == NameSet::kDos ? Op::kListNames : Op::kListPrivateNames;
  return PathOp(op, PathIn(d, ""),
                [&] { return DosEnvWrapper::ListEntries(d, w, e); });
}

DosCode FaultEnv::GetFileInfoAt(DosDir d, std::string_view n, InfoWanted w,
                                FileInfo* i) {
  // Chosen before anything else, since the refusal, the count and the fault all go by it: FailAll
  // on kGetAttr does not touch a query for kId.
  Op op = Op::kGetFileInfo;
  if (w == InfoWanted::kAttr) op = Op::kGetAttr;
  if (w == InfoWanted::kId) op = Op::kGetFileId;
  if (w == InfoWanted::kPermissions) op = Op::kGetPermissions;
  if (DosCode refused = PathCall(op, d, n)) return refused;
  return PathOp(op, PathIn(d, n),
                [&] { return DosEnvWrapper::GetFileInfoAt(d, n, w, i); });
}

DosCode FaultEnv::SetAttrAt(DosDir d, std::string_view n, std::uint8_t a) {
  if (DosCode refused = PathCall(Op::kSetAttr, d, n)) return refused;
  return PathOp(Op::kSetAttr, PathIn(d, n),
                [&] { return DosEnvWrapper::SetAttrAt(d, n, a); });
}

DosCode FaultEnv::DeleteAt(DosDir d, std::string_view n) {
  if (DosCode refused = PathCall(Op::kDelete, d, n)) return refused;
  return PathOp(Op::kDelete, PathIn(d, n),
                [&] { return DosEnvWrapper::DeleteAt(d, n); });
}

int RefusingRenameCalls::Refused(SysCall call, std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "RenameNoReplace", "Link", "Unlink", "LookUp", "PlainRename"};
  // Noted before the refusal is looked up, so refused calls are listed too. Both arrays are
  // indexed by SysCall's value, so the names must keep the enum's order.
  calls_.push_back(std::string(kNames[static_cast<int>(call)]) + " " +
                   std::string(name));
  return refused_[static_cast<int>(call)];
}

int RefusingRenameCalls::RenameNoReplace(int fd, const char* f, int td,
                                         const char* t) {
  // Listed under the new name t. A refusal is handed back as the errno itself, and 0 lets the call
  // through to the system.
  if (int err = Refused(SysCall::kRenameNoReplace, t)) return err;
  return RenameCalls::RenameNoReplace(fd, f, td, t);
}

int RefusingRenameCalls::Link(int fd, const char* f, int td, const char* t) {
  if (int err = Refused(SysCall::kLink, t)) return err;
  return RenameCalls::Link(fd, f, td, t);
}

int RefusingRenameCalls::Unlink(int d, const char* n) {
  if (int err = Refused(SysCall::kUnlink, n)) return err;
  return RenameCalls::Unlink(d, n);
}

int RefusingRenameCalls::LookUp(int d, const char* n) {
  if (int err = Refused(SysCall::kLookUp, n)) return err;
  return RenameCalls::LookUp(d, n);
}

int RefusingRenameCalls::PlainRename(int fd, const char* f, int td,
                                     const char* t) {
  if (int err = Refused(SysCall::kPlainRename, t)) return err;
  return RenameCalls::PlainRename(fd, f, td, t);
}

RefusingRenameCalls& FaultEnv::EnsureRefusing() {
  // Installed once, on first use, so asking for rename_calls() is enough to start the journal. The
  // host gets a plain pointer, so the object must live until the destructor gives the host
  // nullptr.
  if (refusing_ == nullptr) {
    refusing_ = std::make_unique<RefusingRenameCalls>();
    SetHostRenameCalls(refusing_.get());
  }
  return *refusing_;
}

void FaultEnv::RefuseSysCall(SysCall call, int err) {
  EnsureRefusing().Refuse(call, err);
  // Needed from the second refusal on, when EnsureRefusing installs nothing: setting the calls
  // again makes the host forget the forms it learnt.
  SetHostRenameCalls(refusing_.get());
}

DosCode FaultEnv::RenameAt(DosDir fd, std::string_view f, DosDir td,
                           std::string_view t) {
  // Set before PathOp, whose Enter moves it into the Call; the journal's path is the new name.
  rename_from_ = PathIn(fd, f);
  if (DosCode refused = PathCall(Op::kRename, fd, f)) return refused;
  if (DosCode refused = PathCall(Op::kRename, td, t)) return refused;
  return PathOp(Op::kRename, PathIn(td, t),
                [&] { return DosEnvWrapper::RenameAt(fd, f, td, t); });
}

DosCode FaultEnv::NextData(DosHandle h, std::int64_t o, std::int64_t* d,
                           std::int64_t* e) {
  return HandleOp(Op::kNextData, h,
                  [&] { return DosEnvWrapper::NextData(h, o, d, e); });
}

}  // namespace daytag::testing
