#include "services/Json.h"

#include <stdexcept>
#include <string>

namespace services {

nlohmann::json ParseJson(std::string_view text, int maxDepth) {
  // The callback's depth counts the containers around the event's value; one that opens at
  // maxDepth would be the (maxDepth + 1)th.
  const auto bounded = [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                       event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth >= maxDepth)
      throw std::runtime_error("the JSON nests deeper than " + std::to_string(maxDepth) + " levels");
    return true;
  };
  return nlohmann::json::parse(text.begin(), text.end(), bounded);
}

}  // namespace services
