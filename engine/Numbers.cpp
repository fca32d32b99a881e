/*
 * Finds oversized numbers in a JSON tree and words the errors for rejected ones. The search goes
 * depth first and stops at the first hit, leaving its path in the string. Both kinds of text
 * shorten the offending value the same way.
 */
#include "engine/Numbers.h"

namespace engine {
namespace {

// Appends a path segment before descending and cuts it off again when nothing was found below.
// With limit 1e9, {"a":[1,{"b":2000000000}]} gives "a[1].b = 2000000000".
bool Walk(const nlohmann::json& node, double limit, std::string& path) {
  if (node.is_number()) {
    // Integers are compared as doubles: anything near the limit is far from the rounding error.
    const double d = node.is_number_unsigned()  ? static_cast<double>(node.get<std::uint64_t>())
                     : node.is_number_integer() ? static_cast<double>(node.get<std::int64_t>())
                                                : node.get<double>();
    // A magnitude equal to the limit passes; NaN fails the comparison and is reported.
    if (std::fabs(d) <= limit) return false;
    path.append(path.empty() ? "= " : " = ").append(ShortJson(node));
    return true;
  }
  if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) {
      const std::size_t mark = path.size();
      path.append("[").append(std::to_string(i)).append("]");
      if (Walk(node[i], limit, path)) return true;
      path.resize(mark);
    }
  } else if (node.is_object()) {
    for (const auto& [key, value] : node.items()) {
      const std::size_t mark = path.size();
      if (!path.empty()) path.append(".");
      path.append(key);
      if (Walk(value, limit, path)) return true;
      path.resize(mark);
    }
  }
  return false;
}

}  // namespace

std::string ShortJson(const nlohmann::json& value) {
  // Invalid UTF-8 is replaced, as the default handler would throw while an error is being worded.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Counted in bytes: 37 plus the dots makes 40.
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// For 2.5 in a whole-number field "count" with range "0 to 10": "count" is 2.5, not a whole number
// from 0 to 10.
void ThrowNumberError(const nlohmann::json& value, std::string_view field, bool wholeNumbers,
                      const std::string& range) {
  std::string why;
  why.append("\"").append(field).append("\" is ").append(ShortJson(value));
  if (!value.is_number()) {
    why.append(", not a number");
  } else if (range.empty()) {
    why.append(wholeNumbers ? ", not a whole number in range" : ", beyond the range of a float");
  } else {
    why.append(wholeNumbers ? ", not a whole number from " : ", outside ").append(range);
  }
  throw NumberError(why);
}

std::optional<std::string> FindOutOfRangeNumber(const nlohmann::json& description, double limit) {
  std::string path;
  if (!Walk(description, limit, path)) return std::nullopt;
  return path;
}

}  // namespace engine
