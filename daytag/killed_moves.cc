#include "daytag/killed_moves.h"

#include <string>
#include <vector>

#include "common/file_spec.h"
#include "daytag/copy_engine.h"
#include "daytag/journal.h"
#include "daytag/known_names.h"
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

// Renames the private file hidden back under visible in dir, or, when
// that name was taken meanwhile, under its first free numbered form (a
// rename never replaces). Returns the ErrorText that tells which.
LString<255> PutBack(DosEnv& env, std::string_view dir,
                     const LString<255>& hidden, const std::string& visible) {
  LString<255> form;
  for (int n = 0; n <= kLastNumber; ++n) {
    if (!NumberedForm(visible, n, &form)) continue;
    const DosCode code = env.Rename(hidden, Concat<255>(dir, form));
    if (code == kDosOk) {
      return n == 0 ? LString<255>(kKilledMoveUndoneText)
                    : Concat<255>(kKilledMoveNumberedText, form);
    }
    if (code != kDosAccessDenied) break;  // not a taken name: give up
  }
  return LString<255>(kKilledMoveBlockedText);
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

RunStop SettleKilledMoves(const RunContext& run,
                          const std::function<RunStop(FileRecord&)>& report) {
  DosEnv& env = *run.env;
  DosFolder dir(env);
  if (dir.Open(run.SourceDir) != kDosOk) return {};
  std::vector<std::string> names;
  DosCode listed = env.ListPrivateNames(dir.get(), &names);
  dir.Close().IgnoreError();
  if (listed != kDosOk) return {};
  const DefaultsBlock& s = run.settings;
  for (const std::string& name : names) {
    std::string visible;
    std::uint64_t ino = 0;
    FileInfo info;
    const LString<255> hidden = Concat<255>(run.SourceDir, name);
    // Only a name this program gave: it carries the file's own inode.
    if (!ParsePrivateName(name, &visible, &ino) ||
        env.GetFileInfo(hidden, &info) != kDosOk || !info.regular ||
        info.id.ino != ino) {
      continue;
    }
    const LString<255> source = Concat<255>(run.SourceDir, visible);
    FileRecord file;
    file.FoundEntry.Name = visible;
    PrepareNames(s, file);
    file.NewName = file.BaseName;
    // The move was done when the target holds a whole copy: the source may
    // go. Anything less, and it comes back under its name.
    const bool whole =
        !s.TargetDir.empty() &&
        WholeCopy(env, hidden, Concat<255>(s.TargetDir, visible));
    // The move's line is written before the source goes, and taken out
    // again when it stays.
    if (whole && run.recorder != nullptr) {
      Change moved;
      moved.kind = ChangeKind::kMove;
      moved.from = source.str();
      moved.to = Concat<255>(s.TargetDir, visible).str();
      ReadChangeFacts(env, moved.to, &moved).IgnoreError();
      if (RunStop stop = run.recorder->Record(moved)) return stop;
    }
    const bool removed = whole && env.Delete(hidden) == kDosOk;
    if (whole && !removed && run.recorder != nullptr) run.recorder->Retract();
    if (removed) {
      file.AlreadyNamed = s.TransferMode != 'M';
      file.ErrorText = kKilledMoveDoneText;
    } else {
      file.AlreadyNamed = true;
      file.ErrorText = PutBack(env, run.SourceDir, hidden, visible);
    }
    file.LeftForLater = true;
    if (RunStop stop = report(file)) return stop;
  }
  return {};
}

}  // namespace daytag
