#include "daytag/file_id_set.h"

#include <cstdint>
#include <utility>

namespace daytag {
namespace {

const FileId kEmpty;
// The table's first size; it doubles whenever it would be half full.
constexpr std::size_t kFirstSlots = 1024;

}  // namespace

std::size_t FileIdSet::Table::Home(const FileId& id) const {
  // Inodes mostly come in runs: a multiplicative mix spreads them over
  // the table (whose size is a power of two).
  std::uint64_t h =
      (id.ino ^ (id.dev * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(h ^ (h >> 32)) & (slots_.size() - 1);
}

std::size_t FileIdSet::Table::Find(const FileId& id) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(id);
  while (!(slots_[i] == kEmpty) && !(slots_[i] == id)) i = (i + 1) & mask;
  return i;
}

void FileIdSet::Table::Grow() {
  std::vector<FileId> old = std::exchange(
      slots_,
      std::vector<FileId>(slots_.empty() ? kFirstSlots : slots_.size() * 2));
  for (const FileId& id : old) {
    if (!(id == kEmpty)) slots_[Find(id)] = id;
  }
}

void FileIdSet::Table::Add(const FileId& id) {
  if (id == kEmpty) {
    holds_zero_ = true;
    return;
  }
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  FileId& slot = slots_[Find(id)];
  if (slot == kEmpty) {
    slot = id;
    ++size_;
  }
}

void FileIdSet::Table::Erase(const FileId& id) {
  if (id == kEmpty) {
    holds_zero_ = false;
    return;
  }
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = Find(id);
  if (slots_[hole] == kEmpty) return;
  --size_;
  // Moves back every later identity of the run of slots that the hole
  // would cut off from its home, so that no look-up stops short.
  for (std::size_t i = (hole + 1) & mask; !(slots_[i] == kEmpty);
       i = (i + 1) & mask) {
    const std::size_t home = Home(slots_[i]);
    // Whether home lies cyclically in (hole, i]: then the identity stays.
    const bool stays =
        hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
    if (!stays) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = kEmpty;
}

bool FileIdSet::Table::Contains(const FileId& id) const {
  if (id == kEmpty) return holds_zero_;
  return !slots_.empty() && slots_[Find(id)] == id;
}

}  // namespace daytag
