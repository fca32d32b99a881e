/*
 * Keeps one shared PumpsConfig for the process: Instance loads it on first use, SetInstance swaps
 * it, and FromJson builds a separate one from text without touching the shared one.
 */
#include "game/state/Pumps.h"

#include "engine/BoundedInput.h"
#include "game/state/ConfigJson.h"

namespace game::state {
namespace {

std::unique_ptr<PumpsConfig>& Cached() {
  static std::unique_ptr<PumpsConfig> instance;
  return instance;
}

}  // namespace

PumpsConfig& PumpsConfig::Instance() {
  auto& cached = Cached();
  if (!cached) cached = config_json::LoadRecord<PumpsConfig>(ResourceName, "Pumps");
  return *cached;
}

// The old record is destroyed here, so references taken from Instance earlier dangle. Passing null
// makes the next Instance call load the resource again.
void PumpsConfig::SetInstance(std::unique_ptr<PumpsConfig> config) {
  Cached() = std::move(config);
}

engine::Result<std::unique_ptr<PumpsConfig>> PumpsConfig::FromJson(std::string_view text) {
  auto parsed = engine::ParseBoundedJson(text);
  if (!parsed) return engine::Fail("not valid JSON: " + parsed.Reason());
  const nlohmann::json& json = *parsed;
  auto config = std::make_unique<PumpsConfig>();
  try {
    config->rarities = config_json::ColorList(json, "rarities");
    config->popCurve = config_json::CurveOf(json, "popCurve");
    if (config->popCurve.Empty()) throw std::runtime_error("\"popCurve\" has no keys");
  } catch (const std::exception& e) {
    return engine::Fail(e.what());
  }
  return config;
}

}  // namespace game::state
