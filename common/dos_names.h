// DOS file names on the host: which names DOS could hold, and wildcard
// matching in the 11-character name-and-extension form.
#ifndef DAYTAG_COMMON_DOS_NAMES_H_
#define DAYTAG_COMMON_DOS_NAMES_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace daytag {

// True for "." and "..", and for a base of 1 to 8 characters with an
// optional extension of 1 to 3 after a single dot, free of blanks, control
// characters and " * + , / : ; < = > ? [ \ ] |.
bool IsDosName(std::string_view name);

// True for a character a DOS name may hold besides its one dot: no blank,
// control character, '.' or any of " * + , / : ; < = > ? [ \ ] |; bytes
// from 128 up are allowed.
bool IsDosNameChar(char c);

// True for an extension a new name may be given: empty (the file keeps its
// own), or a dot followed by 0 to 3 characters a DOS name may hold (a lone
// dot: no extension).
bool IsDosExtension(std::string_view ext);

// The 11-character form of a wildcard pattern: '*' fills the rest of its
// field with '?', the base is cut to 8 and the extension to 3 characters.
std::array<char, 11> PatternForm(std::string_view pattern);

// True when a DOS name matches the pattern's 11-character form: '?' matches
// any character or the end of the field; letters compare without case.
bool MatchesPattern(std::string_view name, const std::array<char, 11>& form);

// *swapped is name with its ASCII letters' case swapped; false when name
// has no ASCII letter.
bool SwappedCase(std::string_view name, std::string* swapped);

// What a directory entry is, as far as a name test must know: a file of
// any type (FileExists true), a directory (FileExists false), or a link or
// an entry of unknown type, which only a look at the disk tells.
enum class NameKind : std::uint8_t { kFile, kDirectory, kOther, kNone };

// A DOS name as a directory read found it, with the kind of its entry.
struct DosName {
  std::array<char, 12> text{};
  std::uint8_t size = 0;
  NameKind kind = NameKind::kFile;

  // REQUIRES: name has at most 12 characters (every DOS name has).
  static DosName Of(std::string_view name, NameKind kind);
  std::string_view view() const { return {text.data(), size}; }
};

}  // namespace daytag

#endif  // DAYTAG_COMMON_DOS_NAMES_H_
