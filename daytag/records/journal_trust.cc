/*
 * Judges a journal by facts gathered beforehand, so the rule itself makes no host calls. Two entry
 * points gather them: both read the user, the folder and its mount first, then one looks the file
 * up by name while the other asks the open handle, so its answer concerns the very file that was
 * opened. Folder facts that cannot be read end in doubt.
 */
#include "daytag/records/journal_trust.h"

#include "daytag/records/record_opens.h"

namespace daytag {
namespace {

constexpr std::uint16_t kOthersWrite = 0022;  // group and others
constexpr std::uint16_t kSticky = 01000;

bool OwnOrRoot(const FileInfo& info, std::uint32_t user) {
  return info.owner == user || info.owner == 0;
}

// The folder's and its mount's facts into *facts: false where they cannot
// be read (then nothing is trusted).
bool FolderFacts(DosEnv& env, DosDir d, JournalFacts* facts) {
  facts->user = env.UserId();
  return env.GetFileInfoAt(d, ".", InfoWanted::kAll, &facts->folder) ==
             kDosOk &&
         env.GetMountFacts(d, &facts->mount) == kDosOk;
}

}  // namespace

std::string_view DoubtText(JournalDoubt doubt) {
  switch (doubt) {
    case JournalDoubt::kNotRegular:
      return RefusalText(OpenRefusal::kNotRegular);
    case JournalDoubt::kNotYours:
      return "it is owned by another user";
    case JournalDoubt::kOthersMayWrite:
      return "other users may write it or its folder";
    case JournalDoubt::kNone:
      break;
  }
  return {};
}

JournalDoubt JournalTrust(const JournalFacts& facts) {
  const bool modes = facts.mount.modes_kept;
  if (facts.exists) {
    if (!facts.file.regular) return JournalDoubt::kNotRegular;
    if (facts.file.owner != facts.user) return JournalDoubt::kNotYours;
    // Mode 0664 masked with 0022 leaves 0020, so a group-writable file is doubted; 0644 leaves 0
    // and passes on to the folder.
    if (modes && (facts.file.permissions & kOthersWrite) != 0) {
      return JournalDoubt::kOthersMayWrite;
    }
  }
  // Without mode bits the folder's owner is not consulted either: only the mount's reach is left
  // to decide.
  if (!modes) {
    return facts.mount.open_to_others ? JournalDoubt::kOthersMayWrite
                                      : JournalDoubt::kNone;
  }
  const FileInfo& folder = facts.folder;
  // A root-owned folder of mode 01777 passes by its sticky bit. Ownership is required even then,
  // because a sticky folder's owner can still rename or delete the files in it.
  const bool kept = OwnOrRoot(folder, facts.user) &&
                    ((folder.permissions & kSticky) != 0 ||
                     (folder.permissions & kOthersWrite) == 0);
  return kept ? JournalDoubt::kNone : JournalDoubt::kOthersMayWrite;
}

JournalDoubt JournalTrustAt(DosEnv& env, DosDir d, std::string_view name) {
  JournalFacts facts;
  if (!FolderFacts(env, d, &facts)) return JournalDoubt::kOthersMayWrite;
  const DosCode code =
      env.GetFileInfoAt(d, name, InfoWanted::kAll, &facts.file);
  facts.exists = code == kDosOk;
  return JournalTrust(facts);
}

JournalDoubt OpenJournalTrustIn(DosEnv& env, DosDir d, DosHandle h) {
  JournalFacts facts;
  if (!FolderFacts(env, d, &facts) ||
      env.GetOpenFileInfo(h, InfoWanted::kAll, &facts.file) != kDosOk) {
    return JournalDoubt::kOthersMayWrite;
  }
  facts.exists = true;
  return JournalTrust(facts);
}

}  // namespace daytag
