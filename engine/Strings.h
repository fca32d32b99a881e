#pragma once
// Small text helpers every room may use (the engine is below them all), so none keeps its own copy.
#include <string_view>

namespace engine {

// ASCII white space: space, tab, line feed, vertical tab, form feed, carriage return. A fixed set
// rather than std::isspace, whose answer depends on the process locale.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// `text` without the white space at either end; a view into the same characters.
constexpr std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

}  // namespace engine
