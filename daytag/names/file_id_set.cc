#include "daytag/names/file_id_set.h"

#include <utility>

namespace daytag {
namespace {

// The table's first size; it doubles whenever it would be half full.
constexpr std::size_t kFirstSlots = 1024;
constexpr std::uint64_t kGroupMask = 63;

std::uint64_t BitOf(const FileId& id) {
  return std::uint64_t{1} << (id.ino & kGroupMask);
}

}  // namespace

std::size_t FileIdSet::Table::Home(std::uint64_t dev,
                                   std::uint64_t base) const {
  // Groups mostly come in runs: a multiplicative mix spreads them over
  // the table (whose size is a power of two).
  std::uint64_t h =
      ((base >> 6) ^ (dev * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(h ^ (h >> 32)) & (slots_.size() - 1);
}

std::size_t FileIdSet::Table::Find(std::uint64_t dev,
                                   std::uint64_t base) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(dev, base);
  while (!slots_[i].empty() &&
         !(slots_[i].dev == dev && slots_[i].base == base)) {
    i = (i + 1) & mask;
  }
  return i;
}

void FileIdSet::Table::Grow() {
  std::vector<Group> old = std::exchange(
      slots_,
      std::vector<Group>(slots_.empty() ? kFirstSlots : slots_.size() * 2));
  for (const Group& group : old) {
    if (!group.empty()) slots_[Find(group.dev, group.base)] = group;
  }
}

void FileIdSet::Table::Add(const FileId& id) {
  const std::uint64_t base = id.ino & ~kGroupMask;
  if (slots_.empty()) Grow();
  std::size_t i = Find(id.dev, base);
  if (slots_[i].empty()) {
    if ((used_ + 1) * 2 > slots_.size()) {
      Grow();
      i = Find(id.dev, base);
    }
    slots_[i] = {id.dev, base, 0};
    ++used_;
  }
  slots_[i].bits |= BitOf(id);
}

void FileIdSet::Table::Erase(const FileId& id) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Find(id.dev, id.ino & ~kGroupMask);
  Group& group = slots_[hole];
  if (group.empty()) return;
  group.bits &= ~BitOf(id);
  if (!group.empty()) return;
  --used_;
  // The group's slot is free now: moves back every later group of the run
  // of slots that the hole would cut off from its home, so that no look-up
  // stops short.
  for (std::size_t i = (hole + 1) & mask; !slots_[i].empty();
       i = (i + 1) & mask) {
    const std::size_t home = Home(slots_[i].dev, slots_[i].base);
    // Whether home lies cyclically in (hole, i]: then the group stays.
    const bool stays =
        hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
    if (!stays) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = {};
}

bool FileIdSet::Table::Contains(const FileId& id) const {
  if (slots_.empty()) return false;
  const Group& group = slots_[Find(id.dev, id.ino & ~kGroupMask)];
  return (group.bits & BitOf(id)) != 0;
}

}  // namespace daytag
