#pragma once
#include <glm/glm.hpp>
#include <string>
// Designer values of the interface's motion, read from the bundled resource "UI/Animations.json":
// named curves, pop styles (curve, amplitude, duration, interval), panel fade durations and world faces.
//
//   pop->ApplyStyle(UiStyles::GetPop("badge"));
//   shake->shakeCurve = UiStyles::GetCurve("wobble");
//   panel->duration = UiStyles::PanelDuration("popup");
//
// The file is read on first use. A missing or damaged file, or an unknown name, is logged and
// answers a neutral value (a flat curve, no pop, the default fade), so a screen still works, just
// without its motion. References stay valid until Reload. Main thread only.
#include <string_view>

#include "game/state/Curve.h"

namespace game::ui {

struct PopStyle {
  state::Curve popCurve;
  float popAmplitude = 0;
  float popDuration = 0;
  float popInterval = 0;
};

// How a world's picture is drawn: a disc of its colour with its emblem.
struct WorldFace {
  glm::vec4 color{0.55f, 0.75f, 0.95f, 1.0f};
  std::string glyph;
};

class UiStyles {
 public:
  static constexpr const char* kResource = "UI/Animations.json";
  static constexpr float kDefaultPanelDuration = 0.15f;

  static const state::Curve& GetCurve(std::string_view name);
  static const PopStyle& GetPop(std::string_view name);
  static float PanelDuration(std::string_view name);
  // By the world's icon name ("worldFaces" section); unknown icons get a plain blue disc.
  static const WorldFace& GetWorldFace(std::string_view icon);
  // A face the resource does not have (a world that arrived in a bundle); one it has stays.
  static void AddWorldFace(const std::string& icon, WorldFace face);

  // Reads the resource again (after the resources folder changed); added faces are forgotten.
  static void Reload();
};

}  // namespace game::ui
