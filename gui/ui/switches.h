// Command-line switches of the graphical programs: the number a switch
// such as "MSG:16" or "HWND:1234" carries.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace yk::ui {

// The decimal number after the last ':' of `text`; 0 when there is no ':'
// or no number after it.
inline uint32_t NumberAfterLastColon(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return 0;
  const std::string_view digits = text.substr(colon + 1);
  uint32_t value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return result.ec == std::errc() ? value : 0;
}

}  // namespace yk::ui
