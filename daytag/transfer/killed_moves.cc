#include "daytag/transfer/killed_moves.h"

#include <string>
#include <vector>

#include "daytag/core/file_steps.h"
#include "daytag/core/run_changes.h"
#include "daytag/names/known_names.h"
#include "daytag/records/journal.h"
#include "daytag/transfer/copy_engine.h"
#include "daytag/transfer/rename_transfer.h"
#include "daytag/transfer/transfer.h"
#include "host/dos_file.h"

namespace daytag {
namespace {

// The visible name a private name ".NAME.<inode>.daytag" stands for, and
// the inode it names.
bool ParsePrivateName(std::string_view hidden, std::string* visible,
                      std::uint64_t* ino) {
  constexpr std::string_view kTail = ".daytag";
  if (hidden.size() <= 1 + kTail.size() || !hidden.ends_with(kTail)) {
    return false;
  }
  std::string_view middle = hidden.substr(1, hidden.size() - 1 - kTail.size());
  std::size_t dot = middle.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view digits = middle.substr(dot + 1);
  if (digits.empty() || digits.size() > 19) return false;
  *ino = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    *ino = *ino * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *visible = std::string(middle.substr(0, dot));
  return true;
}

// Puts hidden back (PutBack) and returns the ErrorText that tells how.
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
  if (env.ListPrivateNames(d, &names) != kDosOk) names.clear();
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
// moved again. The ErrorText tells which, or why it failed.
RunStop FinishInTarget(FileSteps& state, DosHandle held,
                       const std::string& hidden, const std::string& visible) {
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
      state.file.ErrorText = kKilledMoveDoneText;
      return {};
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
    if (RunStop stop =
            FinishKilledMove(state, held, hidden, &final, &outcome)) {
      return stop;
    }
    if (!outcome.TransferredTo.empty()) {
      state.file.ErrorText = kKilledMoveDoneText;
      return {};
    }
    if (!outcome.RenamedTo.empty()) return {};  // back, ErrorText tells why
  }
  state.file.ErrorText = PutBackText(env, source.handle(), hidden, visible);
  return {};
}

}  // namespace

std::string PrivateName(std::string_view path, std::uint64_t ino) {
  const FileSpecParts parts = SplitFileSpec(path);
  std::string hidden(parts.dir);
  hidden += '.';
  hidden += parts.name;
  hidden += '.';
  hidden += std::to_string(ino);
  hidden += ".daytag";
  return hidden;
}

// the private name, then the name it goes back under, as a rename takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool PutBack(DosEnv& env, DosDir d, std::string_view hidden,
             std::string_view visible, LString<255>* back) {
  for (int n = 0; n <= kLastNumber; ++n) {
    if (!NumberedForm(visible, n, back)) continue;
    const DosCode code = env.RenameAt(d, hidden, d, *back);
    if (code == kDosOk) return true;
    if (code != kDosAccessDenied) break;  // not a taken name: give up
  }
  return false;
}

RunStop SettleKilledMoves(const RunContext& run, RunCaches& caches,
                          const std::function<RunStop(FileRecord&)>& report) {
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
    file.FoundEntry.Id = info.id;
    file.FoundEntry.Attr = info.attr;
    PrepareNames(s, file);
    file.NewName = file.BaseName;
    FileSteps state{run, caches, file};
    if (separate && s.TransferMode == TransferMode::kMove) {
      if (RunStop stop = FinishInTarget(state, held.get(), name, visible)) {
        return stop;
      }
      file.AlreadyNamed = file.ErrorText.view() != kKilledMoveDoneText;
    } else {
      file.ErrorText = PutBackText(env, source.handle(), name, visible);
      file.AlreadyNamed = true;
    }
    file.LeftForLater = true;
    if (RunStop stop = report(file)) return stop;
  }
  return {};
}

}  // namespace daytag
