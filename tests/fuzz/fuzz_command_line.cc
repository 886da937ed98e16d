// The command line: any argument vector (the input split at NUL bytes),
// parsed into the shipped settings and then run in full in memory.
#include <cstddef>
#include <cstdint>

#include "common/defaults_block.h"
#include "daytag/cli/command_line.h"
#include "tests/fuzz/daytag_run_check.h"
#include "tests/fuzz/fuzz_support.h"

using daytag::DefaultsBlock;

namespace {

// What a parse that says "run" must leave behind.
void CheckRunSettings(const DefaultsBlock& s) {
  FUZZ_CHECK(s.DateFormat >= 1 && s.DateFormat <= 6);
  FUZZ_CHECK(s.TransferMode == 'C' || s.TransferMode == 'M' ||
             s.TransferMode == 'N');
  FUZZ_CHECK(s.LogMode == 'A' || s.LogMode == 'O' || s.LogMode == 'N');
  FUZZ_CHECK(s.NewExtension.empty() || s.NewExtension.front() == '.');
  FUZZ_CHECK(s.TargetDir.empty() || s.TargetDir.back() == '/');
  std::string_view spec = s.FileSpec.view();
  std::size_t slash = spec.rfind('/');
  FUZZ_CHECK(slash == std::string_view::npos || slash + 1 <= 67);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = daytag::fuzz::SplitWords(input, 20);

  DefaultsBlock settings = daytag::ShippedDefaults();
  daytag::CommandOutcome outcome = daytag::ParseCommandLine(words, &settings);
  FUZZ_CHECK(outcome <= daytag::OutcomeInvalid);
  if (outcome == daytag::OutcomeRun) CheckRunSettings(settings);

  daytag::fuzz::RunDaytagAndCheck(words, daytag::ShippedDefaults());
  return 0;
}
