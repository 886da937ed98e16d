// The defaults record as both programs read it: any 243 bytes behind the
// version marker, length bytes included. daytag runs on it in memory (the
// settings report and full runs); tagsetup finds, loads and saves it inside
// an executable image held in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/defaults_block.h"
#include "host/console.h"
#include "setup/entry_form.h"
#include "setup/setup_driver.h"
#include "tests/fake_process_env.h"
#include "tests/fuzz/daytag_run_check.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/mem_dos_env.h"
#include "tests/recording_console.h"

using daytag::DefaultsBlock;
using daytag::kDefaultsBlockSize;

namespace {

// Command lines that take the record as it is, or change a part of it.
const std::vector<std::vector<std::string>> kCommandLines = {
    {"/S"},         {"/D"},        {"/D", "/S"},     {"*.QWK", "/D"},
    {"/V=4", "/D"}, {"/L=", "/D"}, {"/E=TXT", "/D"}, {"/C=OUT", "/D"},
};

// The form's value rules over every field of the loaded record: a value
// put back as the form shows it stays the same (blanks at its end
// removed), and the fix-ups give the stored forms, once and for all.
void CheckFormValues(const DefaultsBlock& loaded) {
  for (const daytag::FieldSpec& spec : daytag::FieldSpecs()) {
    const std::string stored = daytag::StoredValue(loaded, spec.bound);
    DefaultsBlock b = loaded;
    daytag::StoreValue(&b, spec.bound, stored);
    std::string_view kept = stored;
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    if (spec.bound != daytag::Bound::kDateFormat &&
        spec.bound != daytag::Bound::kTransferMode &&
        spec.bound != daytag::Bound::kLogMode) {
      FUZZ_CHECK(daytag::StoredValue(b, spec.bound) == kept);
    }
    daytag::FixUpValue(&b, spec.bound);
    const DefaultsBlock once = b;
    daytag::FixUpValue(&b, spec.bound);
    FUZZ_CHECK(std::memcmp(&once, &b, sizeof b) == 0);
  }
  DefaultsBlock b = loaded;
  daytag::FixUpValue(&b, daytag::Bound::kTargetDir);
  daytag::FixUpValue(&b, daytag::Bound::kNewExtension);
  FUZZ_CHECK(b.TargetDir.empty() || b.TargetDir.back() == '/');
  FUZZ_CHECK(b.NewExtension.empty() || b.NewExtension.front() == '.');
}

// tagsetup over an image holding the record after some code bytes and
// before some more: a form that changes nothing and is accepted must leave
// every byte of the file as it was.
void CheckSetupRoundTrip(const std::string& record_bytes) {
  daytag::fuzz::MemDosEnv env;
  const std::string image = std::string(
                                "\x7f"
                                "ELF code and data ",
                                18) +
                            record_bytes + std::string("more data", 9);
  env.AddFile("daytag", image, 0);
  daytag::RecordingConsole console;
  daytag::SetupForm form;
  bool built = false;
  form.build = [&built](DefaultsBlock* working_copy) {
    built = true;
    CheckFormValues(*working_copy);
    return 0;
  };
  form.run = [] { return daytag::AcceptCommand; };
  daytag::SetupPlaces places;
  places.exe_path = "daytag";
  daytag::testing::FakeProcessEnv process;
  const int status = daytag::RunTagsetup(env, process, console, places, form);
  FUZZ_CHECK(status == 0 || status == 2);
  FUZZ_CHECK(built == (status == 0));
  std::string after;
  FUZZ_CHECK(env.FileData("daytag", &after));
  FUZZ_CHECK(after == image);
  FUZZ_CHECK(env.OpenHandles() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  const std::size_t line = data[0] % kCommandLines.size();
  DefaultsBlock record = daytag::ShippedDefaults();
  std::uint8_t* bytes = daytag::RecordBytes(record);
  std::memcpy(bytes, data + 1, std::min(size - 1, kDefaultsBlockSize));
  daytag::fuzz::RunDaytagAndCheck(kCommandLines[line], record);

  // tagsetup finds the record by its first five bytes, the marker.
  std::string record_bytes(reinterpret_cast<const char*>(bytes),
                           kDefaultsBlockSize);
  const DefaultsBlock shipped = daytag::ShippedDefaults();
  record_bytes.replace(0, daytag::kMarkerSize,
                       reinterpret_cast<const char*>(RecordBytes(shipped)),
                       daytag::kMarkerSize);
  CheckSetupRoundTrip(record_bytes);
  return 0;
}
