/*
 * Recognizes private names by taking them apart from both ends, and lists a folder's by putting
 * each name the host returns as kOther through that same test.
 */
#include "daytag/names/private_names.h"

#include <algorithm>
#include <utility>

#include "common/dos_names.h"

namespace daytag {

bool IsPrivateName(std::string_view name) {
  constexpr std::string_view kTail = ".daytag";
  // Nine characters is the least that can fit; the check also keeps the length below from wrapping
  // for ".daytag" alone.
  if (name.size() < 2 + kTail.size() || name[0] != '.' ||
      !name.ends_with(kTail)) {
    return false;
  }
  std::string_view middle = name.substr(1, name.size() - 1 - kTail.size());
  // The last dot splits, as NAME may hold one itself: ".KORJUL04.QWK.12.daytag" gives KORJUL04.QWK
  // and 12.
  std::size_t dot = middle.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view digits = middle.substr(dot + 1);
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(),
                     [](char c) { return c >= '0' && c <= '9'; }) &&
         IsDosName(middle.substr(0, dot));
}

DosCode ListPrivateNames(DosEnv& env, DosDir d,
                         std::vector<std::string>* names) {
  names->clear();
  std::vector<DirEntry> entries;
  if (DosCode code = env.ListEntries(d, NameSet::kOther, &entries)) {
    return code;
  }
  for (DirEntry& e : entries) {
    if (IsPrivateName(e.name)) names->push_back(std::move(e.name));
  }
  return kDosOk;
}

}  // namespace daytag
