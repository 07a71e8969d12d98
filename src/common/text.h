#pragma once

#include <string_view>

namespace quillory {

// The text without leading and trailing ASCII white space (space, \t, \n, \r, \v, \f).
constexpr std::string_view trim_ascii(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace quillory
