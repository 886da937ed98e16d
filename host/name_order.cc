#include "host/name_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace daytag {
namespace {

// The first 16 bytes of a name as two numbers whose order is the names'
// (bytes past the end count as 0, which no name holds); the index of its
// entry beside them. A DOS name is whole in it: only longer names that
// begin alike are ever compared as strings.
struct NameKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint32_t index = 0;
};

std::uint64_t BigEndian(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

NameKey KeyOf(const std::string& name, std::uint32_t index) {
  unsigned char bytes[16] = {};
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 16), bytes);
  return {BigEndian(bytes), BigEndian(bytes + 8), index};
}

}  // namespace

void SortByName(std::vector<DirEntry>* entries) {
  std::vector<NameKey> keys;
  keys.reserve(entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    keys.push_back(KeyOf((*entries)[i].name, static_cast<std::uint32_t>(i)));
  }
  const std::vector<DirEntry>& names = *entries;
  std::sort(keys.begin(), keys.end(), [&](const NameKey& a, const NameKey& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return names[a.index].name < names[b.index].name;
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(entries->size());
  for (const NameKey& key : keys) {
    sorted.push_back(std::move((*entries)[key.index]));
  }
  entries->swap(sorted);
}

}  // namespace daytag
