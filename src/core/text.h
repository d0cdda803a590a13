// Small text helpers shared by modules that handle SQL and messages.
#pragma once

#include <string_view>

namespace quorvel {

// `text` without ASCII white space (space, tab, CR, LF, FF, VT) at either end; empty when it
// holds nothing else.
inline std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace quorvel
