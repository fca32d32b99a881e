#pragma once
// Readers shared by the record loaders. Each throws nlohmann::json exceptions or std::runtime_error
// with a message naming the field; the loaders turn them into one error text.
#include <glm/glm.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Result.h"
#include "game/state/Curve.h"

namespace game::state::config_json {

// "#RRGGBB" or "#RRGGBBAA".
std::optional<glm::vec4> ParseColor(std::string_view text);

glm::vec4 Color(const nlohmann::json& node, std::string_view field);
// A non-empty list of colour texts.
std::vector<glm::vec4> ColorList(const nlohmann::json& node, std::string_view field);
glm::vec2 Vec2(const nlohmann::json& node, std::string_view field);
// Keys as [{"time": t, "value": v}, ...], sorted by time.
Curve CurveOf(const nlohmann::json& node, std::string_view field);

// The value of an optional field, or the fallback when it is absent.
template <class T>
T Optional(const nlohmann::json& node, std::string_view field, T fallback) {
  auto it = node.find(field);
  return it == node.end() ? fallback : it->template get<T>();
}

// A content file's JSON object, within the shared bounds (engine::ParseBoundedJson: the readers walk
// it recursively). The reason reads after the file's name: "is not a JSON object[: why]".
engine::Result<nlohmann::json> ParseObject(std::string_view text);

// Loads a materials file (material name → "color", "emission", "floats") into the engine's material
// library. Fails, naming the file (and for a bad value the material and its field), when the file is
// missing, is not a JSON object or holds a number no colour can take.
engine::Result<> LoadMaterials(const std::string& resourceName);

// Loads a record from a bundled resource with its FromJson; logs the error and answers an empty record
// when the resource is missing or invalid.
template <class Record>
std::unique_ptr<Record> LoadRecord(const char* resourceName, std::string_view what) {
  const auto text = engine::Application::LoadResource(resourceName);
  auto record = text ? Record::FromJson(*text)
                     : engine::Fail("resource \"" + std::string(resourceName) + "\" is missing");
  if (!record) {
    engine::Debug::LogError(std::string(what) + " couldn't be loaded: " + record.Reason());
    return std::make_unique<Record>();
  }
  return std::move(*record);
}

}  // namespace game::state::config_json
