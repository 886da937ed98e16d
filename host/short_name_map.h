// A map from short names (a folder's entry names of up to 15 bytes, as
// every DOS name is) to values, for tables that a watch asks several times
// for every file: one flat table with the names inline, so that a look-up
// costs a hash of two words and mostly one place in memory. Longer names
// are never held: Put refuses them, Find does not find them.
#ifndef DAYTAG_HOST_SHORT_NAME_MAP_H_
#define DAYTAG_HOST_SHORT_NAME_MAP_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace daytag {

template <typename V>
class ShortNameMap {
 public:
  static constexpr std::size_t kLongest = 15;

  // The value of name, nullptr when none is held. Valid until the next Put.
  V* Find(std::string_view name) {
    const std::size_t i = IndexOf(name);
    return i == kNone ? nullptr : &slots_[i].value;
  }
  const V* Find(std::string_view name) const {
    const std::size_t i = IndexOf(name);
    return i == kNone ? nullptr : &slots_[i].value;
  }
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }

  // Holds value under name (replacing what it held): the value's place, or
  // nullptr when name is too long or empty.
  V* Put(std::string_view name, V value) {
    Key key;
    if (!MakeKey(name, &key)) return nullptr;
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = slots_[SlotOf(key)];
    if (!(slot.key == key)) {
      slot.key = key;
      ++used_;
    }
    slot.value = std::move(value);
    return &slot.value;
  }

  // Takes name out: true when it was held.
  bool Erase(std::string_view name) {
    Key key;
    if (!MakeKey(name, &key) || slots_.empty()) return false;
    std::size_t hole = SlotOf(key);
    if (!(slots_[hole].key == key)) return false;
    --used_;
    // Moves back every later name of the run of slots that the hole would
    // cut off from its home, so that no look-up stops short.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (hole + 1) & mask; !Empty(slots_[i]);
         i = (i + 1) & mask) {
      const std::size_t home = Home(slots_[i].key);
      const bool stays =
          hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
      if (!stays) {
        slots_[hole] = std::move(slots_[i]);
        hole = i;
      }
    }
    slots_[hole] = Slot();
    return true;
  }

  // Takes out every name for which drop(name, value) is true.
  template <typename Drop>
  void EraseIf(Drop drop) {
    std::vector<Key> gone;
    for (const Slot& slot : slots_) {
      if (!Empty(slot) && drop(NameOf(slot.key), slot.value)) {
        gone.push_back(slot.key);
      }
    }
    for (const Key& key : gone) Erase(NameOf(key));
  }

  void Clear() {
    slots_.clear();
    used_ = 0;
  }
  std::size_t size() const { return used_; }

 private:
  // The name's bytes, zero-padded; the last byte is its length (0: empty).
  using Key = std::array<char, kLongest + 1>;
  struct Slot {
    Key key{};
    V value{};
  };

  static constexpr std::size_t kNone = ~std::size_t{0};

  // The slot holding name, or kNone.
  std::size_t IndexOf(std::string_view name) const {
    Key key;
    if (!MakeKey(name, &key) || slots_.empty()) return kNone;
    const std::size_t i = SlotOf(key);
    return slots_[i].key == key ? i : kNone;
  }
  static bool MakeKey(std::string_view name, Key* key) {
    if (name.empty() || name.size() > kLongest) return false;
    *key = Key{};
    std::memcpy(key->data(), name.data(), name.size());
    (*key)[kLongest] = static_cast<char>(name.size());
    return true;
  }
  static std::string_view NameOf(const Key& key) {
    return {key.data(), static_cast<std::size_t>(key[kLongest])};
  }
  static bool Empty(const Slot& slot) { return slot.key[kLongest] == 0; }

  std::size_t Home(const Key& key) const {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, key.data(), sizeof a);
    std::memcpy(&b, key.data() + sizeof a, sizeof b);
    std::uint64_t h = (a ^ (b * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h ^ (h >> 29)) & (slots_.size() - 1);
  }
  // The slot holding key, or the empty one where it would go.
  std::size_t SlotOf(const Key& key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = Home(key);
    while (!Empty(slots_[i]) && !(slots_[i].key == key)) i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    std::vector<Slot> old = std::exchange(
        slots_, std::vector<Slot>(slots_.empty() ? 64 : slots_.size() * 2));
    for (Slot& slot : old) {
      if (!Empty(slot)) slots_[SlotOf(slot.key)] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;  // size a power of two, at most half used
  std::size_t used_ = 0;
};

}  // namespace daytag

#endif  // DAYTAG_HOST_SHORT_NAME_MAP_H_
