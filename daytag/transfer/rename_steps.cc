#include "daytag/transfer/rename_steps.h"

#include "common/dos_names.h"

namespace daytag {
namespace {

// Renames from in the source folder to final->name in to, the lines note
// writes first (note(&lines): a stop, or how many it wrote), taken out
// again when the rename fails; the next form of a name another run took.
template <typename Note>
StepOutcome RenameNoted(FileSteps& state, std::string_view from, RunFolder& to,
                        FinalName* final, const Note& note) {
  RunFolder& source = SourceFolder(state);
  FileId& id = state.file.FoundEntry.id;
  const NameKind kind = (state.file.FoundEntry.Attr & kAttrDirectory)
                            ? NameKind::kDirectory
                            : NameKind::kFile;
  for (;;) {
    int lines = 0;
    if (RunStop stop = note(&lines)) return stop;
    const DosCode code = state.run.env->RenameAt(source.handle(), from,
                                                 to.handle(), final->name);
    if (code == kDosOk) {
      source.known().RemoveFound(from);
      to.known().Add(final->name, kind);
      RunStop stop = NoteRenamed(state.run, to.handle(), final->name,
                                 PathIn(to, final->name), &id);
      KnowRunMade(state.run, state.caches, to.handle(), final->name, &id);
      return stop;
    }
    WithdrawLines(state, lines);
    if (!TakeNextForm(code, to, final)) {
      return StepOutcome::CallFailed(code, "rename file");
    }
  }
}

}  // namespace

bool TakeNextForm(DosCode code, RunFolder& folder, FinalName* final) {
  return code == kDosAccessDenied && final->next &&
         folder.FileOnDisk(final->name) && final->next(&final->name);
}

// the old name, then the final one, as the lines name them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
RunStop NoteMove(FileSteps& state, std::string_view old_name,
                 const LString<255>& final_name, const FactsOf& facts,
                 int* lines) {
  RunFolder& source = SourceFolder(state);
  *lines = 0;
  const LString<255> renamed = PathIn(source, final_name);
  if (!old_name.empty()) {
    // The rename line's facts are the source's: those of the move line
    // where it moves the file itself, else its identity alone.
    const bool own = facts.dir == source.handle();
    if (RunStop stop = NoteChange(
            state.run, ChangeKind::kRename, PathIn(source, old_name), renamed,
            own ? facts : FactsOf{}, &state.file.FoundEntry.id)) {
      return stop;
    }
    ++*lines;
  }
  if (RunStop stop =
          NoteChange(state.run, ChangeKind::kMove, renamed,
                     PathIn(TargetFolder(state), final_name), facts)) {
    WithdrawChange(state.run);
    *lines = 0;
    return stop;
  }
  ++*lines;
  return {};
}

void WithdrawLines(FileSteps& state, int lines) {
  for (; lines > 0; --lines) WithdrawChange(state.run);
}

StepOutcome RenameInSource(FileSteps& state, std::string_view old_name,
                           FinalName* final) {
  RunFolder& source = SourceFolder(state);
  const bool directory = (state.file.FoundEntry.Attr & kAttrDirectory) != 0;
  return RenameNoted(state, old_name, source, final, [&](int* lines) {
    // The search asked the entry itself, following no link, when the
    // folder read it as a file: its identity is the one the line records.
    const FileId* known = nullptr;
    if (!directory && source.known().LookupFound(old_name) == NameKind::kFile) {
      known = &state.file.FoundEntry.id;
    }
    RunStop stop =
        NoteChange(state.run, ChangeKind::kRename, PathIn(source, old_name),
                   PathIn(source, final->name),
                   {source.handle(), old_name, nullptr}, known);
    *lines = stop ? 0 : 1;
    return stop;
  });
}

StepOutcome MoveByRename(FileSteps& state, std::string_view from,
                         std::string_view old_name, FinalName* final) {
  const DosDir source = SourceFolder(state).handle();
  return RenameNoted(state, from, TargetFolder(state), final, [&](int* lines) {
    return NoteMove(state, old_name, final->name, {source, from, nullptr},
                    lines);
  });
}

}  // namespace daytag
