#include "host/name_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace daytag {
namespace {

// The first 12 bytes of a name as two numbers whose order is the names'
// (bytes past the end count as 0, which no name holds), and the index of
// its entry: a DOS name is whole in it, so only longer names that begin
// alike are ever compared as strings. 16 bytes a name, beside the entries.
struct NameKey {
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  std::uint32_t index = 0;
};

NameKey KeyOf(const std::string& name, std::uint32_t index) {
  unsigned char bytes[12] = {};
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 12), bytes);
  NameKey key;
  for (int i = 0; i < 8; ++i) key.high = (key.high << 8) | bytes[i];
  for (int i = 8; i < 12; ++i) key.low = (key.low << 8) | bytes[i];
  key.index = index;
  return key;
}

}  // namespace

void SortByName(std::vector<DirEntry>* entries) {
  std::vector<DirEntry>& e = *entries;
  std::vector<NameKey> keys;
  keys.reserve(e.size());
  for (std::size_t i = 0; i < e.size(); ++i) {
    keys.push_back(KeyOf(e[i].name, static_cast<std::uint32_t>(i)));
  }
  std::sort(keys.begin(), keys.end(), [&](const NameKey& a, const NameKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return e[a.index].name < e[b.index].name;
  });
  // The entries moved into their places in the vector itself, one cycle
  // of the order after the other: place i takes the entry keys[i] names.
  for (std::size_t start = 0; start < e.size(); ++start) {
    if (keys[start].index == start) continue;
    DirEntry held = std::move(e[start]);
    std::size_t at = start;
    while (true) {
      const std::size_t from = keys[at].index;
      keys[at].index = static_cast<std::uint32_t>(at);  // in its place
      if (from == start) {
        e[at] = std::move(held);
        break;
      }
      e[at] = std::move(e[from]);
      at = from;
    }
  }
}

}  // namespace daytag
