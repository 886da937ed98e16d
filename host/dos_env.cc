// The path forms and the narrower calls of DosEnv, written once on top of
// the services every host gives.
#include "host/dos_env.h"

#include <ostream>

#include "common/file_spec.h"
#include "host/folder_watch.h"

namespace daytag {

std::ostream& operator<<(std::ostream& out, DosCode code) {
  return out << code.number();
}

DosCode DosEnv::FindFirst(std::string_view pattern, std::uint8_t attr_mask,
                          DirSearch* search, SearchRec* found) {
  // The state is reset before the first return, so a search that fails here keeps no handle or
  // directory of an earlier one in the same object.
  State(search) = SearchState();
  State(search).mask = attr_mask;
  // OpenDir reads an empty directory part as the current directory, so an empty pattern is turned
  // away first, with the code for no match.
  if (pattern.empty()) return kDosNoMoreFiles;
  FileSpecParts parts = SplitFileSpec(pattern);
  DosDir d = kNoDir;
  if (DosCode code = OpenDir(parts.dir, &d)) return code;
  DosCode code = FindFirstIn(d, parts.name, attr_mask, search, found);
  // Closed whatever the search returned; the code of the close is dropped because the caller needs
  // the one from FindFirstIn.
  CloseDir(d).IgnoreError();
  // The rest of the search goes through the directory's path.
  State(search).handle = kNoDir;
  // pattern is a view that may die after this call while the search goes on, so the state gets its
  // own copy of the text.
  State(search).dir = std::string(parts.dir);
  return code;
}

DosCode DosEnv::ListNames(DosDir d, std::vector<DosName>* names) {
  // Cleared first, so a failed listing leaves *names empty; on success the names keep the order of
  // ListEntries.
  names->clear();
  std::vector<DirEntry> entries;
  if (DosCode code = ListEntries(d, NameSet::kDos, &entries)) {
    return code;
  }
  names->reserve(entries.size());
  for (const DirEntry& e : entries) {
    names->push_back(DosName::Of(e.name, e.kind));
  }
  return kDosOk;
}

DosCode DosEnv::WatchFolder(std::string_view /*dir*/,
                            std::unique_ptr<FolderEvents>* events) {
  // Drops a watcher the caller may still hold, so *events is null beside the code. The delete
  // needs FolderEvents complete, hence the include of folder_watch.h; dos_env.h merely declares
  // the class.
  events->reset();
  return kDosInvalidFunction;
}

// Asks for one fact of the stat and copies it out on success alone: after a failure *attr keeps
// the caller's value. The getters below follow the same pattern.
DosCode DosEnv::GetAttrAt(DosDir d, std::string_view name, std::uint8_t* attr) {
  FileInfo info;
  DosCode code = GetFileInfoAt(d, name, InfoWanted::kAttr, &info);
  if (code == kDosOk) *attr = info.attr;
  return code;
}

DosCode DosEnv::GetFileIdAt(DosDir d, std::string_view name, FileId* id) {
  FileInfo info;
  DosCode code = GetFileInfoAt(d, name, InfoWanted::kId, &info);
  if (code == kDosOk) *id = info.id;
  return code;
}

DosCode DosEnv::GetPermissions(std::string_view path, std::uint16_t* bits) {
  FileInfo info;
  DosCode code =
      GetFileInfoAt(kWorkingDir, path, InfoWanted::kPermissions, &info);
  if (code == kDosOk) *bits = info.permissions;
  return code;
}

DosCode DosEnv::Open(std::string_view path, OpenMode mode, DosHandle* handle) {
  OpenReply reply;
  return OpenPath(path, {OpenKind::kOpen, mode}, handle, &reply);
}

DosCode DosEnv::Create(std::string_view path, CreateMode mode,
                       DosHandle* handle) {
  OpenReply reply;
  return OpenPath(path, {OpenKind::kCreate, OpenMode::kReadWrite, mode}, handle,
                  &reply);
}

DosCode DosEnv::GetHandleId(DosHandle h, FileId* id) {
  FileInfo info;
  DosCode code = GetOpenFileInfo(h, InfoWanted::kId, &info);
  if (code == kDosOk) *id = info.id;
  return code;
}

DosCode DosEnv::FileSize(DosHandle h, std::int64_t* size) {
  FileInfo info;
  DosCode code = GetOpenFileInfo(h, InfoWanted::kSize, &info);
  if (code == kDosOk) *size = info.size;
  return code;
}

DosCode DosEnv::GetStamp(DosHandle h, std::uint32_t* stamp) {
  FileInfo info;
  DosCode code = GetOpenFileInfo(h, InfoWanted::kStamp, &info);
  if (code == kDosOk) *stamp = info.stamp;
  return code;
}

DosCode DosEnv::GetFileTime(DosHandle h, FileTime* t) {
  FileInfo info;
  DosCode code = GetOpenFileInfo(h, InfoWanted::kTime, &info);
  if (code == kDosOk) *t = info.time;
  return code;
}

// year, month and day in the order of DOS's Get Date
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void DosEnv::GetDate(int* year, int* month, int* day) {
  // One reading of the clock gives all three values, so they belong to the same moment. GetTime
  // takes a reading of its own: a GetDate at 23:59:59 and a GetTime a second later pair the old
  // day with 00:00:00. Where both must agree, call GetClock once.
  DosClock now;
  GetClock(&now);
  *year = now.year;
  *month = now.month;
  *day = now.day;
}

// hour, minute and second in the order of DOS's Get Time
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void DosEnv::GetTime(int* hour, int* minute, int* second) {
  DosClock now;
  GetClock(&now);
  *hour = now.hour;
  *minute = now.minute;
  *second = now.second;
}

}  // namespace daytag
