// DosEnvWrapper: a host that forwards every service to another, for tests
// that fail or change single services.
#ifndef DAYTAG_HOST_DOS_ENV_WRAPPER_H_
#define DAYTAG_HOST_DOS_ENV_WRAPPER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_env.h"

namespace daytag {

// Forwards every call to another DosEnv; tests override what they need.
class DosEnvWrapper : public DosEnv {
 public:
  explicit DosEnvWrapper(DosEnv* target) : target_(target) {}
  DosEnv* target() const { return target_; }

  std::uint16_t OpenDir(std::string_view p, DosDir* d) override {
    return target_->OpenDir(p, d);
  }
  std::uint16_t CloseDir(DosDir d) override { return target_->CloseDir(d); }
  std::uint16_t ListEntries(DosDir d, NameSet w,
                            std::vector<DirEntry>* e) override {
    return target_->ListEntries(d, w, e);
  }
  std::uint16_t FindFirstIn(DosDir d, std::string_view p, std::uint8_t m,
                            DirSearch* s, SearchRec* f) override {
    return target_->FindFirstIn(d, p, m, s, f);
  }
  std::uint16_t FindNext(DirSearch* s, SearchRec* f) override {
    return target_->FindNext(s, f);
  }
  std::uint16_t GetFileInfoAt(DosDir d, std::string_view n, InfoWanted w,
                              FileInfo* i) override {
    return target_->GetFileInfoAt(d, n, w, i);
  }
  std::uint16_t SetAttrAt(DosDir d, std::string_view n,
                          std::uint8_t a) override {
    return target_->SetAttrAt(d, n, a);
  }
  std::uint16_t DeleteAt(DosDir d, std::string_view n) override {
    return target_->DeleteAt(d, n);
  }
  std::uint16_t RenameAt(DosDir fd, std::string_view f, DosDir td,
                         std::string_view t) override {
    return target_->RenameAt(fd, f, td, t);
  }
  std::uint16_t SyncEntry(std::string_view p) override {
    return target_->SyncEntry(p);
  }
  std::uint16_t OpenForWriting(std::string_view p, const FileId& id, bool a,
                               bool* w) override {
    return target_->OpenForWriting(p, id, a, w);
  }
  std::uint16_t CheckChange(std::string_view p, ChangeCheck w,
                            OpenRefusal* r) override {
    return target_->CheckChange(p, w, r);
  }
  std::uint16_t OpenPath(std::string_view p, const OpenRequest& how,
                         DosHandle* h, OpenReply* r) override {
    return target_->OpenPath(p, how, h, r);
  }
  std::uint16_t Lock(DosHandle h) override { return target_->Lock(h); }
  std::uint16_t GetEntry(std::string_view p, FileInfo* i,
                         std::string* t) override {
    return target_->GetEntry(p, i, t);
  }
  std::uint16_t MakeLink(std::string_view t, std::string_view p) override {
    return target_->MakeLink(t, p);
  }
  std::uint16_t GetOpenFileInfo(DosHandle h, InfoWanted w,
                                FileInfo* i) override {
    return target_->GetOpenFileInfo(h, w, i);
  }
  std::uint16_t SetOpenFileInfo(DosHandle h, const FileChange& c) override {
    return target_->SetOpenFileInfo(h, c);
  }
  std::uint16_t Read(DosHandle h, void* b, std::size_t n,
                     std::size_t* got) override {
    return target_->Read(h, b, n, got);
  }
  std::uint16_t Write(DosHandle h, const void* b, std::size_t n,
                      std::size_t* w) override {
    return target_->Write(h, b, n, w);
  }
  std::uint16_t ReadAt(DosHandle h, std::int64_t o, void* b, std::size_t n,
                       std::size_t* got) override {
    return target_->ReadAt(h, o, b, n, got);
  }
  std::uint16_t Seek(DosHandle h, std::int64_t o) override {
    return target_->Seek(h, o);
  }
  std::uint16_t CopyRange(DosHandle f, DosHandle t, std::size_t n,
                          std::size_t* c) override {
    return target_->CopyRange(f, t, n, c);
  }
  std::uint16_t NextData(DosHandle h, std::int64_t o, std::int64_t* d,
                         std::int64_t* e) override {
    return target_->NextData(h, o, d, e);
  }
  std::uint16_t Sync(DosHandle h) override { return target_->Sync(h); }
  std::uint16_t Close(DosHandle h) override { return target_->Close(h); }
  void GetClock(DosClock* now) override { target_->GetClock(now); }
  std::uint16_t GetCurrentDir(std::string* d) override {
    return target_->GetCurrentDir(d);
  }

 private:
  DosEnv* target_;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_DOS_ENV_WRAPPER_H_
