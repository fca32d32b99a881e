/*
 * Parses the bundled animation resource into maps keyed by name and answers lookups from them. The
 * first access loads the maps into one shared cache, which later calls reuse until Reload replaces
 * its content. Damage stays local: an entry that throws while being read is skipped with a
 * warning, and a lookup without a match logs a warning and returns a neutral value.
 */
#include "game/ui/toolkit/UiStyles.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Numbers.h"
#include "game/state/ConfigJson.h"

namespace game::ui {

namespace {

struct Styles {
  // The transparent comparator lets find take a string_view without building a std::string for the
  // lookup.
  std::map<std::string, state::Curve, std::less<>> curves;
  std::map<std::string, PopStyle, std::less<>> pops;
  std::map<std::string, float, std::less<>> panels;
  std::map<std::string, WorldFace, std::less<>> worldFaces;
};

std::optional<Styles>& Cache() {
  static std::optional<Styles> styles;
  return styles;
}

void Warn(const std::string& what) {
  engine::Debug::LogWarning(std::string(UiStyles::kResource) + ": " + what);
}

// Reads one section entry by entry, so one bad entry costs only itself.
template <class F>
void ForEachEntry(const nlohmann::json& root, const char* section, F&& read) {
  auto it = root.find(section);
  if (it == root.end()) return;
  if (!it->is_object()) {
    Warn(std::string("\"") + section + "\" is not an object");
    return;
  }
  for (auto& [name, value] : it->items()) {
    try {
      read(name, value);
    } catch (const std::exception& e) {
      Warn(std::string(section) + "." + name + " ignored: " + e.what());
    }
  }
}

Styles Load() {
  Styles styles;
  const auto text = engine::Application::LoadResource(UiStyles::kResource);
  if (!text) {
    engine::Debug::LogError(std::string(UiStyles::kResource) +
                            " is missing; interface animations stay at rest");
    return styles;
  }
  const auto parsed = state::config_json::ParseObject(*text);
  if (!parsed) {
    engine::Debug::LogError(std::string(UiStyles::kResource) + " " + parsed.Reason() +
                            "; interface animations stay at rest");
    return styles;
  }
  const nlohmann::json& root = *parsed;
  // Curves are read before pops because a pop names its curve and looks it up in the map filled
  // here.
  ForEachEntry(root, "curves", [&](const std::string& name, const nlohmann::json& value) {
    styles.curves[name] = value.get<state::Curve>();
  });
  ForEachEntry(root, "pops", [&](const std::string& name, const nlohmann::json& value) {
    PopStyle pop;
    const auto curveName = value.at("popCurve").get<std::string>();
    auto curve = styles.curves.find(curveName);
    // The throw is caught in ForEachEntry, so a pop with an unknown curve is dropped and the next
    // one is still read.
    if (curve == styles.curves.end()) throw std::runtime_error("unknown curve \"" + curveName + "\"");
    pop.popCurve = curve->second;
    pop.popAmplitude = engine::RequireNumber<float>(value.at("popAmplitude"), "popAmplitude");
    pop.popDuration = engine::RequireNumber<float>(value.at("popDuration"), "popDuration", 0.0f);
    pop.popInterval = engine::ReadNumber(value, "popInterval", 0.0f, 0.0f);
    styles.pops[name] = std::move(pop);
  });
  ForEachEntry(root, "worldFaces", [&](const std::string& name, const nlohmann::json& value) {
    WorldFace face;
    face.glyph = value.value("glyph", std::string());
    // A colour that does not parse leaves the face with WorldFace's default blue.
    if (auto color = state::config_json::ParseColor(value.value("color", std::string()))) face.color = *color;
    styles.worldFaces[name] = std::move(face);
  });
  ForEachEntry(root, "panels", [&](const std::string& name, const nlohmann::json& value) {
    styles.panels[name] = engine::RequireNumber<float>(value.at("duration"), "duration", 0.0f);
  });
  return styles;
}

const Styles& Get() {
  auto& cache = Cache();
  // A failed load is cached as well, as empty maps, so the resource is not read again on every
  // lookup.
  if (!cache) cache = Load();
  return *cache;
}

// The result may be a reference to the fallback itself, so callers that pass the reference on keep
// their fallback in a static.
template <class Map, class T>
const T& Find(const Map& map, std::string_view name, const char* kind, const T& fallback) {
  auto it = map.find(name);
  if (it != map.end()) return it->second;
  Warn(std::string("no ") + kind + " named \"" + std::string(name) + "\"");
  return fallback;
}

}  // namespace

const state::Curve& UiStyles::GetCurve(std::string_view name) {
  static const state::Curve flat;
  return Find(Get().curves, name, "curve", flat);
}

const PopStyle& UiStyles::GetPop(std::string_view name) {
  static const PopStyle still;
  return Find(Get().pops, name, "pop", still);
}

float UiStyles::PanelDuration(std::string_view name) {
  static const float fallback = kDefaultPanelDuration;
  return Find(Get().panels, name, "panel", fallback);
}

const WorldFace& UiStyles::GetWorldFace(std::string_view icon) {
  static const WorldFace plain;
  return Find(Get().worldFaces, icon, "world face", plain);
}

void UiStyles::AddWorldFace(const std::string& icon, WorldFace face) {
  // Fills the cache first; without this, Cache() could still be empty when it is dereferenced
  // below.
  Get();
  // emplace leaves an existing key alone, so a face from the resource, or one added earlier, wins
  // over the new one.
  Cache()->worldFaces.emplace(icon, std::move(face));
}

void UiStyles::Reload() {
  Cache() = Load();
}

}  // namespace game::ui
