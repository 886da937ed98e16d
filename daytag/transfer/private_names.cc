/*
 * Builds the hidden name from a file's name and inode, and takes it apart again. Parsing and the
 * yes-or-no test share one splitter, so both accept the same form, though the test also wants a
 * DOS name inside. Listing filters a folder through that test, and putting back renames a hidden
 * file to a form of its visible name.
 */
#include "daytag/transfer/private_names.h"

#include <algorithm>
#include <utility>

#include "common/dos_names.h"
#include "common/file_spec.h"
#include "daytag/names/known_names.h"

namespace daytag {

std::string PrivateName(std::string_view path, std::uint64_t ino,
                        std::string_view ending) {
  const FileSpecParts parts = SplitFileSpec(path);
  std::string hidden(parts.dir);
  hidden += '.';
  hidden += parts.name;
  hidden += '.';
  hidden += std::to_string(ino);
  hidden += ending;
  return hidden;
}

namespace {

// The parts of ".NAME.<digits>" and the transfer's ending.
struct PrivateParts {
  // Both views point into the string that was split and must not outlive it.
  std::string_view visible;  // NAME
  std::string_view digits;   // all of '0' to '9'
};

// The parts of hidden into *parts; false for any other form.
bool SplitPrivateName(std::string_view hidden, PrivateParts* parts) {
  // The length check keeps the subtraction below from wrapping. Names with kUndoEnding fail here,
  // as they do not end in kTransferEnding.
  if (hidden.size() < 2 + kTransferEnding.size() || hidden[0] != '.' ||
      !hidden.ends_with(kTransferEnding)) {
    return false;
  }
  std::string_view middle =
      hidden.substr(1, hidden.size() - 1 - kTransferEnding.size());
  // The last dot counts, since NAME may hold dots: ".KORJUL04.QWK.123.daytag" gives KORJUL04.QWK
  // and 123.
  std::size_t dot = middle.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  parts->visible = middle.substr(0, dot);
  parts->digits = middle.substr(dot + 1);
  const std::string_view digits = parts->digits;
  // all_of is true for an empty range, hence the separate test.
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool ParsePrivateName(std::string_view hidden, std::string* visible,
                      std::uint64_t* ino) {
  PrivateParts parts;
  // Nineteen digits always fit in 64 bits, so the sum below cannot overflow. On false, neither
  // output is touched.
  if (!SplitPrivateName(hidden, &parts) || parts.digits.size() > 19) {
    return false;
  }
  *ino = 0;
  for (char c : parts.digits) {
    *ino = *ino * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *visible = std::string(parts.visible);
  return true;
}

bool IsPrivateName(std::string_view name) {
  PrivateParts parts;
  return SplitPrivateName(name, &parts) && IsDosName(parts.visible);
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

// the private name, then the name it goes back under, as a rename takes them
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool PutBack(DosEnv& env, DosDir d, std::string_view hidden,
             std::string_view visible, LString<255>* back) {
  for (int n = 0; n <= kLastNumber; ++n) {
    if (!NumberedForm(visible, n, back)) continue;
    const DosCode code = env.RenameAt(d, hidden, d, *back);
    if (code == kDosOk) return true;
    // Another number would not cure such a failure.
    if (code != kDosAccessDenied) break;  // not a taken name: give up
  }
  return false;
}

}  // namespace daytag
