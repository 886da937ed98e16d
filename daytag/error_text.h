// The text of a failed DOS call as the run's messages give it.
#ifndef DAYTAG_DAYTAG_ERROR_TEXT_H_
#define DAYTAG_DAYTAG_ERROR_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace daytag {

// "Error # " code " while trying to " action (e.g. "rename file").
inline std::string ErrorNumberText(std::uint16_t code,
                                   std::string_view action) {
  std::string text = "Error # ";
  text += std::to_string(code);
  text += " while trying to ";
  text += action;
  return text;
}

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_ERROR_TEXT_H_
