#include "daytag/transfer/killed_moves.h"

#include <string>
#include <vector>

#include "daytag/core/error_text.h"
#include "daytag/core/file_steps.h"
#include "daytag/core/run_changes.h"
#include "daytag/transfer/copy_engine.h"
#include "daytag/transfer/private_names.h"
#include "daytag/transfer/rename_transfer.h"
#include "daytag/transfer/transfer.h"
#include "host/dos_file.h"

namespace daytag {
namespace {

// Puts hidden back (PutBack) and returns the text that tells how.
LString<255> PutBackText(DosEnv& env, DosDir d, std::string_view hidden,
                         std::string_view visible) {
  LString<255> back;
  if (!PutBack(env, d, hidden, visible, &back)) {
    return LString<255>(kKilledMoveBlockedText);
  }
  return back.view() == visible ? LString<255>(kKilledMoveUndoneText)
                                : Concat<255>(kKilledMoveNumberedText, back);
}

// Opens the regular file name in d (no link) and takes its lock at once:
// false when it is no such file or a live run holds it.
bool OpenUnheld(DosEnv& env, DosDir d, std::string_view name, DosFile* file,
                FileInfo* info) {
  std::string link;
  if (env.GetEntryAt(d, name, info, &link) != kDosOk || !link.empty() ||
      !info->regular) {
    return false;
  }
  OpenRequest how;
  OpenReply reply;
  if (file->OpenAt(d, name, how, &reply) != kDosOk) return false;
  const DosHandle h = file->get();
  FileId id;
  return env.TryLock(h) == kDosOk && env.GetHandleId(h, &id) == kDosOk &&
         id == info->id;
}

// The private names of folder d, sorted.
std::vector<std::string> PrivateNames(DosEnv& env, DosDir d) {
  std::vector<std::string> names;
  if (ListPrivateNames(env, d, &names) != kDosOk) names.clear();
  return names;
}

// Removes the copies killed runs left under private names in the target.
void RemoveKilledCopies(const RunContext& run, RunCaches& caches) {
  DosEnv& env = *run.env;
  const DosDir target = caches.target_folder.handle();
  for (const std::string& name : PrivateNames(env, target)) {
    std::string visible;
    std::uint64_t ino = 0;
    DosFile file(env);
    FileInfo info;
    if (ParsePrivateName(name, &visible, &ino) &&
        OpenUnheld(env, target, name, &file, &info)) {
      RemoveRunCopy(run, caches, target, name, info.id);
    }
  }
}

// The move of the source hidden (open as held): finished when the target
// holds a whole copy under the visible name (the source removed), else
// moved again. The outcome's text tells which, or why it failed.
StepOutcome FinishInTarget(FileSteps& state, DosHandle held,
                           const std::string& hidden,
                           const std::string& visible) {
  DosEnv& env = *state.run.env;
  RunFolder& source = state.caches.source_folder;
  RunFolder& target = state.caches.target_folder;
  DosFile there(env);
  OpenRequest how;
  OpenReply reply;
  if (there.OpenAt(target.handle(), visible, how, &reply) == kDosOk &&
      SameBytes(env, held, there.get())) {
    // The move's line is written before the source goes, and taken out
    // again when it stays.
    FileInfo copy;
    env.GetHandleInfo(there.get(), &copy).IgnoreError();
    if (RunStop stop =
            NoteChange(state.run, ChangeKind::kMove, PathIn(source, visible),
                       PathIn(target, visible), {kNoDir, {}, &copy})) {
      return stop;
    }
    FileId id;
    if (env.GetHandleId(held, &id) == kDosOk &&
        DeleteIfStill(env, source.handle(), hidden, id) == kDosOk) {
      return StepOutcome::Later(kKilledMoveDoneText);
    }
    WithdrawChange(state.run);
  } else {
    FinalName final{LString<255>(visible), [&](LString<255>* next) {
                      *next = LString<255>(visible);
                      return FindFreeName(state.run, state.caches, next);
                    }};
    if (target.known().HoldsFile(visible) || target.FileOnDisk(visible)) {
      if (!final.next(&final.name)) final.name = LString<255>(visible);
    }
    FileOutcome outcome;
    StepOutcome moved = FinishKilledMove(state, held, hidden, &final, &outcome);
    if (moved.stopped()) return moved;
    if (!outcome.transferred_to.empty()) {
      return StepOutcome::Later(kKilledMoveDoneText);
    }
    // Back under its name: the failure tells why.
    if (!outcome.renamed_to.empty()) return StepOutcome::Later(moved.text());
  }
  return StepOutcome::Later(PutBackText(env, source.handle(), hidden, visible));
}

}  // namespace

RunStop SettleKilledMoves(
    const RunContext& run, RunCaches& caches,
    const std::function<RunStop(FileRecord&, const StepOutcome&)>& report) {
  DosEnv& env = *run.env;
  const Settings& s = run.settings;
  FileRecord none;
  FileSteps folders{run, caches, none};
  RunFolder& source = SourceFolder(folders);
  const bool transfer = IsTransfer(s.TransferMode);
  const bool separate = transfer && !TargetFolder(folders).SameAs(source);
  if (separate) RemoveKilledCopies(run, caches);
  for (const std::string& name : PrivateNames(env, source.handle())) {
    std::string visible;
    std::uint64_t ino = 0;
    DosFile held(env);
    FileInfo info;
    // Only a name this program gave: it carries the file's own inode.
    if (!ParsePrivateName(name, &visible, &ino) ||
        !OpenUnheld(env, source.handle(), name, &held, &info) ||
        info.id.ino != ino) {
      continue;
    }
    FileRecord file;
    file.FoundEntry.Name = visible;
    file.FoundEntry.id = info.id;
    file.FoundEntry.Attr = info.attr;
    PrepareNames(s, file);
    file.NewName = file.BaseName;
    FileSteps state{run, caches, file};
    StepOutcome settled;
    if (separate && s.TransferMode == TransferMode::kMove) {
      settled = FinishInTarget(state, held.get(), name, visible);
      if (settled.stopped()) return settled.stop();
      file.already_named = settled.text() != kKilledMoveDoneText;
    } else {
      settled =
          StepOutcome::Later(PutBackText(env, source.handle(), name, visible));
      file.already_named = true;
    }
    if (RunStop stop = report(file, settled)) return stop;
  }
  return {};
}

}  // namespace daytag
