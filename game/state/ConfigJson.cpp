/*
 * Turns JSON text and fields into checked colours, vectors, curves and materials. The field
 * readers fetch their value through one lookup, check its shape and throw an error naming the
 * field, so a record loader can let the first bad field end the load. The two file-level functions
 * return a failed Result instead, worded so that a file name can stand in front of it. Nothing is
 * kept between calls.
 */
#include "game/state/ConfigJson.h"

#include <stdexcept>

#include "engine/BoundedInput.h"
#include "engine/Prefab.h"
#include "game/state/Numbers.h"

namespace game::state::config_json {
namespace {

// Answers -1 for anything but a hex digit, so test the result before doing arithmetic with it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The reference points into `node` and lives only as long as it does. A node that is not an object
// also ends up here as a missing field, because find gives end() for it.
const nlohmann::json& Field(const nlohmann::json& node, std::string_view field) {
  auto it = node.find(field);
  if (it == node.end()) throw std::runtime_error("missing field \"" + std::string(field) + "\"");
  return *it;
}

}  // namespace

std::optional<glm::vec4> ParseColor(std::string_view text) {
  // The length check comes first, so reading text[0] is valid even for an empty text.
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  // Starts at 1 so that a six-digit colour, which never writes the fourth component, comes out
  // opaque.
  glm::vec4 color{1.0f};
  for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    const int hi = HexDigit(text[1 + i * 2]);
    const int lo = HexDigit(text[2 + i * 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "#FF8000" gives 255, 128 and 0, so about (1, 0.502, 0, 1).
    color[static_cast<glm::length_t>(i)] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return color;
}

glm::vec4 Color(const nlohmann::json& node, std::string_view field) {
  const auto& value = Field(node, field);
  if (!value.is_string()) throw std::runtime_error("\"" + std::string(field) + "\" is not a colour text");
  auto color = ParseColor(value.get<std::string>());
  if (!color) throw std::runtime_error("\"" + std::string(field) + "\" is not #RRGGBB or #RRGGBBAA");
  return *color;
}

std::vector<glm::vec4> ColorList(const nlohmann::json& node, std::string_view field) {
  const auto& value = Field(node, field);
  if (!value.is_array() || value.empty())
    throw std::runtime_error("\"" + std::string(field) + "\" is not a list of colours");
  std::vector<glm::vec4> colors;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // An entry that is not a string fails like a malformed one, so the error can give its index,
    // counted from 0.
    auto color = value[i].is_string() ? ParseColor(value[i].get<std::string>()) : std::nullopt;
    if (!color)
      throw std::runtime_error("entry " + std::to_string(i) + " of \"" + std::string(field) +
                               "\" is not #RRGGBB or #RRGGBBAA");
    colors.push_back(*color);
  }
  return colors;
}

glm::vec2 Vec2(const nlohmann::json& node, std::string_view field) {
  const auto& value = Field(node, field);
  if (!value.is_array() || value.size() != 2)
    throw std::runtime_error("\"" + std::string(field) + "\" is not [x, y]");
  return {engine::RequireNumber<float>(value[0], field), engine::RequireNumber<float>(value[1], field)};
}

Curve CurveOf(const nlohmann::json& node, std::string_view field) {
  const auto& value = Field(node, field);
  if (!value.is_array()) throw std::runtime_error("\"" + std::string(field) + "\" is not a list of keys");
  std::vector<Keyframe> keys;
  for (const auto& key : value) {
    if (!key.is_object())
      throw std::runtime_error("a key of \"" + std::string(field) + "\" is not {time, value}");
    keys.push_back(key.get<Keyframe>());
    // Equal times pass. Curve would sort the keys itself, so without this check a misordered list
    // would be accepted silently.
    if (keys.size() > 1 && keys[keys.size() - 2].time > keys.back().time)
      throw std::runtime_error("the keys of \"" + std::string(field) + "\" are not sorted by time");
  }
  return Curve(std::move(keys));
}

engine::Result<nlohmann::json> ParseObject(std::string_view text) {
  auto parsed = engine::ParseBoundedJson(text);
  if (!parsed) return engine::Fail("is not a JSON object: " + parsed.Reason());
  if (!parsed->is_object()) return engine::Fail("is not a JSON object");
  return parsed;
}

engine::Result<> LoadMaterials(const std::string& resourceName) {
  const auto text = engine::Application::LoadResource(resourceName);
  if (!text) return engine::Fail(resourceName + " is missing");
  const auto parsed = ParseObject(*text);
  if (!parsed) return engine::Fail(resourceName + " " + parsed.Reason());
  const nlohmann::json& materials = *parsed;
  // One material at a time, so the reason can name the one whose value the engine refused.
  for (const auto& [name, description] : materials.items()) {
    try {
      // The inner pair starts with a string, so it becomes a one-member object rather than an
      // array. Materials passed on before a failure are not taken back.
      engine::MaterialLibrary::Load(nlohmann::json{{name, description}});
    } catch (const std::exception& e) {
      return engine::Fail(resourceName + ": material \"" + name + "\": bad field: " + e.what());
    }
  }
  return {};
}

}  // namespace game::state::config_json
