/*
 * Answers taps outside the UI with a short ring animation drawn from a fixed pool. Awake collects
 * the child objects as rings and hides them; Update starts the next ring on a tap, then advances
 * the running ones and hides those whose time is up. A negative start time marks an idle ring, and
 * unscaled time keeps the animation independent of the game's speed.
 */
#include "game/ui/TapFeedback.h"

#include <algorithm>

#include "engine/Input.h"
#include "engine/Time.h"

namespace game::ui {

namespace {

void SetAlpha(engine::GameObject& object, float alpha) {
  if (auto* graphic = object.GetComponent<engine::Graphic>()) graphic->color.a = alpha;
}

float AlphaOf(const engine::GameObject& object) {
  const auto* graphic = object.GetComponent<engine::Graphic>();
  return graphic ? graphic->color.a : 1.0f;
}

}  // namespace

void TapFeedback::Awake() {
  _rings.clear();
  for (engine::GameObject* child : GetGameObject().Children()) {
    Ring ring;
    ring.rect = child->GetComponent<engine::RectTransform>();
    // Read before any fading: Update overwrites the graphic's alpha, so each later fade has to
    // start from this stored value.
    ring.alpha = AlphaOf(*child);
    if (child->ChildCount() > 0) {
      engine::GameObject* mark = child->GetChild(0);
      ring.mark = mark->GetComponent<engine::RectTransform>();
      ring.markAlpha = AlphaOf(*mark);
    }
    child->SetActive(false);
    if (ring.rect) _rings.push_back(ring);
  }
}

void TapFeedback::Play(Ring& ring, glm::vec2 canvasPosition, float now) {
  ring.start = now;
  ring.rect->anchoredPosition = canvasPosition;
  ring.rect->GetGameObject().SetActive(true);
}

void TapFeedback::Update() {
  const float now = engine::Time::UnscaledTime();
  if (engine::Input::GetMouseButtonDown() && !engine::Input::IsPointerOverUi() && !_rings.empty()) {
    const auto* canvas = GetGameObject().GetComponentInParent<engine::Canvas>();
    const glm::vec2 at =
        canvas ? canvas->ScreenToCanvas(engine::Input::MousePosition()) : engine::Input::MousePosition();
    // Placed before the loop below, so the new ring gets its starting scale and alpha in this same
    // frame. With every ring busy, the one started longest ago is restarted.
    Play(_rings[_next], at, now);
    _next = (_next + 1) % _rings.size();
    ++_taps;
  }
  for (Ring& ring : _rings) {
    if (ring.start < 0) continue;
    engine::RectTransform* rect = ring.rect.Get();
    if (!rect) continue;
    const float t = std::clamp((now - ring.start) / Lifetime, 0.0f, 1.0f);
    if (t >= 1) {
      ring.start = -1;
      rect->GetGameObject().SetActive(false);
      continue;
    }
    // The ring spreads quickly and slows, fading as it goes.
    const float eased = 1 - (1 - t) * (1 - t);
    // Halfway through, t = 0.5 gives eased 0.75 and a scale of 0.35 + 0.95 * 0.75 = 1.0625.
    const float scale = StartScale + (EndScale - StartScale) * eased;
    rect->GetGameObject().SetLocalScale(glm::vec3(scale, scale, 1));
    SetAlpha(rect->GetGameObject(), ring.alpha * (1 - t));
    if (engine::RectTransform* mark = ring.mark.Get()) {
      // Against the ring's growth, so the mark keeps its size while it rises.
      mark->GetGameObject().SetLocalScale(glm::vec3(1 / scale, 1 / scale, 1));
      // Divided by the scale because the mark sits inside the scaled ring; at t = 0.5 it has risen
      // 70 * 0.75 = 52.5 canvas units.
      mark->anchoredPosition = {0, Rise * eased / scale};
      SetAlpha(mark->GetGameObject(), ring.markAlpha * (1 - t * t));
    }
  }
}

}  // namespace game::ui
