/*
 * Puts a stop's number and location into one line of text.
 */
#include "daytag/core/run_stop.h"

#include <cstdio>

namespace daytag {

std::string RunStop::Line() const {
  char digits[8];
  // Pads with zeros, so 5 becomes 005.
  std::snprintf(digits, sizeof digits, "%03d", code_);
  std::string line = "Runtime error ";
  line += digits;
  line += " at ";
  line += location_;
  line += ".";
  return line;
}

}  // namespace daytag
