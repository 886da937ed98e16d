// The open files of the in-memory host: reads, writes, stamps and the
// kernel's copy on the nodes it keeps.
#include <algorithm>
#include <cstring>

#include "tests/fuzz/mem_dos_env.h"

namespace daytag::fuzz {

// Serves open handles over nodes kept in memory. An open or create looks its path up once with
// Find, and the handle then shares ownership of the node, so reads, writes and info calls work
// without the path. Position and the write and append flags belong to the handle, while bytes,
// stamp and permissions belong to the node, so two handles on one file see each other's changes at
// once. Read goes through ReadAt, and CopyRange is built from Read and Write, so the read limit
// shapes all three.
DosCode MemDosEnv::OpenPathAs(std::string_view path, const OpenRequest& how,
                              DosHandle* handle, OpenReply* reply) {
  if (how.kind == OpenKind::kCreate) {
    return CreatePath(path, how.create, handle);
  }
  if (how.guard == OpenGuard::kNone) {
    return OpenExisting(path, how.mode, handle);
  }
  // Guarded opens are for appending; kRegular with kRead only for reading,
  // after the same checks.
  DosCode code = OpenExisting(path, OpenMode::kAppend, handle);
  // The append open has already refused a read-only file, which a plain read open would accept.
  // Reopening for reading then gives the caller a handle that cannot write.
  if (code == kDosOk && how.mode == OpenMode::kRead) {
    Close(*handle).IgnoreError();
    code = OpenExisting(path, OpenMode::kRead, handle);
  }
  if (code == kDosOk) FileSize(*handle, &reply->size).IgnoreError();
  return code;
}

DosCode MemDosEnv::OpenExisting(std::string_view path, OpenMode mode,
                                DosHandle* handle) {
  std::shared_ptr<Node> node;
  if (DosCode code = Find(path, &node)) return code;
  if (node->dir) return kDosAccessDenied;
  const bool write = mode != OpenMode::kRead;
  if (write && node->read_only) return kDosAccessDenied;
  *handle = NewHandle(node, write, mode == OpenMode::kAppend);
  return kDosOk;
}

DosCode MemDosEnv::CreatePath(std::string_view path, CreateMode mode,
                              DosHandle* handle) {
  std::shared_ptr<Node> node;
  std::string key;
  DosCode code = Find(path, &node, &key);
  if (code == kDosOk) {
    // Otherwise the existing node is emptied in place: it keeps its id, stamp and permissions, and
    // handles already open on it see the file become empty.
    if (mode == CreateMode::kNew || node->dir || node->read_only) {
      return kDosAccessDenied;
    }
    node->data.clear();
  } else if (code == kDosFileNotFound) {
    if (path.back() == '/') return kDosPathNotFound;
    node = std::make_shared<Node>();
    // Device and inode number together form the FileId that GetOpenFileInfo reports.
    node->dev = DeviceOf(key);
    node->ino = next_ino_++;
    nodes_[key] = node;
  } else {
    return code;
  }
  *handle = NewHandle(node, true, false);
  return kDosOk;
}

DosCode MemDosEnv::Read(DosHandle h, void* buf, std::size_t n,
                        std::size_t* got) {
  OpenFile* f = Handle(h);
  *got = 0;
  if (f == nullptr) return kDosInvalidHandle;
  if (DosCode code = ReadAt(h, f->pos, buf, n, got)) return code;
  // Advances by what was handed over, not by n: with a read limit of 7, a request for 100 bytes
  // moves at most 7.
  f->pos += static_cast<std::int64_t>(*got);
  return kDosOk;
}

DosCode MemDosEnv::Write(DosHandle h, const void* buf, std::size_t n,
                         std::size_t* written) {
  *written = 0;
  if (h == kStdOutHandle) {
    stdout_.append(static_cast<const char*>(buf), n);
    *written = n;
    return kDosOk;
  }
  OpenFile* f = Handle(h);
  if (f == nullptr || !f->write) return kDosInvalidHandle;
  std::string& data = f->node->data;
  // Done at each write, so an earlier Seek or another handle's write cannot make an append
  // overwrite data.
  if (f->append) f->pos = static_cast<std::int64_t>(data.size());
  std::size_t pos = static_cast<std::size_t>(f->pos);
  // Grows but never shrinks: writing 2 bytes at position 5 of a 3-byte file makes it 7 long, with
  // bytes 3 and 4 zero.
  if (data.size() < pos + n) data.resize(pos + n, '\0');
  if (n > 0) std::memcpy(data.data() + pos, buf, n);
  f->pos += static_cast<std::int64_t>(n);
  *written = n;
  return kDosOk;
}

DosCode MemDosEnv::ReadAt(DosHandle h, std::int64_t offset, void* buf,
                          std::size_t n, std::size_t* got) {
  OpenFile* f = Handle(h);
  *got = 0;
  if (f == nullptr) return kDosInvalidHandle;
  // Checked before the cast below, which would turn a negative offset into a huge one.
  if (offset < 0) return kDosGeneralFailure;
  const std::string& data = f->node->data;
  std::size_t pos = static_cast<std::size_t>(offset);
  if (pos >= data.size()) return kDosOk;
  // The end check above keeps this subtraction from wrapping: 10 bytes, offset 8 and n 5 give 2.
  std::size_t count = std::min(n, data.size() - pos);
  if (read_limit_ > 0) count = std::min(count, read_limit_);
  if (count > 0) std::memcpy(buf, data.data() + pos, count);
  *got = count;
  return kDosOk;
}

DosCode MemDosEnv::Seek(DosHandle h, std::int64_t offset) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  if (offset < 0) return kDosGeneralFailure;
  f->pos = offset;
  return kDosOk;
}

DosCode MemDosEnv::SetOpenFileInfo(DosHandle h, const FileChange& change) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  Node& node = *f->node;
  switch (change.what) {
    case FileChange::What::kSize:
      // Resizing needs a write handle; stamp, time and permission changes also work through a
      // reading one.
      if (!f->write) return kDosInvalidHandle;
      if (change.size < 0) return kDosGeneralFailure;
      node.data.resize(static_cast<std::size_t>(change.size), '\0');
      return kDosOk;
    case FileChange::What::kStamp:
      node.stamp = change.stamp;
      // A packed stamp carries no fraction, so the old one must not linger in the exact time.
      node.nsec = 0;
      return kDosOk;
    case FileChange::What::kTime:
      // The exact time here is the packed stamp itself.
      node.stamp = static_cast<std::uint32_t>(change.time.sec);
      node.nsec = change.time.nsec;
      return kDosOk;
    case FileChange::What::kPermissions:
      break;
  }
  // Bits go in before the attribute adjusts them: 0640 with the read-only bit ends as 0440.
  node.permissions = change.bits & 01777;
  ApplyReadOnly(node, change.attr);
  return kDosOk;
}

DosCode MemDosEnv::GetOpenFileInfo(DosHandle h, InfoWanted /*wanted*/,
                                   FileInfo* info) {
  OpenFile* f = Handle(h);
  if (f == nullptr) return kDosInvalidHandle;
  const Node& node = *f->node;
  info->size = static_cast<std::int64_t>(node.data.size());
  info->time = FileTime{node.stamp, node.nsec};
  info->changed = info->time;
  info->id = FileId{node.dev, node.ino};
  info->attr =
      static_cast<std::uint8_t>((node.dir ? kAttrDirectory : kAttrArchive) |
                                (node.read_only ? kAttrReadOnly : 0));
  info->regular = !node.dir;
  info->permissions = node.permissions;
  info->stamp = node.stamp;
  return kDosOk;
}

DosCode MemDosEnv::OpenForWriting(std::string_view /*path*/,
                                  const FileId& /*id*/, bool /*ask_file*/,
                                  Writers* writers) {
  *writers = Writers::kNone;
  return kDosOk;
}

DosCode MemDosEnv::CopyRange(DosHandle from, DosHandle to, std::size_t n,
                             std::size_t* copied) {
  *copied = 0;
  OpenFile* src = Handle(from);
  OpenFile* dst = Handle(to);
  if (src == nullptr || dst == nullptr || !dst->write) return kDosInvalidHandle;
  // One call copies at most 65536 bytes, so callers must loop on *copied; zero for a nonzero n
  // means the source is at its end.
  std::string chunk(std::min<std::size_t>(n, 1 << 16), '\0');
  std::size_t got = 0;
  if (DosCode code = Read(from, chunk.data(), chunk.size(), &got)) {
    return code;
  }
  return Write(to, chunk.data(), got, copied);
}

DosCode MemDosEnv::Sync(DosHandle h) {
  return Handle(h) == nullptr ? kDosInvalidHandle : kDosOk;
}

DosCode MemDosEnv::SyncEntry(std::string_view path) {
  std::shared_ptr<Node> node;
  return Find(path, &node);
}

DosCode MemDosEnv::SyncFolder(DosDir d) {
  return dirs_.count(d) == 1 ? kDosOk : kDosInvalidHandle;
}

DosCode MemDosEnv::Close(DosHandle h) {
  return handles_.erase(h) == 1 ? kDosOk : kDosInvalidHandle;
}

// A fixed time keeps runs repeatable.
void MemDosEnv::GetClock(DosClock* now) { *now = {2026, 12, 22, 10, 0, 0}; }

DosCode MemDosEnv::GetCurrentDir(std::string* dir) {
  *dir = kCurrentDir;
  return kDosOk;
}

}  // namespace daytag::fuzz
