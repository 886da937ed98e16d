// Helpers shared by the fuzz targets: reading fuzz input as words, and a
// check that reports a broken property as a finding.
#ifndef DAYTAG_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define DAYTAG_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace daytag::fuzz {

// A broken property: printed, then abort() so that libFuzzer keeps the
// input as a crash.
#define FUZZ_CHECK(cond)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, \
                   #cond);                                                     \
      std::abort();                                                            \
    }                                                                          \
  } while (false)

// The input split at NUL bytes: an argument vector (words cannot hold NUL).
inline std::vector<std::string> SplitWords(std::string_view data,
                                           std::size_t max_words) {
  std::vector<std::string> words;
  while (!data.empty() && words.size() < max_words) {
    std::size_t nul = data.find('\0');
    words.emplace_back(data.substr(0, nul));
    if (nul == std::string_view::npos) break;
    data.remove_prefix(nul + 1);
  }
  return words;
}

// Takes bytes off the front of the input.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    std::uint8_t b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::uint16_t Word() {
    std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | (Byte() << 8));
  }
  std::string_view Bytes(std::size_t n) {
    std::string_view r = rest_.substr(0, n);
    rest_.remove_prefix(r.size());
    return r;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace daytag::fuzz

#endif  // DAYTAG_TESTS_FUZZ_FUZZ_SUPPORT_H_
