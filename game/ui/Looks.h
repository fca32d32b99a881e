#pragma once
// The default and greyed looks of buttons that can or cannot be used now (upgrade, world and shop
// buttons): every enabled graphic under the button is taken once, and a look change swaps their
// material, except on graphics that serve as masks, which keep the default. Main thread only.
#include <vector>

#include "engine/GameObject.h"
#include "engine/Ui.h"

namespace game::ui {

// A graphic under the button and whether it is a mask, noted once when the graphics are taken.
struct LookedGraphic {
  engine::Weak<engine::Graphic> graphic;
  bool mask = false;
};
using Graphics = std::vector<LookedGraphic>;

inline void CollectGraphics(engine::GameObject& root, Graphics& out) {
  std::vector<engine::Graphic*> graphics;
  root.GetComponentsInChildren(graphics, true);
  out.clear();
  for (auto* graphic : graphics)
    if (graphic->Enabled()) out.push_back({graphic, graphic->GetComponent<engine::Mask>() != nullptr});
}

// Runs on every refresh (each payment refreshes the upgrade buttons): no component search, and a
// material is written only when the look changes.
inline void ApplyLook(const Graphics& graphics, bool defaultLook, const engine::Material& disabled) {
  static const engine::Material defaultMat{};
  for (const auto& [weak, mask] : graphics) {
    engine::Graphic* graphic = weak.Get();
    if (!graphic) continue;
    const engine::Material& look = defaultLook || mask ? defaultMat : disabled;
    if (graphic->material.name != look.name) graphic->material = look;
  }
}

}  // namespace game::ui

#include <string>

#include "game/ui/toolkit/ObjectContainer.h"
#include "game/ui/toolkit/UiStyles.h"

namespace game::ui {

// Draws a world's picture: the icon's face colour, its emblem on the first text below the picture,
// and the picture's outline (`outline`: "circle", "round", …) kept after the icon name.
inline void ApplyWorldFace(ObjectContainer& picture, const std::string& icon, const char* outline) {
  const WorldFace& face = UiStyles::GetWorldFace(icon);
  if (auto* image = picture.image.Get()) {
    // Refilled in place: this runs on every payment, and the sprite's name keeps its storage.
    image->sprite.assign(icon).append(" ").append(outline);
    image->color = face.color;
  }
  if (auto* object = picture.sceneObject.Get())
    if (auto* glyph = object->GetComponentInChildren<engine::Text>(true)) glyph->SetText(face.glyph);
}

}  // namespace game::ui
