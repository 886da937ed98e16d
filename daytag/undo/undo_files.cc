/*
 * Carries out an undo's file operations relative to folders that are opened once and kept open.
 * Open fills a table from folder path to handle, and the other operations split their path into
 * folder and name, look the folder up there and pass handle and name to the host. A path whose
 * folder is not in the table is treated as not found or as a failure, so nothing outside the
 * opened folders is touched. The helpers at the top decide whether a file found is the one a
 * journal line describes.
 */
#include "daytag/undo/undo_files.h"

#include "daytag/transfer/private_names.h"
#include "host/dos_file.h"

namespace daytag {

bool SameFacts(const FileInfo& info, const Change& c) {
  return info.size == c.size && info.time.sec == c.time.sec &&
         info.time.nsec == c.time.nsec;
}

// Identity comes first, then birth time, then size and time. The birth time matters because a file
// system may give a deleted file's inode number to a new file; it is compared only when both sides
// know it.
bool HoldsFile(const FileInfo& info, const Change& c, const FileId& id) {
  if (!(info.id == id)) return false;
  if (c.born_known && info.born_known &&
      (info.born.sec != c.born.sec || info.born.nsec != c.born.nsec)) {
    return false;
  }
  // A directory's size and time change with its entries, so for directories, and for lines without
  // recorded facts, the identity is enough.
  if (!c.has_facts || (info.attr & kAttrDirectory)) return true;
  return SameFacts(info, c);
}

UndoFolders::~UndoFolders() { Close(); }

// Clearing the table makes a second call harmless, so an explicit Close can be followed by the
// destructor's.
void UndoFolders::Close() {
  for (const auto& [path, d] : open_) env_.CloseDir(d).IgnoreError();
  open_.clear();
}

// Stops at the first folder that is refused and names it in refused. A folder that fails for
// another reason is passed over: it stays out of the table, and steps in it later get
// kDosPathNotFound.
DosCode UndoFolders::Open(const std::vector<std::string>& folders,
                          std::string* refused, OpenRefusal* refusal) {
  for (const std::string& folder : folders) {
    // A folder listed twice is opened once; a second handle would not enter the table and would
    // never be closed.
    if (open_.count(folder) != 0) continue;
    DosDir d = kNoDir;
    *refusal = OpenRefusal::kNone;
    const DosCode code = env_.OpenFolder(kWorkingDir, folder, &d, refusal);
    if (code == kDosOk) {
      open_.emplace(folder, d);
    } else if (*refusal != OpenRefusal::kNone) {
      *refused = folder;
      return code;
    }
  }
  return kDosOk;
}

DosDir UndoFolders::FolderOf(std::string_view path,
                             std::string_view* name) const {
  // "in/a.txt" gives the folder "in/" and the name "a.txt". Without a slash, rfind returns npos
  // and adding 1 wraps to 0, so the folder is "" and the name the whole path. The keys of open_
  // therefore have to end in their slash.
  const std::size_t slash = path.rfind('/') + 1;
  *name = path.substr(slash);
  auto it = open_.find(path.substr(0, slash));
  return it == open_.end() ? kNoDir : it->second;
}

// A link is recognised by its non-empty target. is_link may be null, and is false when the entry
// could not be read.
DosCode UndoFolders::Entry(std::string_view path, FileInfo* info,
                           bool* is_link) {
  std::string_view name;
  const DosDir d = FolderOf(path, &name);
  std::string target;
  const DosCode code =
      d == kNoDir ? kDosPathNotFound : env_.GetEntryAt(d, name, info, &target);
  if (is_link != nullptr) *is_link = code == kDosOk && !target.empty();
  return code;
}

// False covers every failure, including a folder that is not open, not just a missing name.
bool UndoFolders::Exists(std::string_view path) {
  FileInfo info;
  return Entry(path, &info) == kDosOk;
}

// the old path, then the new, as rename takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
DosCode UndoFolders::Rename(std::string_view from, std::string_view to) {
  std::string_view from_name;
  std::string_view to_name;
  const DosDir from_dir = FolderOf(from, &from_name);
  const DosDir to_dir = FolderOf(to, &to_name);
  if (from_dir == kNoDir || to_dir == kNoDir) return kDosPathNotFound;
  return env_.RenameAt(from_dir, from_name, to_dir, to_name);
}

DosCode UndoFolders::DeleteOwn(std::string_view path) {
  std::string_view name;
  const DosDir d = FolderOf(path, &name);
  if (d == kNoDir) return kDosPathNotFound;
  FileInfo info;
  std::string target;
  // A link is deleted without the attribute step below, as a mode change made through a link
  // commonly lands on the file it points to.
  if (env_.GetEntryAt(d, name, &info, &target) == kDosOk && !target.empty()) {
    return env_.DeleteAt(d, name);
  }
  std::uint8_t attr = 0;
  if (env_.GetAttrAt(d, name, &attr) == kDosOk && (attr & kAttrReadOnly)) {
    env_.SetAttrAt(d, name, static_cast<std::uint8_t>(attr & ~kAttrReadOnly))
        .IgnoreError();
  }
  return env_.DeleteAt(d, name);
}

// two links, either way round
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool UndoFolders::SameLink(std::string_view a, std::string_view b) {
  std::string_view name_a;
  std::string_view name_b;
  const DosDir da = FolderOf(a, &name_a);
  const DosDir db = FolderOf(b, &name_b);
  std::string ta;
  std::string tb;
  FileInfo unused;
  // The test for an empty target keeps two plain files, both without a target, from passing as
  // equal links. Targets are compared as text, so two spellings of one path count as different.
  return da != kNoDir && db != kNoDir &&
         env_.GetEntryAt(da, name_a, &unused, &ta) == kDosOk &&
         env_.GetEntryAt(db, name_b, &unused, &tb) == kDosOk && !ta.empty() &&
         ta == tb;
}

// the original, then its copy, as WholeCopy takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool UndoFolders::WholeCopy(std::string_view a, std::string_view b) {
  std::string_view name_a;
  std::string_view name_b;
  const DosDir da = FolderOf(a, &name_a);
  const DosDir db = FolderOf(b, &name_b);
  // False means only that equality was not shown: a folder not open or a file that cannot be read
  // gives it as well.
  if (da == kNoDir || db == kNoDir) return false;
  const OpenRequest read;
  OpenReply reply;
  DosFile fa(env_);
  DosFile fb(env_);
  return fa.OpenAt(da, name_a, read, &reply) == kDosOk &&
         fb.OpenAt(db, name_b, read, &reply) == kDosOk &&
         SameBytes(env_, fa.get(), fb.get());
}

// the source, then the copy, as cp takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
CopyOutcome UndoFolders::CopyToPrivate(std::string_view from,
                                       std::string_view hidden) {
  // Makes a copy under the private name hidden, leaving the original in place. Anything already at
  // hidden is deleted first, so the name must be one that belongs to the undo.
  std::string_view from_name;
  std::string_view hidden_name;
  const DosDir from_dir = FolderOf(from, &from_name);
  const DosDir hidden_dir = FolderOf(hidden, &hidden_name);
  if (from_dir == kNoDir) return CopyOutcome::kOpenSource;
  if (hidden_dir == kNoDir) return CopyOutcome::kOpenDest;
  if (Exists(hidden)) DeleteOwn(hidden).IgnoreError();  // a killed undo's
  FileInfo link;
  std::string target;
  if (env_.GetEntryAt(from_dir, from_name, &link, &target) == kDosOk &&
      !target.empty()) {
    // A link is made anew with the same target text, so its content is not copied. Any failure to
    // make it is reported as kOpenDest.
    return env_.MakeLinkAt(target, hidden_dir, hidden_name) == kDosOk
               ? CopyOutcome::kOk
               : CopyOutcome::kOpenDest;
  }
  OpenReply reply;
  DosFile source(env_);
  if (source.OpenAt(from_dir, from_name, OpenRequest(), &reply) != kDosOk) {
    return CopyOutcome::kOpenSource;
  }
  // Shared by all calls, which therefore must not overlap.
  static char buffer[kCopyBufferSize];
  CopyJob job;
  job.source = source.get();
  job.folder = hidden_dir;
  job.name = hidden_name;
  // The data has to be on disk before the caller may remove the original.
  job.sync_to_disk = true;
  FileInfo copied;
  const CopyOutcome outcome =
      CopyClosedFile(env_, job, buffer, sizeof buffer, &copied);
  if (outcome != CopyOutcome::kOk) return outcome;
  // The file's own sync need not cover its directory entry, so the folder is synced too. A failure
  // here does not undo a copy that is otherwise complete.
  env_.SyncFolder(hidden_dir).IgnoreError();
  return CopyOutcome::kOk;
}

void UndoFolders::SyncFolderOf(std::string_view path) {
  std::string_view name;
  const DosDir d = FolderOf(path, &name);
  if (d != kNoDir) env_.SyncFolder(d).IgnoreError();
}

// the missing path, then the line and the identity its file must have
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool UndoFolders::FindPrivate(std::string_view path, const Change& c,
                              const FileId& id, std::string* at) {
  std::string_view name;
  const DosDir d = FolderOf(path, &name);
  std::vector<std::string> names;
  if (d == kNoDir || ListPrivateNames(env_, d, &names) != kDosOk) return false;
  // For "a.txt" the prefix is ".a.txt." with 7 characters. In ".a.txt.123.daytag", 17 long, the
  // next dot is at 10, which is 17 less the 7 of the ending, so it fits. For the name "a" the
  // prefix is ".a." and the next dot is at 6, so that file is not mistaken for one of "a".
  const std::string prefix = "." + std::string(name) + ".";
  for (const std::string& candidate : names) {
    // ".NAME." digits ".daytag": the form ListPrivateNames gives.
    if (candidate.size() <= prefix.size() ||
        candidate.compare(0, prefix.size(), prefix) != 0 ||
        candidate.find('.', prefix.size()) !=
            candidate.size() - kTransferEnding.size()) {
      continue;
    }
    FileInfo info;
    std::string target;
    // The name alone proves nothing: the entry must also have the identity asked for and match the
    // recorded facts.
    if (env_.GetEntryAt(d, candidate, &info, &target) == kDosOk &&
        HoldsFile(info, c, id)) {
      *at = std::string(path.substr(0, path.size() - name.size())) + candidate;
      return true;
    }
  }
  return false;
}

}  // namespace daytag
