/*
 * Decides which paths of a journal an undo may act on, and loads the journal itself. The path
 * check works on the text alone and asks the disk nothing. The load opens the folder, then the
 * file by its name in it, then asks for trust, locks and reads; a failure on the way ends it.
 */
#include "daytag/undo/undo_journal.h"

#include <cstdint>
#include <string>

#include "common/file_spec.h"
#include "daytag/records/journal_trust.h"
#include "daytag/records/record_opens.h"

namespace daytag {

bool InRunFolders(std::string_view path,
                  const std::vector<std::string>& folders) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t start = 1;
  // The bound is <= so that a trailing slash is seen: "/a/" gives "a", then an empty part at 3,
  // and is refused.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  // Keeps the last slash: "/a/b" gives "/a/", which must equal a folder whole, so "/a/c/b" is not
  // in "/a/".
  std::string_view dir = path.substr(0, path.rfind('/') + 1);
  for (const std::string& folder : folders) {
    if (dir == folder) return true;
  }
  return false;
}

DosCode ReadJournalForUndo(DosEnv& env, std::string_view path, DosFile* journal,
                           std::string* text, std::string_view* why,
                           bool preview) {
  // The journal's folder by the host's walk, which no link of another user
  // steers, and the journal by its name there.
  const FileSpecParts parts = SplitFileSpec(path);
  DosDir d = kNoDir;
  OpenRefusal refusal = OpenRefusal::kNone;
  *why = {};
  DosCode code = env.OpenFolder(kWorkingDir, parts.dir, &d, &refusal);
  if (code != kDosOk) {
    *why = RefusalText(refusal);
    return code;
  }
  // Closes the folder on each return below.
  struct Folder {
    DosEnv& env;
    DosDir d;
    ~Folder() { env.CloseDir(d).IgnoreError(); }
  } folder{env, d};
  std::int64_t size = 0;
  if (preview) {
    code = OpenRecordAt(journal, d, parts.name, kJournalToPreview, &size,
                        &refusal);
  } else {
    code = OpenRecordAt(journal, d, parts.name, kJournalOpen, &size, &refusal);
  }
  if (code != kDosOk) {
    *why = RefusalText(refusal);
    return code;
  }
  const DosHandle h = journal->get();
  // The one rule of the run and the undo.
  const JournalDoubt doubt = OpenJournalTrustIn(env, d, h);
  if (doubt != JournalDoubt::kNone) {
    *why = DoubtText(doubt);
    return kDosAccessDenied;
  }
  // Asks for the size again under the lock, as the journal may have grown during the wait.
  if ((code = env.Lock(h)) || (code = env.FileSize(h, &size))) {
    return code;
  }
  char buf[65536];
  for (std::int64_t at = 0; at < size;) {
    std::size_t got = 0;
    if ((code = env.ReadAt(h, at, buf, sizeof buf, &got))) return code;
    // The file ended early; without this, at would stand still and the loop never end.
    if (got == 0) break;
    text->append(buf, got);
    at += static_cast<std::int64_t>(got);
  }
  return kDosOk;
}

}  // namespace daytag
