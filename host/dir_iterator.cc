/*
 * Walks the matches of a DOS search: both Begin forms and Increment pass the search's result
 * through Took, which sets at_end_.
 */
#include "host/dir_iterator.h"

namespace daytag {

DosCode DirIterator::Begin(DosEnv& env, std::string_view pattern,
                           std::uint8_t attr_mask) {
  env_ = &env;
  return Took(env.FindFirst(pattern, attr_mask, &search_, &entry_));
}

DosCode DirIterator::Begin(DosEnv& env, DosDir d, std::string_view name_pattern,
                           std::uint8_t attr_mask) {
  env_ = &env;
  return Took(env.FindFirstIn(d, name_pattern, attr_mask, &search_, &entry_));
}

DosCode DirIterator::Increment() {
  if (at_end_) return kDosNoMoreFiles;
  return Took(env_->FindNext(&search_, &entry_));
}

// An error ends the walk just as running out does: its code is returned once, then Increment
// answers kDosNoMoreFiles without searching.
DosCode DirIterator::Took(DosCode code) {
  at_end_ = static_cast<bool>(code);
  return code;
}

}  // namespace daytag
