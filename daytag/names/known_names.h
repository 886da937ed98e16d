// What a run knows about the names a folder holds: the folder as the
// directory search read it, plus every name the run itself made or removed
// there since. Numbering asks it which numbered form of a name is the first
// one no file holds, instead of looking at the disk for every form; the
// disk is then asked once, and a rename that never replaces has the last
// word. A dry run can drive it alone to foresee the names a run would give.
#ifndef DAYTAG_DAYTAG_NAMES_KNOWN_NAMES_H_
#define DAYTAG_DAYTAG_NAMES_KNOWN_NAMES_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/dos_names.h"
#include "common/lstring.h"

namespace daytag {

// The highest number a clashing name can get.
inline constexpr int kLastNumber = 999;

// Form n of name: n = 0 is the name itself; 1 to 999 replace its last 1, 2
// or 3 characters by the digits of n (KORJUL04.QWK: .QW1, ... .Q10, ...
// .100). False when that form is no DOS name (digits that ran over a short
// extension into the base), which no run could see again.
bool NumberedForm(std::string_view name, int n, LString<255>* form);

class KnownNames {
 public:
  // Starts over from a folder's snapshot: every DOS name it held, sorted by
  // name as a directory search keeps them. With folds_case (a file system
  // such as FAT, to which names differing only in case are one name) names
  // are compared without regard to ASCII case. REQUIRES: snapshot outlives
  // this object or the next Reset.
  void Reset(std::span<const DosName> snapshot, bool folds_case = false);
  bool folds_case() const { return folds_case_; }

  // What the run knows of name: the kind of its entry, kNone when the
  // folder holds no entry of that name as far as the run knows.
  NameKind Lookup(std::string_view name) const;
  // True when the run knows that a file (no directory) bears name, so that
  // FileExists on it would be true.
  bool HoldsFile(std::string_view name) const {
    return Lookup(name) == NameKind::kFile;
  }

  // The run made an entry of name (a rename, a copy) or found one on disk.
  // Where the folder folds case, an entry known as none before takes the
  // spelling name (see StoredName).
  void Add(std::string_view name, NameKind kind);
  // The name of the entry known under name as the folder stores it: where
  // the folder folds case, the snapshot's spelling or the one the run gave
  // it ("KORJUL04.QWK" for "korJUL04.qwk"); else, or when unknown, name.
  std::string_view StoredName(std::string_view name) const;
  // The run removed the entry of name (renamed, moved or deleted it).
  void Remove(std::string_view name) { Add(name, NameKind::kNone); }

  // Lookup and Remove of a name the folder's search handed over: a search
  // walks the snapshot in its order, so the name is first looked for at
  // the snapshot's names just after the last one found that way, which
  // spares the table's probe (a folder that folds case is always probed).
  NameKind LookupFound(std::string_view name);
  void RemoveFound(std::string_view name);

  // Grows whenever a file whose name ends in a digit (a numbered form)
  // stops being known as a file, and at every Reset: while it stays the
  // same, every numbered form known as a file stays one.
  std::uint64_t numbered_removals() const { return numbered_removals_; }

 private:
  // Every known name once, in one open-addressing table (linear probing,
  // at most half full) built at Reset: a slot holds a byte of the name's
  // hash (0 when free), which spares most comparisons, and one more than
  // the index of its name, the snapshot's names first, then the ones the
  // run added. Both share the slot's five bytes, so that a probe reads one
  // place in memory. Look-ups and adds cost one hash and a probe or two; a
  // run over a million files needs some 25 bytes per name beyond the
  // snapshot.
  // Names longer than any DOS name are kept aside.
  // The name as it is compared: upper-cased into short (names up to 12
  // characters) or long_name where the folder folds case.
  std::string_view Key(std::string_view name, char* short_name,
                       std::string* long_name) const;
  std::string_view NameAt(std::uint32_t index) const;
  NameKind* KindAt(std::uint32_t index);
  // The slot of name: the one that holds it, or the free one where it goes.
  std::size_t Probe(std::string_view name, std::uint64_t hash) const;
  // The override of name's kind when name is a snapshot name (the cursor
  // moves onto it); nullptr for any other name.
  NameKind* FoundKind(std::string_view name);
  void Insert(std::size_t slot, std::uint32_t index, std::uint64_t hash);
  void Grow();

  // The slot's index of a name the table holds (folded), or -1.
  std::int64_t IndexOf(std::string_view key) const;

  bool folds_case_ = false;
  std::vector<DosName> folded_;  // the snapshot upper-cased, when folding
  // When folding: the snapshot as given, and the spelling of each entry
  // the run made (by index), which StoredName tells.
  std::span<const DosName> stored_;
  std::unordered_map<std::uint32_t, DosName> spelled_;
  std::span<const DosName> snapshot_;
  std::vector<NameKind> snapshot_kind_;  // overrides, one per snapshot name
  std::vector<DosName> added_;
  struct Slot {
    std::uint8_t tag = 0;                 // 0 free, else TagOf the hash
    std::array<std::uint8_t, 4> entry{};  // index + 1, in host byte order
  };
  static std::uint32_t EntryOf(const Slot& slot);
  std::vector<Slot> slots_;  // size a power of two
  std::size_t used_ = 0;
  std::unordered_map<std::string, NameKind> long_names_;
  std::uint64_t numbered_removals_ = 0;
  std::size_t cursor_ = 0;  // the snapshot name FoundKind found last
};

// Where numbering a name can start: the number the last numbering of that
// name ended on, while no numbered form was removed since (the forms below
// it were all taken then and are still taken). Keeps numbering of many
// files with one date-coded name from walking all forms for every file.
class NumberHints {
 public:
  // The number to start from for name, 0 when none is known for epoch.
  int Start(std::string_view name, std::uint64_t epoch) const;
  void Remember(std::string_view name, int n, std::uint64_t epoch);

 private:
  std::uint64_t epoch_ = 0;
  std::unordered_map<std::string, int> start_;
};

// The first n from `from` on (up to 999) whose numbered form of name is a
// DOS name and is known to hold no file in `folder`, nor in `other` when
// that is given; *form gets it. -1 when every form from `from` on is taken.
int FirstFreeForm(std::string_view name, int from, const KnownNames& folder,
                  const KnownNames* other, LString<255>* form);

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_NAMES_KNOWN_NAMES_H_
