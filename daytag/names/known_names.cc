/*
 * Keeps an in-memory picture of a folder's names, so that questions about a name need no folder
 * search, and picks the first free numbered form of a name. Reset indexes a snapshot in an
 * open-addressing table; names added later share one index range with it, while names too long for
 * a DosName go to a separate map. Removal only sets a kind to kNone and leaves the slot taken, so
 * probe runs stay whole. LookupFound and RemoveFound take a shortcut through a cursor that follows
 * the snapshot's order. The snapshot is held as a span, so the caller's array must outlive its use
 * here.
 */
#include "daytag/names/known_names.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace daytag {
namespace {

constexpr std::size_t kMaxShort = sizeof DosName{}.text;
constexpr std::size_t kMinSlots = 64;
// How many snapshot names from the cursor on FoundKind compares before it
// probes the table (names the search's pattern passes over lie between).
constexpr std::size_t kCursorReach = 8;

// A hash of a name of up to kMaxShort characters: its bytes as two words,
// mixed (the multipliers of a 64-bit multiplicative hash).
std::uint64_t HashName(std::string_view name) {
  std::uint64_t low = 0;
  // The length sits in the low byte and the rest is shifted past it. Names longer than kMaxShort
  // must not come here, since the second copy has room for eight bytes only.
  std::uint64_t high = name.size();
  std::memcpy(&low, name.data(), std::min<std::size_t>(name.size(), 8));
  if (name.size() > 8) {
    std::uint64_t rest = 0;
    std::memcpy(&rest, name.data() + 8, name.size() - 8);
    high ^= rest << 8;
  }
  std::uint64_t h =
      (low * 0x9E3779B97F4A7C15ULL) ^ (high * 0xC2B2AE3D27D4EB4FULL);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

// The byte kept beside a slot: never 0 (a free slot), and a match of it
// leaves one name in 255 to compare.
std::uint8_t TagOf(std::uint64_t hash) {
  return static_cast<std::uint8_t>((hash >> 56) | 1);
}

bool EndsInDigit(std::string_view name) {
  return !name.empty() && name.back() >= '0' && name.back() <= '9';
}

}  // namespace

// Digits overwrite the end of the name instead of lengthening it: AB240131 with 12 gives AB240112.
// Number 0 is the name itself, accepted without the IsDosName test. n must fit in four characters.
bool NumberedForm(std::string_view name, int n, LString<255>* form) {
  *form = name;
  if (n == 0) return true;
  char digits[4];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  const std::size_t count = static_cast<std::size_t>(end - digits);
  // A name shorter than its number is replaced whole: A with 12 gives 12.
  form->Truncate(form->size() - std::min(count, form->size()));
  form->Append(std::string_view(digits, count));
  return IsDosName(*form);
}

// The result may point into either buffer, so both must outlive it. long_name may be null only
// when name fits in kMaxShort characters, as the snapshot names in Reset do.
std::string_view KnownNames::Key(std::string_view name, char* short_name,
                                 std::string* long_name) const {
  if (!folds_case_) return name;
  char* out = short_name;
  if (name.size() > kMaxShort) {
    long_name->assign(name);
    out = long_name->data();
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return {out, name.size()};
}

void KnownNames::Reset(std::span<const DosName> snapshot, bool folds_case) {
  folds_case_ = folds_case;
  folded_.clear();
  stored_ = folds_case ? snapshot : std::span<const DosName>();
  spelled_.clear();
  if (folds_case) {
    char buffer[kMaxShort];
    folded_.reserve(snapshot.size());
    for (const DosName& n : snapshot) {
      folded_.push_back(DosName::Of(Key(n.view(), buffer, nullptr), n.kind));
    }
    // From here on the table compares folded names; stored_ still refers to the caller's
    // spellings, under the same indexes.
    snapshot = folded_;
  }
  snapshot_ = snapshot;
  snapshot_kind_.resize(snapshot.size());
  added_.clear();
  added_.reserve(snapshot.size());
  long_names_.clear();
  // Room for every name of the snapshot and one new name for each at most
  // half full: a run that renames every file of the folder never grows it.
  std::size_t slots = kMinSlots;
  while (slots < 4 * snapshot.size() + 2) slots *= 2;
  // For 100 names the size is 512, the first power of two not below 402; 200 entries then fill
  // less than half of it.
  slots_.assign(slots, Slot());
  used_ = 0;
  cursor_ = 0;
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    snapshot_kind_[i] = snapshot[i].kind;
    const std::string_view name = snapshot[i].view();
    // The first of two equal names is the one the run knows.
    const std::size_t slot = Probe(name, HashName(name));
    if (slots_[slot].tag == 0) {
      Insert(slot, static_cast<std::uint32_t>(i), HashName(name));
    }
  }
  // Numbers taken in the old snapshot may be free in the new one, so the count moves here too.
  ++numbered_removals_;
}

// Indexes run through the snapshot first and then through added_: with 3 snapshot names, index 4
// is added_[1].
std::string_view KnownNames::NameAt(std::uint32_t index) const {
  return index < snapshot_.size() ? snapshot_[index].view()
                                  : added_[index - snapshot_.size()].view();
}

// The pointer goes stale when added_ reallocates, so use it before the next new name is added.
NameKind* KnownNames::KindAt(std::uint32_t index) {
  return index < snapshot_.size() ? &snapshot_kind_[index]
                                  : &added_[index - snapshot_.size()].kind;
}

std::uint32_t KnownNames::EntryOf(const Slot& slot) {
  std::uint32_t entry = 0;
  std::memcpy(&entry, slot.entry.data(), sizeof entry);
  return entry;
}

// Gives the slot holding name, or the free slot where it belongs. The loop ends only because the
// table always keeps a free slot, which the half-full limit in Add ensures.
std::size_t KnownNames::Probe(std::string_view name, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint8_t tag = TagOf(hash);
  std::size_t slot = static_cast<std::size_t>(hash) & mask;
  for (; slots_[slot].tag != 0; slot = (slot + 1) & mask) {
    if (slots_[slot].tag == tag && NameAt(EntryOf(slots_[slot]) - 1) == name) {
      break;
    }
  }
  return slot;
}

// slot, index and hash are set together from one probe
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void KnownNames::Insert(std::size_t slot, std::uint32_t index,
                        std::uint64_t hash) {
  // Entries are stored as index + 1, so readers subtract 1.
  const std::uint32_t entry = index + 1;
  std::memcpy(slots_[slot].entry.data(), &entry, sizeof entry);
  slots_[slot].tag = TagOf(hash);
  ++used_;
}

// Moves the slots without comparing names, as those in the table are all different. Indexes and
// used_ stay valid, but slot numbers found earlier do not.
void KnownNames::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.size() * 2, Slot());
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& from : old) {
    if (from.tag == 0) continue;
    const std::uint64_t hash = HashName(NameAt(EntryOf(from) - 1));
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (slots_[slot].tag != 0) slot = (slot + 1) & mask;
    slots_[slot] = from;
  }
}

NameKind KnownNames::Lookup(std::string_view name) const {
  char buffer[kMaxShort];
  std::string long_buffer;
  name = Key(name, buffer, &long_buffer);
  if (name.size() > kMaxShort) {
    auto it = long_names_.find(std::string(name));
    return it == long_names_.end() ? NameKind::kNone : it->second;
  }
  if (slots_.empty()) return NameKind::kNone;  // before the first Reset
  const Slot& found = slots_[Probe(name, HashName(name))];
  if (found.tag == 0) return NameKind::kNone;
  const std::uint32_t entry = EntryOf(found);
  const std::uint32_t index = entry - 1;
  return index < snapshot_.size() ? snapshot_kind_[index]
                                  : added_[index - snapshot_.size()].kind;
}

// Sets the kind of a known name in place, or enters a new one. Passing kNone removes a name while
// its index and slot remain, so making it again reuses both.
void KnownNames::Add(std::string_view name, NameKind kind) {
  char buffer[kMaxShort];
  std::string long_buffer;
  const std::string_view spelling = name;
  name = Key(name, buffer, &long_buffer);
  NameKind* known = nullptr;
  std::size_t slot = 0;
  const std::uint64_t hash = name.size() > kMaxShort ? 0 : HashName(name);
  if (name.size() > kMaxShort) {
    if (auto it = long_names_.find(std::string(name));
        it != long_names_.end()) {
      known = &it->second;
    }
  } else {
    if (slots_.empty()) {  // no Reset yet
      slots_.assign(kMinSlots, Slot());
    }
    slot = Probe(name, hash);
    if (slots_[slot].tag != 0) known = KindAt(EntryOf(slots_[slot]) - 1);
  }
  // Every form numbered above 0 ends in a digit, so only the loss of such a file can free a number
  // that was found taken.
  if (known != nullptr && *known == NameKind::kFile &&
      kind != NameKind::kFile && EndsInDigit(name)) {
    ++numbered_removals_;
  }
  const std::size_t index = known != nullptr && name.size() <= kMaxShort
                                ? EntryOf(slots_[slot]) - 1
                                : snapshot_.size() + added_.size();
  // A name the run makes anew keeps the spelling it was made with.
  if (folds_case_ && kind != NameKind::kNone && name.size() <= kMaxShort &&
      (known == nullptr || *known == NameKind::kNone)) {
    spelled_[static_cast<std::uint32_t>(index)] = DosName::Of(spelling, kind);
  }
  if (known != nullptr) {
    *known = kind;
    return;
  }
  if (kind == NameKind::kNone) return;  // unknown is known as no entry
  if (name.size() > kMaxShort) {
    long_names_[std::string(name)] = kind;
    return;
  }
  // The index was computed before this push and is the new element's place; pushing first also
  // lets NameAt resolve it.
  added_.push_back(DosName::Of(name, kind));
  // With 64 slots the 32nd name still fits and the 33rd doubles the table (66 > 64), after which
  // the slot must be probed again.
  if (2 * (used_ + 1) > slots_.size()) {
    Grow();
    slot = Probe(name, hash);
  }
  Insert(slot, static_cast<std::uint32_t>(index), hash);
}

// Expects a key already folded by Key. A removed name still gives its index; -1 means unknown or
// too long.
std::int64_t KnownNames::IndexOf(std::string_view key) const {
  if (key.size() > kMaxShort || slots_.empty()) return -1;
  const Slot& found = slots_[Probe(key, HashName(key))];
  return found.tag == 0 ? -1 : std::int64_t{EntryOf(found)} - 1;
}

std::string_view KnownNames::StoredName(std::string_view name) const {
  if (!folds_case_) return name;
  char buffer[kMaxShort];
  std::string long_buffer;
  const std::int64_t index = IndexOf(Key(name, buffer, &long_buffer));
  if (index < 0) return name;
  const auto at = static_cast<std::uint32_t>(index);
  // The run's own spelling goes before the snapshot's, since a name removed and made again may
  // differ in case.
  if (auto it = spelled_.find(at); it != spelled_.end()) {
    return it->second.view();
  }
  return at < stored_.size() ? stored_[at].view() : name;
}

NameKind* KnownNames::FoundKind(std::string_view name) {
  if (folds_case_ || name.size() > kMaxShort || slots_.empty()) return nullptr;
  const std::size_t end = std::min(snapshot_.size(), cursor_ + kCursorReach);
  for (std::size_t i = cursor_; i < end; ++i) {
    if (snapshot_[i].view() == name) {
      // The cursor stays on the match, not behind it, so a RemoveFound after a LookupFound of the
      // same name hits at the first comparison.
      cursor_ = i;
      return &snapshot_kind_[i];
    }
  }
  const Slot& found = slots_[Probe(name, HashName(name))];
  // An entry equal to the snapshot's size is still its last name; anything above lies in added_,
  // which the cursor does not cover.
  if (found.tag == 0 || EntryOf(found) > snapshot_.size()) return nullptr;
  cursor_ = EntryOf(found) - 1;
  return &snapshot_kind_[cursor_];
}

NameKind KnownNames::LookupFound(std::string_view name) {
  const NameKind* kind = FoundKind(name);
  return kind != nullptr ? *kind : Lookup(name);
}

void KnownNames::RemoveFound(std::string_view name) {
  NameKind* kind = FoundKind(name);
  if (kind == nullptr) {
    Remove(name);
    return;
  }
  // This path writes the kind without going through Add, so it must keep the same count.
  if (*kind == NameKind::kFile && EndsInDigit(name)) ++numbered_removals_;
  *kind = NameKind::kNone;
}

// A remembered number holds only within its epoch; otherwise the search starts again from 0.
int NumberHints::Start(std::string_view name, std::uint64_t epoch) const {
  if (epoch != epoch_) return 0;
  auto it = start_.find(std::string(name));
  return it == start_.end() ? 0 : it->second;
}

// a name's number and the folder's epoch; a swap fails the numbering tests
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void NumberHints::Remember(std::string_view name, int n, std::uint64_t epoch) {
  if (epoch != epoch_) {
    start_.clear();
    epoch_ = epoch;
  }
  start_[std::string(name)] = n;
}

// With AB240131 taken, number 1 gives the same name again and 2 gives AB240132. When no number up
// to kLastNumber is free the result is -1, and form is then no usable name.
int FirstFreeForm(std::string_view name, int from, const KnownNames& folder,
                  const KnownNames* other, LString<255>* form) {
  for (int n = from; n <= kLastNumber; ++n) {
    if (!NumberedForm(name, n, form)) continue;
    if (folder.HoldsFile(*form)) continue;
    if (other != nullptr && other->HoldsFile(*form)) continue;
    return n;
  }
  return -1;
}

}  // namespace daytag
