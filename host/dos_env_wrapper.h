// DosEnvWrapper: a host that forwards every service to another, for tests
// that fail or change single services.
#ifndef DAYTAG_HOST_DOS_ENV_WRAPPER_H_
#define DAYTAG_HOST_DOS_ENV_WRAPPER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_env.h"

namespace daytag {

// Forwards every call to another DosEnv; tests override what they need.
class DosEnvWrapper : public DosEnv {
 public:
  // target is not owned and must outlive the wrapper; it is not checked for null, and the
  // forwarders dereference it.
  explicit DosEnvWrapper(DosEnv* target) : target_(target) {}
  DosEnv* target() const { return target_; }

  // OpenDir is not virtual and calls this on the wrapper, so an override here also reaches OpenDir
  // and FindFirst. Calls the target makes on itself stay inside the target and pass no override.
  DosCode OpenFolder(DosDir a, std::string_view p, DosDir* d,
                     OpenRefusal* r) override {
    return target_->OpenFolder(a, p, d, r);
  }
  DosCode CloseDir(DosDir d) override { return target_->CloseDir(d); }
  DosCode ListEntries(DosDir d, NameSet w, std::vector<DirEntry>* e) override {
    return target_->ListEntries(d, w, e);
  }
  // The target fills the state of the search, so FindNext has to go to the same target afterwards.
  DosCode FindFirstIn(DosDir d, std::string_view p, std::uint8_t m,
                      DirSearch* s, SearchRec* f) override {
    return target_->FindFirstIn(d, p, m, s, f);
  }
  DosCode FindNext(DirSearch* s, SearchRec* f) override {
    return target_->FindNext(s, f);
  }
  // GetAttr, GetFileId, GetPermissions and GetFileInfo end here; an override can tell them apart
  // by w: kAttr, kId, kPermissions or kAll.
  DosCode GetFileInfoAt(DosDir d, std::string_view n, InfoWanted w,
                        FileInfo* i) override {
    return target_->GetFileInfoAt(d, n, w, i);
  }
  DosCode SetAttrAt(DosDir d, std::string_view n, std::uint8_t a) override {
    return target_->SetAttrAt(d, n, a);
  }
  DosCode DeleteAt(DosDir d, std::string_view n) override {
    return target_->DeleteAt(d, n);
  }
  DosCode RenameAt(DosDir fd, std::string_view f, DosDir td,
                   std::string_view t) override {
    return target_->RenameAt(fd, f, td, t);
  }
  bool RenameKeepsId(DosDir d) override { return target_->RenameKeepsId(d); }
  DosCode SyncEntry(std::string_view p) override {
    return target_->SyncEntry(p);
  }
  DosCode SyncFolder(DosDir d) override { return target_->SyncFolder(d); }
  DosCode OpenForWriting(std::string_view p, const FileId& id, bool a,
                         Writers* w) override {
    return target_->OpenForWriting(p, id, a, w);
  }
  // The base class has a default that allows each change; without this forwarder the target's
  // refusals would be lost.
  DosCode CheckChange(std::string_view p, ChangeCheck w,
                      OpenRefusal* r) override {
    return target_->CheckChange(p, w, r);
  }
  // Open, Create and OpenPath arrive here with kWorkingDir and a whole path; how tells an open
  // from a create.
  DosCode OpenAt(DosDir d, std::string_view n, const OpenRequest& how,
                 DosHandle* h, OpenReply* r) override {
    return target_->OpenAt(d, n, how, h, r);
  }
  // The default reports success without locking, so without this forwarder a lock the target keeps
  // would never be taken.
  DosCode Lock(DosHandle h) override { return target_->Lock(h); }
  DosCode TryLock(DosHandle h) override { return target_->TryLock(h); }
  // The default would clear *t and call GetFileInfoAt, which would hide the links the target
  // knows.
  DosCode GetEntryAt(DosDir d, std::string_view n, FileInfo* i,
                     std::string* t) override {
    return target_->GetEntryAt(d, n, i, t);
  }
  DosCode MakeLinkAt(std::string_view t, DosDir d,
                     std::string_view n) override {
    return target_->MakeLinkAt(t, d, n);
  }
  DosCode GetOpenFileInfo(DosHandle h, InfoWanted w, FileInfo* i) override {
    return target_->GetOpenFileInfo(h, w, i);
  }
  // SetPermissions, Truncate, SetStamp and SetFileTime meet here; c.what names the change, so a
  // test can fail one kind, such as kSize for Truncate.
  DosCode SetOpenFileInfo(DosHandle h, const FileChange& c) override {
    return target_->SetOpenFileInfo(h, c);
  }
  DosCode Read(DosHandle h, void* b, std::size_t n, std::size_t* got) override {
    return target_->Read(h, b, n, got);
  }
  DosCode Write(DosHandle h, const void* b, std::size_t n,
                std::size_t* w) override {
    return target_->Write(h, b, n, w);
  }
  DosCode ReadAt(DosHandle h, std::int64_t o, void* b, std::size_t n,
                 std::size_t* got) override {
    return target_->ReadAt(h, o, b, n, got);
  }
  DosCode Seek(DosHandle h, std::int64_t o) override {
    return target_->Seek(h, o);
  }
  // A code other than 0 sends the caller to Read and Write, so failing this call moves a copy to
  // where a test can watch its bytes.
  DosCode CopyRange(DosHandle f, DosHandle t, std::size_t n,
                    std::size_t* c) override {
    return target_->CopyRange(f, t, n, c);
  }
  DosCode NextData(DosHandle h, std::int64_t o, std::int64_t* d,
                   std::int64_t* e) override {
    return target_->NextData(h, o, d, e);
  }
  DosCode Sync(DosHandle h) override { return target_->Sync(h); }
  // MapWindow is not forwarded: what a wrapped host's caller stores goes
  // through Write, where a test sees it.
  DosCode Close(DosHandle h) override { return target_->Close(h); }
  DosCode GetMountFacts(DosDir d, MountFacts* f) override {
    return target_->GetMountFacts(d, f);
  }
  std::uint32_t UserId() override { return target_->UserId(); }
  DosCode WatchFolder(std::string_view dir,
                      std::unique_ptr<FolderEvents>* events) override {
    return target_->WatchFolder(dir, events);
  }
  // GetDate and GetTime both draw on this, so one override sets the date and the time of day.
  void GetClock(DosClock* now) override { target_->GetClock(now); }
  Confinement Confine(const ConfinePlan& plan) override {
    return target_->Confine(plan);
  }
  DosCode GetCurrentDir(std::string* d) override {
    return target_->GetCurrentDir(d);
  }

 private:
  DosEnv* target_;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_DOS_ENV_WRAPPER_H_
