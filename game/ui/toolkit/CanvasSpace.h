#pragma once
// Positions of widgets in canvas units (the space of RectTransform::WorldRect), for code that moves a
// widget towards another one that lives elsewhere in the tree: flying reward coins, texts lifted out
// of a wobbling button. The position of a widget is its pivot. Main thread only.
#include <glm/glm.hpp>

#include "engine/Ui.h"

namespace game::ui {

inline glm::vec2 CanvasPosition(const engine::RectTransform& rect) {
  const auto m = rect.WorldMapping();
  return m.origin + m.scale * (m.rect.min + rect.pivot * m.rect.size);
}

// Moves the widget (through its anchored position) so that its pivot lies at `position`.
inline void SetCanvasPosition(engine::RectTransform& rect, glm::vec2 position) {
  engine::RectTransform* parent = rect.ParentRect();
  engine::RectTransform::Mapping p;
  if (parent) p = parent->WorldMapping();
  const glm::vec2 scale(p.scale.x != 0 ? p.scale.x : 1.0f, p.scale.y != 0 ? p.scale.y : 1.0f);
  const glm::vec2 local = (position - p.origin) / scale;
  const glm::vec2 anchorMin = p.rect.min + rect.anchorMin * p.rect.size;
  const glm::vec2 anchorMax = p.rect.min + rect.anchorMax * p.rect.size;
  rect.anchoredPosition = local - (anchorMin + (anchorMax - anchorMin) * rect.pivot);
}

}  // namespace game::ui
