/*
 * Keeps what is known of the names in a folder and finds the first free numbered form of a name.
 * Reset takes a sorted snapshot; Add puts later names into recent_, and Merge moves them to the
 * sorted added_. A name stands in just one of the three, and a change overwrites its kind, so
 * nothing is taken out before the next Reset.
 */
#include "daytag/known_names.h"

#include <algorithm>
#include <charconv>

namespace daytag {
namespace {

bool Before(const DosName& a, std::string_view b) { return a.view() < b; }

// Index of name in a sorted array, or size when it is not there.
std::size_t Find(std::span<const DosName> names, std::string_view name) {
  auto it = std::lower_bound(names.begin(), names.end(), name, Before);
  if (it == names.end() || it->view() != name) return names.size();
  return static_cast<std::size_t>(it - names.begin());
}

}  // namespace

bool NumberedForm(std::string_view name, int n, LString<255>* form) {
  *form = name;
  if (n == 0) return true;
  char digits[4];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  const std::size_t count = static_cast<std::size_t>(end - digits);
  form->Truncate(form->size() - std::min(count, form->size()));
  form->Append(std::string_view(digits, count));
  return IsDosName(*form);
}

// The result views either name or *buffer, so both must outlive it.
std::string_view KnownNames::Key(std::string_view name,
                                 std::string* buffer) const {
  if (!folds_case_) return name;
  buffer->assign(name);
  for (char& c : *buffer) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return *buffer;
}

void KnownNames::Reset(std::span<const DosName> snapshot, bool folds_case) {
  folds_case_ = folds_case;
  folded_.clear();
  if (folds_case) {
    std::string buffer;
    folded_.reserve(snapshot.size());
    for (const DosName& n : snapshot) {
      folded_.push_back(DosName::Of(Key(n.view(), &buffer), n.kind));
    }
    // Folding can change the order: '_' sorts before 'a' but after 'A'. The binary search in Find
    // needs the array sorted again.
    std::sort(
        folded_.begin(), folded_.end(),
        [](const DosName& a, const DosName& b) { return a.view() < b.view(); });
    snapshot = folded_;
  }
  // Without folding this views the caller's array, which must stay unchanged until the next Reset;
  // the kinds, which Add changes, are copied.
  snapshot_ = snapshot;
  snapshot_kind_.resize(snapshot.size());
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    snapshot_kind_[i] = snapshot[i].kind;
  }
  added_.clear();
  recent_.clear();
  ++numbered_removals_;
}

NameKind KnownNames::Lookup(std::string_view name) const {
  std::string buffer;
  name = Key(name, &buffer);
  std::size_t i = Find(snapshot_, name);
  if (i < snapshot_.size()) return snapshot_kind_[i];
  if (auto it = recent_.find(std::string(name)); it != recent_.end()) {
    return it->second;
  }
  i = Find(added_, name);
  return i < added_.size() ? added_[i].kind : NameKind::kNone;
}

void KnownNames::Add(std::string_view name, NameKind kind) {
  std::string buffer;
  name = Key(name, &buffer);
  NameKind* known = nullptr;
  if (std::size_t i = Find(snapshot_, name); i < snapshot_.size()) {
    known = &snapshot_kind_[i];
  } else if (std::size_t j = Find(added_, name); j < added_.size()) {
    known = &added_[j].kind;
  } else if (auto it = recent_.find(std::string(name)); it != recent_.end()) {
    known = &it->second;
  }
  // A numbered form can become free only when a name ending in a digit stops being a file.
  if (known != nullptr && *known == NameKind::kFile &&
      kind != NameKind::kFile && !name.empty() && name.back() >= '0' &&
      name.back() <= '9') {
    ++numbered_removals_;
  }
  if (known != nullptr) {
    *known = kind;
    return;
  }
  recent_[std::string(name)] = kind;
  if (recent_.size() >= kMergeAt) Merge();
}

// A hint from another epoch may point past a number freed since, so the search restarts at 0.
int NumberHints::Start(std::string_view name, std::uint64_t epoch) const {
  if (epoch != epoch_) return 0;
  auto it = start_.find(std::string(name));
  return it == start_.end() ? 0 : it->second;
}

void NumberHints::Remember(std::string_view name, int n, std::uint64_t epoch) {
  if (epoch != epoch_) {
    start_.clear();
    epoch_ = epoch;
  }
  start_[std::string(name)] = n;
}

void KnownNames::Merge() {
  const std::size_t old_size = added_.size();
  // Add put these names here only after finding them nowhere else, so merging makes no duplicates.
  for (const auto& [name, kind] : recent_) {
    added_.push_back(DosName::Of(name, kind));
  }
  recent_.clear();
  auto middle = added_.begin() + static_cast<std::ptrdiff_t>(old_size);
  auto by_name = [](const DosName& a, const DosName& b) {
    return a.view() < b.view();
  };
  std::sort(middle, added_.end(), by_name);
  std::inplace_merge(added_.begin(), middle, added_.end(), by_name);
}

// With KORJUL04.QWK and KORJUL04.QW1 held, a search from 0 returns 2 and leaves KORJUL04.QW2 in
// *form. On -1, *form is only the last one tried.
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
