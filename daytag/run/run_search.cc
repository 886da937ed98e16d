/*
 * Starts or continues a run's file search and sorts each step's DOS code into one of three ends.
 * FindMatch takes the code from FindFirstMatch or from the iterator's Increment, and SearchEnded
 * judges both alike, writing console lines only for a failure. A kFirst call has to come before
 * kNext, which advances the same iterator.
 */
#include "daytag/run/run_search.h"

#include <string>

#include "common/file_spec.h"
#include "daytag/core/error_text.h"

namespace daytag {
namespace {

// Find-first of FileSpec in the source directory, opened once for the run
// (before the first file): the search, and every step after it, use that
// one handle.
DosCode FindFirstMatch(const RunContext& run, RunCaches& caches,
                       DirIterator* search) {
  std::string_view spec = run.settings.FileSpec.view();
  if (spec.empty()) return search->Begin(*run.env, spec, kAttrAny);
  RunFolder& folder = caches.source_folder;
  OpenRefusal refusal = OpenRefusal::kNone;
  // A folder already open in caches is reused. A failed open returns before the search begins, and
  // SearchEnded reports its code like a failed search.
  if (!folder.is_open()) {
    if (DosCode code = folder.Open(*run.env, run.SourceDir, &refusal)) {
      return code;
    }
  }
  DosCode code = search->Begin(*run.env, folder.handle(),
                               SplitFileSpec(spec).name, kAttrAny);
  // Runs whatever code Begin gave, so the folder gets the snapshot even when nothing matched.
  folder.Adopt(*run.env, run.SourceDir, folder.handle(), search->Snapshot());
  return code;
}

}  // namespace

SearchEnd FindMatch(const RunContext& run, RunCaches& caches,
                    DirIterator* search, FindMode mode, SearchRec* found) {
  DosCode code = mode == FindMode::kFirst ? FindFirstMatch(run, caches, search)
                                          : search->Increment();
  SearchEnd end = SearchEnded(*run.console, run.SourceDir.view(), code);
  // After any other end *found keeps what the caller had in it.
  if (end == SearchEnd::kMatch) *found = **search;
  return end;
}

SearchEnd SearchEnded(Console& console, std::string_view dir, DosCode code) {
  if (!code) return SearchEnd::kMatch;
  if (code == kDosNoMoreFiles) return SearchEnd::kNoMoreFiles;
  if (code == kDosPathNotFound) {
    console.WriteLine(kNoDirectoryText);
  } else {
    console.WriteLine("Directory cannot be searched (error " +
                      std::to_string(code.number()) +
                      "). Terminating program...");
  }
  console.WriteLine(CauseLine(dir, code));
  return SearchEnd::kFailed;
}

}  // namespace daytag
