#include "daytag/core/change_recorder.h"

#include <string>

namespace daytag {

DosCode ReadChangeFacts(DosEnv& env, std::string_view path, Change* change) {
  // The entry itself: of a symbolic link the link's own facts.
  FileInfo info;
  std::string target;
  DosCode code = env.GetEntry(path, &info, &target);
  if (code == kDosOk) TakeChangeFacts(info, change);
  return code;
}

void TakeChangeFacts(const FileInfo& info, Change* change) {
  change->size = info.size;
  change->time = info.time;
  change->id = info.id;
  change->has_id = true;
  change->has_facts = true;
  change->born = info.born;
  change->born_known = info.born_known;
}

}  // namespace daytag
