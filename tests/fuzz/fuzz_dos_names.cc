// DOS names and wildcards: IsDosName, PatternForm and MatchesPattern on any
// name and pattern (the input split at its first NUL byte), against the
// rules written down on their own in dos_name_rules.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/dos_names.h"
#include "tests/fuzz/dos_name_rules.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view name = input.substr(0, nul);
  std::string_view pattern =
      nul == std::string_view::npos ? name : input.substr(nul + 1);

  FUZZ_CHECK(daytag::IsDosName(name) == daytag::rules::DosName(name));
  const std::array<char, 11> form = daytag::PatternForm(pattern);
  FUZZ_CHECK(std::string(form.data(), form.size()) ==
             daytag::rules::Form(pattern));
  if (daytag::rules::DosName(name)) {
    FUZZ_CHECK(daytag::MatchesPattern(name, form) ==
               daytag::rules::Matches(name, pattern));
    // Every DOS name matches itself and "*.*".
    FUZZ_CHECK(daytag::MatchesPattern(name, daytag::PatternForm(name)));
    FUZZ_CHECK(daytag::MatchesPattern(name, daytag::PatternForm("*.*")));
  }
  return 0;
}
