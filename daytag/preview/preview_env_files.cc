// The open files of the preview host: reads, writes and stamps on the
// copies it keeps in memory.
#include <algorithm>
#include <cstring>

#include "daytag/preview/preview_env.h"

namespace daytag {

// Only a guarded open writes to reply; a plain open or a create leaves it as the caller passed it.
DosCode PreviewEnv::OpenPathAs(std::string_view path, const OpenRequest& how,
                               DosHandle* handle, OpenReply* reply) {
  switch (how.kind) {
    case OpenKind::kOpen:
      if (how.guard == OpenGuard::kNone) {
        return OpenExisting(path, how.mode, handle);
      }
      return OpenGuarded(path, how.guard == OpenGuard::kRegular, handle, reply);
    case OpenKind::kCreate:
      return CreatePath(path, how.create, handle);
  }
  return kDosGeneralFailure;
}

// An open file is backed in one of two ways. Plain reading of a regular disk file gets a disk
// handle in file.disk, and later calls go straight to it. Everything else gets file.entry, the
// index of a node in memory, and the calls below then work on that node's size, stamp and
// attributes.
DosCode PreviewEnv::OpenExisting(std::string_view path, OpenMode mode,
                                 DosHandle* handle) {
  Key key;
  DosCode code = kDosOk;
  if (!KeyOf(path, &key, &code)) return code;
  Node node;
  if ((code = Look(path, &node))) return code;
  if (node.info.attr & kAttrDirectory) return kDosAccessDenied;
  OpenFile file;
  if (mode != OpenMode::kRead) {
    if (node.info.attr & kAttrReadOnly) return kDosAccessDenied;
    // A disk file is written only where the disk lets the run write it; it
    // reads as it is on disk.
    if (node.disk_path == path) {
      // A refusal must return before KeepNode below, so that a failed open leaves no record of the
      // name.
      if ((code = DiskAllows(path, ChangeCheck::kWrite))) return code;
      // The backing handle lets a file opened for writing still give back its disk contents
      // through ReadBacking. Failing to get it does not fail the open.
      if (node.info.regular) {
        target()
            ->Open(node.disk_path, OpenMode::kRead, &file.backing)
            .IgnoreError();
      }
    }
    // Opening the same name twice for writing gives both handles the same entry, so a size or
    // stamp set through one is seen through the other.
    file.entry = KeepNode(key, std::move(node));  // writes stay in memory
  } else if (!node.disk_path.empty() && node.info.regular) {
    // Only regular files are opened on disk, and only for reading.
    code = target()->Open(node.disk_path, OpenMode::kRead, &file.disk);
    if (code != kDosOk) return code;
  } else {
    // Reached when the node has no disk path, as for a file the preview made, or is not a regular
    // file. No disk handle is opened for either.
    file.entry = KeepNode(key, std::move(node));
  }
  *handle = NewHandle(file);
  return kDosOk;
}

// A guarded open (the run's own log or journal), as the disk would open it
// (a file the preview made opens as it is); regular: OpenGuard::kRegular.
DosCode PreviewEnv::OpenGuarded(std::string_view path, bool regular,
                                DosHandle* handle, OpenReply* reply) {
  reply->refusal = OpenRefusal::kNone;
  Node node;
  // A name that is not found is no error yet: OpenExisting looks again and returns the code.
  const bool known = Look(path, &node) == kDosOk;
  if (regular && known && !node.info.regular) {
    reply->refusal = OpenRefusal::kNotRegular;
    return kDosAccessDenied;
  }
  // This check comes before OpenExisting because it can fill in the refusal; the check made there
  // passes none.
  if (known && node.disk_path == path) {
    if (DosCode code =
            DiskAllows(path, ChangeCheck::kAppend, &reply->refusal)) {
      return code;
    }
  }
  if (DosCode code = OpenExisting(path, OpenMode::kAppend, handle)) {
    return code;
  }
  if (DosCode code = FileSize(*handle, &reply->size)) {
    // The handle is already open here, so it is closed before failing; otherwise the caller would
    // get an error and an open handle together.
    Close(*handle).IgnoreError();
    return code;
  }
  return kDosOk;
}

// Creating puts a fresh, empty node under the name, whether or not a file was there. Only
// CreateMode::kNew refuses an existing name as such; otherwise a directory or a read-only file is
// refused.
DosCode PreviewEnv::CreatePath(std::string_view path, CreateMode mode,
                               DosHandle* handle) {
  Key key;
  DosCode code = kDosOk;
  if (!KeyOf(path, &key, &code)) return code;
  Node node;
  if (Look(path, &node) == kDosOk) {
    if (mode == CreateMode::kNew) return kDosAccessDenied;
    if (node.info.attr & (kAttrDirectory | kAttrReadOnly)) {
      return kDosAccessDenied;
    }
    // An existing disk file is asked about as a write to that file, while a new name is asked
    // about as a change to its folder (kEntry).
    if (node.disk_path == path &&
        (code = DiskAllows(path, ChangeCheck::kWrite))) {
      return code;
    }
  } else if ((code = DiskAllows(path, ChangeCheck::kEntry))) {
    return code;
  }
  // Starting from an empty node drops the old disk_path, so later opens take the file as made by
  // the preview. If the name already had a node, KeepNode overwrites it in place and handles open
  // on it see the emptied file.
  node = Node();
  node.info.attr = kAttrArchive;
  node.info.regular = true;
  // The counter gives each created file its own id, under a device number that marks it as the
  // preview's.
  node.info.id = {kPreviewDevice, next_ino_++};
  node.stamp_known = true;
  OpenFile file;
  file.entry = KeepNode(key, std::move(node));
  *handle = NewHandle(file);
  return kDosOk;
}

DosCode PreviewEnv::ReadBacking(const OpenFile& file, std::int64_t offset,
                                void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (file.backing == kNoHandle) return kDosOk;
  // Up to the size the file has in the preview (a cut shortens it).
  std::int64_t size = NodeOf(file.entry).info.size;
  // Besides ending the read at the end of file, this keeps the difference below positive before it
  // is cast to an unsigned type.
  if (offset >= size) return kDosOk;
  // With the size cut to 100, a read of 50 bytes at offset 90 asks the disk for 10, even if the
  // disk's file is longer.
  std::size_t left = static_cast<std::size_t>(size - offset);
  return target()->ReadAt(file.backing, offset, buf, std::min(n, left), got);
}

DosCode PreviewEnv::Read(DosHandle h, void* buf, std::size_t n,
                         std::size_t* got) {
  OpenFile* file = Find(h);
  // Unlike ReadAt and Seek, which refuse a handle not opened here, Read passes it on to the
  // target.
  if (file == nullptr) return target()->Read(h, buf, n, got);
  if (file->disk != kNoHandle) return target()->Read(file->disk, buf, n, got);
  *got = 0;  // what the preview wrote is not kept, only counted
  if (DosCode code = ReadBacking(*file, file->position, buf, n, got)) {
    return code;
  }
  // Moves by the bytes really read, not by n, so a short read leaves the position at the right
  // place.
  file->position += static_cast<std::int64_t>(*got);
  return kDosOk;
}

DosCode PreviewEnv::Write(DosHandle h, const void* buf, std::size_t n,
                          std::size_t* written) {
  // Standard output is the one handle whose bytes are really written.
  if (h == kStdOutHandle) return target()->Write(h, buf, n, written);
  OpenFile* file = Find(h);
  if (file == nullptr || file->entry == kNoEntry) return kDosAccessDenied;
  Node& node = NodeOf(file->entry);
  file->position += static_cast<std::int64_t>(n);
  // Writing inside the file leaves its size alone, and writing past the end extends it: 5 bytes at
  // position 10 turn a size of 12 into 15, but a size of 40 stays 40.
  node.info.size = std::max(node.info.size, file->position);
  *written = n;
  return kDosOk;
}

DosCode PreviewEnv::ReadAt(DosHandle h, std::int64_t offset, void* buf,
                           std::size_t n, std::size_t* got) {
  OpenFile* file = Find(h);
  if (file == nullptr) return kDosInvalidHandle;
  if (file->disk != kNoHandle)
    return target()->ReadAt(file->disk, offset, buf, n, got);
  *got = 0;
  return ReadBacking(*file, offset, buf, n, got);
}

DosCode PreviewEnv::Seek(DosHandle h, std::int64_t offset) {
  OpenFile* file = Find(h);
  if (file == nullptr) return kDosInvalidHandle;
  if (file->disk != kNoHandle) return target()->Seek(file->disk, offset);
  // An offset past the end is accepted and changes no size by itself. With a size of 10, a seek to
  // 100 and a write of 5 bytes give a size of 105.
  file->position = offset;
  return kDosOk;
}

DosCode PreviewEnv::SetOpenFileInfo(DosHandle h, const FileChange& change) {
  OpenFile* file = Find(h);
  if (file == nullptr || file->entry == kNoEntry) return kDosAccessDenied;
  Node& node = NodeOf(file->entry);
  switch (change.what) {
    case FileChange::What::kSize:
      // ReadBacking stops at this size, so a cut takes effect for reads at once.
      node.info.size = change.size;
      return kDosOk;
    case FileChange::What::kStamp:
      node.stamp = change.stamp;
      node.stamp_known = true;
      return kDosOk;
    case FileChange::What::kTime:
      node.info.time = change.time;
      node.stamp_known = false;  // as a search would show it
      return kDosOk;
    case FileChange::What::kPermissions:
      break;
  }
  // The mask keeps the sticky bit and the nine read, write and execute bits, and drops set-user-ID
  // and set-group-ID.
  node.permissions = change.bits & 01777;
  if (change.attr & kAttrReadOnly) {
    node.info.attr |= kAttrReadOnly;
    node.permissions &= static_cast<std::uint16_t>(~0222);
  } else {
    node.info.attr &= static_cast<std::uint8_t>(~kAttrReadOnly);
    // Write access comes back for the owner alone: 0644 made read-only is 0444, and clearing the
    // flag on 0444 gives 0644 again.
    node.permissions |= 0200;
  }
  return kDosOk;
}

DosCode PreviewEnv::GetOpenFileInfo(DosHandle h, InfoWanted wanted,
                                    FileInfo* info) {
  OpenFile* file = Find(h);
  if (file == nullptr) return kDosInvalidHandle;
  if (file->disk != kNoHandle)
    return target()->GetOpenFileInfo(file->disk, wanted, info);
  const Node& node = NodeOf(file->entry);
  *info = node.Told();
  return kDosOk;
}

DosCode PreviewEnv::OpenForWriting(std::string_view path, const FileId& id,
                                   bool ask_file, Writers* writers) {
  *writers = Writers::kNone;
  // A name the preview never changed stands for the disk's file, which a
  // search just handed over: the disk alone is asked (with no look at the
  // file when the file itself is not to be asked).
  Key key;
  DosCode code = kDosOk;
  std::uint32_t slot = 0;
  // If KeyOf fails or the name has an entry, the shortcut is skipped and Look below decides.
  if (!ask_file && KeyOf(path, &key, &code) && FindEntry(key) == kNoEntry) {
    const Listing listing = ListedAs(key, &slot);
    if (listing == Listing::kPresent || listing == Listing::kUnknown) {
      return target()->OpenForWriting(path, id, ask_file, writers);
    }
  }
  Node node;
  if ((code = Look(path, &node))) return code;
  if (node.disk_path.empty()) return kDosOk;  // made by this preview
  // A file renamed in the preview is asked about under disk_path, the name the disk still knows it
  // by.
  return target()->OpenForWriting(node.disk_path, id, ask_file, writers);
}

// No bytes are moved, since the preview only counts what is written: both positions advance and
// the target's size grows where needed.
DosCode PreviewEnv::CopyRange(DosHandle from, DosHandle to, std::size_t n,
                              std::size_t* copied) {
  *copied = 0;
  OpenFile* src = Find(from);
  OpenFile* dst = Find(to);
  if (src == nullptr || dst == nullptr || dst->entry == kNoEntry) {
    return kDosAccessDenied;
  }
  std::int64_t size = 0;
  if (DosCode code = FileSize(from, &size)) return code;
  // A source position past the end gives 0 rather than a negative count. With a size of 100,
  // position 90 and n of 50, 10 bytes count as copied.
  std::int64_t left = std::max<std::int64_t>(size - src->position, 0);
  std::size_t take = static_cast<std::size_t>(
      std::min<std::int64_t>(left, static_cast<std::int64_t>(n)));
  src->position += static_cast<std::int64_t>(take);
  Node& node = NodeOf(dst->entry);
  dst->position += static_cast<std::int64_t>(take);
  node.info.size = std::max(node.info.size, dst->position);
  *copied = take;
  return kDosOk;
}

DosCode PreviewEnv::NextData(DosHandle h, std::int64_t offset,
                             std::int64_t* data, std::int64_t* end) {
  OpenFile* file = Find(h);
  if (file == nullptr) return kDosInvalidHandle;
  if (file->disk != kNoHandle)
    return target()->NextData(file->disk, offset, data, end);
  // A file in memory is reported as one run of data without holes: for a size of 100, offset 30
  // gives data 30 and end 100, while offset 100 gives data -1.
  std::int64_t size = NodeOf(file->entry).info.size;
  *data = offset < size ? offset : -1;
  *end = size;
  return kDosOk;
}

// Writes stay in memory, so there is nothing to flush; only the handle is checked.
DosCode PreviewEnv::Sync(DosHandle h) {
  return Find(h) != nullptr ? kDosOk : kDosInvalidHandle;
}

DosCode PreviewEnv::SyncEntry(std::string_view) { return kDosOk; }

DosCode PreviewEnv::SyncFolder(DosDir d) {
  return dirs_.count(d) == 1 ? kDosOk : kDosInvalidHandle;
}

DosCode PreviewEnv::Close(DosHandle h) {
  auto it = open_.find(h);
  if (it == open_.end()) return kDosInvalidHandle;
  DosCode code = kDosOk;
  if (it->second.disk != kNoHandle) code = target()->Close(it->second.disk);
  if (it->second.backing != kNoHandle) {
    // The backing was opened for reading only, so its close code is dropped; that of file.disk is
    // returned.
    target()->Close(it->second.backing).IgnoreError();
  }
  // The handle is forgotten even when the disk reports a failed close, so it must not be closed
  // again.
  open_.erase(it);
  return code;
}

}  // namespace daytag
