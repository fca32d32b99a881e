/*
 * Runs the reward coins inside the canvas as a fixed pool. Show marks idle coins as animating and
 * gives each a start time. Update samples the clock once and steps each marked coin through
 * waiting, shrinking and flying. A coin clears its own mark on arrival, which frees it for the
 * next Show.
 */
#include "game/simulation/coins/RewardAnimation.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Display.h"
#include "engine/Prefab.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "game/ui/toolkit/CanvasSpace.h"

namespace game::simulation {

// [SECTION] One coin

RewardAnimation::Item::Item(engine::GameObject* coin) : _sceneObject(coin) {
  if (coin) _uiRect = coin->GetComponent<engine::RectTransform>();
}

void RewardAnimation::Item::Show(const engine::RectTransform& source, float delay) {
  // Corners 0 and 2 of the source: its lower left and upper right, in canvas units.
  const engine::Rect corners = source.WorldRect();
  // Keeps the coins off the edges: on a source 200 units wide they start between 20 and 180 units
  // from its left.
  const glm::vec2 fraction(engine::DisplayRandom::Range(0.1f, 0.9f),
                           engine::DisplayRandom::Range(0.1f, 0.9f));
  if (auto* rect = _uiRect.Get()) ui::SetCanvasPosition(*rect, corners.min + corners.size * fraction);
  if (auto* coin = _sceneObject.Get()) coin->SetLocalScale(glm::vec3(2.0f));
  _animating = true;
  _showTime = engine::Time::UnscaledTimeAsDouble() + delay;
}

void RewardAnimation::Item::Update(const engine::RectTransform* target, double now, float dt) {
  auto* coin = _sceneObject.Get();
  auto* rect = _uiRect.Get();
  if (!coin || !rect) {
    _animating = false;
    return;
  }
  if (!coin->ActiveSelf() && now >= _showTime) {
    coin->SetActive(true);
    coin->SetAsLastSibling();  // drawn above the coins that started earlier
  }
  // Subtracted in double and only then narrowed, so frame steps stay fine however long the game
  // has run. The result is negative while the coin waits.
  const float since = static_cast<float>(now - _showTime);
  const float scale = coin->LocalScale().x;
  if (since < 0.2f) {
    const float fraction = std::clamp(since / 0.2f, 0.0f, 1.0f);
    // Each step starts from the current scale with a growing fraction: at 0.05 s frames 2 becomes
    // 1.75, 1.38 and 1.09. During the wait the fraction is clamped to 0, which holds the scale at
    // 2.
    coin->SetLocalScale(glm::vec3(scale + (1 - scale) * fraction));
    return;
  }
  if (!target) return;
  const glm::vec2 goal = ui::CanvasPosition(*target);
  glm::vec2 position = ui::CanvasPosition(*rect);
  position += (goal - position) * std::clamp(7 * dt, 0.0f, 1.0f);
  ui::SetCanvasPosition(*rect, position);
  const float d = glm::distance(position, goal);
  // Shrinking starts within 1 unit of the goal, and the flight ends within 0.1 whatever scale is
  // left; Show sets the scale afresh.
  if (d < 1) coin->SetLocalScale(glm::vec3(scale + (0 - scale) * std::clamp(3.5f * dt, 0.0f, 1.0f)));
  if (d < 0.1f) {
    coin->SetActive(false);
    _animating = false;
  }
}

// [SECTION] The pool

void RewardAnimation::Awake() {
  _pool.reserve(static_cast<std::size_t>(std::max(size, 0)));
  for (int i = 0; i < size; ++i) {
    engine::GameObject* coin = engine::Prefabs::InstantiateTemplate(model, &GetGameObject());
    if (!coin) {
      engine::Debug::LogError("Reward animation '" + GetGameObject().Name() + "' has no coin model '" +
                              model + "'; no coins fly");
      break;
    }
    coin->SetActive(false);
    coin->SetLocalScale(glm::vec3(1.0f));
    if (auto* rect = coin->GetComponent<engine::RectTransform>()) rect->anchoredPosition = {0, 0};
    _pool.emplace_back(coin);
  }
}

int RewardAnimation::AnimatingCount() const {
  int count = 0;
  for (const auto& item : _pool)
    count += item.Animating() ? 1 : 0;
  return count;
}

int RewardAnimation::Show(const engine::RectTransform* source, int count) {
  if (!source) return 0;
  int started = 0;
  for (std::size_t i = 0; i < _pool.size() && started < count; ++i) {
    if (_pool[i].Animating()) continue;
    // The delay follows the pool position, not the start order: if only coins 4 and 9 are idle,
    // they start after 0.04 and 0.09 s.
    _pool[i].Show(*source, static_cast<float>(i) * 0.01f);
    ++started;
  }
  return started;
}

void RewardAnimation::Update() {
  const double now = engine::Time::UnscaledTimeAsDouble();
  const float dt = engine::Time::UnscaledDeltaTime();
  const engine::RectTransform* goal = target.Get();
  for (auto& item : _pool)
    if (item.Animating()) item.Update(goal, now, dt);
}

}  // namespace game::simulation
