// A search of a folder in the manner of LLVM's directory_iterator: Begin
// starts it and tells its code, Increment advances it and tells its code,
// AtEnd tells when no entry is left. The search's state stays inside: its
// user sees the entry in hand, the folder's snapshot and the count of
// matches.
#ifndef DAYTAG_HOST_DIR_ITERATOR_H_
#define DAYTAG_HOST_DIR_ITERATOR_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/dos_names.h"
#include "host/dos_code.h"
#include "host/dos_env.h"

namespace daytag {

class DirIterator {
 public:
  // A search not begun: at its end.
  DirIterator() = default;
  // The host keeps the search where it began (its address is its key).
  DirIterator(const DirIterator&) = delete;
  DirIterator& operator=(const DirIterator&) = delete;

  // Find-first of pattern (a directory part and a DOS wildcard name) with
  // attr_mask (DosEnv::FindFirst): 0 with the first entry in hand, else the
  // code (18 when nothing matches, 3 for a missing directory) at the end.
  // REQUIRES: env outlives the search.
  DosCode Begin(DosEnv& env, std::string_view pattern, std::uint8_t attr_mask);
  // The same over the names of the open directory d (DosEnv::FindFirstIn).
  // REQUIRES: d stays open while the search runs.
  DosCode Begin(DosEnv& env, DosDir d, std::string_view name_pattern,
                std::uint8_t attr_mask);
  // Find-next: 0 with the next entry in hand, else the code (18 when no
  // entry is left) and the search is at its end. At the end already: 18,
  // without a call of the host.
  DosCode Increment();

  bool AtEnd() const { return at_end_; }
  // The entry in hand. REQUIRES: !AtEnd().
  const SearchRec& operator*() const { return entry_; }
  const SearchRec* operator->() const { return &entry_; }

  // Every DOS name the folder held when the search began, sorted.
  const std::vector<DosName>& Snapshot() const { return search_.Snapshot(); }
  // How many names of the snapshot the pattern matches (directories too).
  std::size_t CountMatches() const { return search_.CountMatches(); }

 private:
  // Keeps the state of a search that code began or went on with.
  DosCode Took(DosCode code);

  DosEnv* env_ = nullptr;
  DirSearch search_;
  SearchRec entry_;
  bool at_end_ = true;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_DIR_ITERATOR_H_
