// The 243-byte settings record that daytag carries inside its executable
// and tagsetup patches there. The layout is fixed byte for byte.
#ifndef DAYTAG_COMMON_DEFAULTS_BLOCK_H_
#define DAYTAG_COMMON_DEFAULTS_BLOCK_H_

#include <cstddef>
#include <cstdint>

#include "common/lstring.h"

namespace daytag {

struct DefaultsBlock {
  LString<4> Version;       // offset 0: "1.05", also the search marker
  std::uint8_t Fill;        // offset 5: carried along, never interpreted
  LString<79> FileSpec;     // offset 6
  LString<67> TargetDir;    // offset 86: empty or ending in '/'
  char TransferMode;        // offset 154: 'C' copy, 'M' move, 'N' neither
  char CollisionMode;       // offset 155: 'C' numbering, else deletion
  LString<79> LogFileName;  // offset 156
  char LogMode;             // offset 236: 'A' append, 'O' overwrite, 'N'
  std::uint8_t DateFormat;  // offset 237: 1 to 6
  LString<4> NewExtension;  // offset 238: empty or '.' and up to 3 chars
};

inline constexpr std::size_t kDefaultsBlockSize = 243;
inline constexpr std::size_t kMarkerSize = 5;

static_assert(sizeof(DefaultsBlock) == kDefaultsBlockSize);
static_assert(offsetof(DefaultsBlock, Fill) == 5);
static_assert(offsetof(DefaultsBlock, FileSpec) == 6);
static_assert(offsetof(DefaultsBlock, TargetDir) == 86);
static_assert(offsetof(DefaultsBlock, TransferMode) == 154);
static_assert(offsetof(DefaultsBlock, CollisionMode) == 155);
static_assert(offsetof(DefaultsBlock, LogFileName) == 156);
static_assert(offsetof(DefaultsBlock, LogMode) == 236);
static_assert(offsetof(DefaultsBlock, DateFormat) == 237);
static_assert(offsetof(DefaultsBlock, NewExtension) == 238);

// The record as shipped: version 1.05, transfer 'N', numbering 'C', no log,
// date format 1, every other byte 0. Evaluated at compile time; a program
// that keeps an instance in its image gets these bytes verbatim.
constexpr DefaultsBlock ShippedDefaults() {
  DefaultsBlock b{};
  b.Version = "1.05";
  b.Fill = 0;
  b.TransferMode = 'N';
  b.CollisionMode = 'C';
  b.LogMode = 'N';
  b.DateFormat = 1;
  return b;
}

// The record's raw bytes, for reading and writing it as a whole.
inline std::uint8_t* RecordBytes(DefaultsBlock& b) {
  return reinterpret_cast<std::uint8_t*>(&b);
}
inline const std::uint8_t* RecordBytes(const DefaultsBlock& b) {
  return reinterpret_cast<const std::uint8_t*>(&b);
}

}  // namespace daytag

#endif  // DAYTAG_COMMON_DEFAULTS_BLOCK_H_
