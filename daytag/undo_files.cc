/*
 * Tells whether an entry is still the file a journal line records, and deletes, compares or copies
 * entries by path. UndoPrivateName builds a hidden name beside a path; CopyToPrivate clears the
 * name it is given before filling it.
 */
#include "daytag/undo_files.h"

namespace daytag {

bool Exists(DosEnv& env, std::string_view path) {
  FileInfo info;
  return ReadEntryInfo(env, path, &info) == kDosOk;
}

DosCode DeleteOwn(DosEnv& env, std::string_view path) {
  FileInfo info;
  bool link = false;
  // A link leaves here, before the attribute calls, so that its target keeps its bits.
  if (ReadEntryInfo(env, path, &info, &link) == kDosOk && link) {
    return env.Delete(path);
  }
  std::uint8_t attr = 0;
  if (env.GetAttr(path, &attr) == kDosOk && (attr & kAttrReadOnly)) {
    // A failure here is ignored, as the code of the deletion below is the one that counts.
    env.SetAttr(path, static_cast<std::uint8_t>(attr & ~kAttrReadOnly))
        .IgnoreError();
  }
  return env.Delete(path);
}

bool SameFacts(const FileInfo& info, const Change& c) {
  return info.size == c.size && info.time.sec == c.time.sec &&
         info.time.nsec == c.time.nsec;
}

bool HoldsFile(const FileInfo& info, const Change& c, const FileId& id) {
  if (!(info.id == id)) return false;
  // An inode number can be used again for a new file, which the birth time tells apart.
  if (c.born_known && info.born_known &&
      (info.born.sec != c.born.sec || info.born.nsec != c.born.nsec)) {
    return false;
  }
  if (!c.has_facts || (info.attr & kAttrDirectory)) return true;
  return SameFacts(info, c);
}

bool SameLink(DosEnv& env, std::string_view a, std::string_view b) {
  std::string ta;
  std::string tb;
  FileInfo unused;
  // Empty text means no link, so two regular files never match here.
  return env.GetEntry(a, &unused, &ta) == kDosOk &&
         env.GetEntry(b, &unused, &tb) == kDosOk && !ta.empty() && ta == tb;
}

// For "/d/a.txt" and 7 this gives "/d/.a.txt.7.daytag-undo", in the same folder.
std::string UndoPrivateName(std::string_view path, std::uint64_t ino) {
  std::size_t slash = path.rfind('/') + 1;  // npos + 1: no folder part
  std::string name(path.substr(0, slash));
  name += '.';
  name += path.substr(slash);
  name += '.';
  name += std::to_string(ino);
  name += ".daytag-undo";
  return name;
}

CopyOutcome CopyToPrivate(DosEnv& env, std::string_view from,
                          const std::string& hidden) {
  // Shared by all calls, so only one copy may run at a time.
  static char buffer[kCopyBufferSize];
  if (Exists(env, hidden))
    DeleteOwn(env, hidden).IgnoreError();  // a killed undo's
  std::string target;
  FileInfo link;
  // A link is made anew with the same text, not followed.
  if (env.GetEntry(from, &link, &target) == kDosOk && !target.empty()) {
    return env.MakeLink(target, hidden) == kDosOk ? CopyOutcome::kOk
                                                  : CopyOutcome::kOpenDest;
  }
  return CopyFile(env, from, hidden, buffer, sizeof buffer,
                  /*sync_to_disk=*/true);
}

}  // namespace daytag
