// The backward marker search of ExePatchFile over any file, pattern, skip,
// window size and read size, against a plain search of the whole file that
// walks the same windows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "setup/exe_patch_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/mem_dos_env.h"

namespace {

// The lowest start of pattern within data[from, to), or npos.
std::size_t FindIn(std::string_view data, std::size_t from, std::size_t to,
                   std::string_view pattern) {
  if (to > data.size()) to = data.size();
  if (from >= to || to - from < pattern.size()) return std::string_view::npos;
  std::size_t hit = data.substr(from, to - from).find(pattern);
  return hit == std::string_view::npos ? hit : from + hit;
}

// What the search promises: the searched area is [0, size - skip); the
// first window is its last `buffer` bytes, each next one starts
// buffer - len bytes further to the front and reaches len bytes into the
// one before; the first window holding a match gives its lowest match.
std::size_t PlainSearch(std::string_view file, std::string_view pattern,
                        std::int64_t skip, std::size_t buffer) {
  std::int64_t end64 =
      static_cast<std::int64_t>(file.size()) - std::max<std::int64_t>(skip, 0);
  const std::size_t end = end64 < 0 ? 0 : static_cast<std::size_t>(end64);
  const std::size_t step = buffer - pattern.size();
  std::size_t from = end > buffer ? end - buffer : 0;
  std::size_t to = end;
  while (true) {
    std::size_t hit = FindIn(file, from, to, pattern);
    if (hit != std::string_view::npos || from == 0) return hit;
    to = std::min(from + pattern.size(), end);
    from = from > step ? from - step : 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  daytag::fuzz::InputReader in(data, size);
  const std::uint16_t buffer =
      static_cast<std::uint16_t>(daytag::kMinSearchBuffer + in.Word() % 1024);
  const std::uint16_t len = static_cast<std::uint16_t>(1 + in.Byte() % 24);
  const std::int64_t skip = static_cast<std::int64_t>(in.Byte() % 80) - 16;
  const std::size_t read_limit = in.Byte() % 4 == 0 ? 1 + in.Byte() : 0;
  const std::string pattern(in.Bytes(len));
  const std::string file(in.Rest());
  if (pattern.size() != len) return 0;

  daytag::fuzz::MemDosEnv env;
  env.AddFile("daytag", file, 0);
  env.SetReadLimit(read_limit);
  daytag::ExePatchFile exe(&env);
  FUZZ_CHECK(exe.Open("daytag", daytag::SystemStamp, buffer) == daytag::kDosOk);
  std::optional<std::int64_t> at;
  FUZZ_CHECK(
      exe.SearchBackward(reinterpret_cast<const std::uint8_t*>(pattern.data()),
                         len, skip, &at)
          .ok());
  const bool found = at.has_value();

  const std::size_t expected = PlainSearch(file, pattern, skip, buffer);
  FUZZ_CHECK(found == (expected != std::string_view::npos));
  if (found) {
    FUZZ_CHECK(*at == static_cast<std::int64_t>(expected));
  }
  // The plain search of the whole area finds a match exactly then too.
  const std::int64_t area =
      static_cast<std::int64_t>(file.size()) - std::max<std::int64_t>(skip, 0);
  const bool anywhere =
      area > 0 && FindIn(file, 0, static_cast<std::size_t>(area), pattern) !=
                      std::string_view::npos;
  FUZZ_CHECK(found == anywhere);
  FUZZ_CHECK(exe.Close().ok());
  return 0;
}
