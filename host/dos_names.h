// DOS file names on the host: which names DOS could hold, and wildcard
// matching in the 11-character name-and-extension form.
#ifndef DAYTAG_HOST_DOS_NAMES_H_
#define DAYTAG_HOST_DOS_NAMES_H_

#include <array>
#include <string_view>

namespace daytag {

// True for "." and "..", and for a base of 1 to 8 characters with an
// optional extension of 1 to 3 after a single dot, free of blanks, control
// characters and " * + , / : ; < = > ? [ \ ] |.
bool IsDosName(std::string_view name);

// The 11-character form of a wildcard pattern: '*' fills the rest of its
// field with '?', the base is cut to 8 and the extension to 3 characters.
std::array<char, 11> PatternForm(std::string_view pattern);

// True when a DOS name matches the pattern's 11-character form: '?' matches
// any character or the end of the field; letters compare without case.
bool MatchesPattern(std::string_view name, const std::array<char, 11>& form);

}  // namespace daytag

#endif  // DAYTAG_HOST_DOS_NAMES_H_
