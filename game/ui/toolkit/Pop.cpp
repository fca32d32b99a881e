/*
 * Drives the object's scale from one optional start time: setting it schedules a pop, clearing it
 * returns the scale to 1 on the next update.
 */
#include "game/ui/toolkit/Pop.h"

#include "engine/Time.h"
#include "game/ui/toolkit/Pulse.h"

namespace game::ui {

void Pop::ApplyStyle(const PopStyle& style) {
  popCurve = style.popCurve;
  popAmplitude = style.popAmplitude;
  popDuration = style.popDuration;
  popInterval = style.popInterval;
}

void Pop::PlayAnimation(float delay) {
  if (IsPlaying()) return;
  _tick = engine::Time::UnscaledTimeAsDouble() + delay;
  _delay = delay;
}

void Pop::Update() {
  auto& object = GetGameObject();
  if (!_tick) {
    object.SetLocalScale(glm::vec3(1.0f));
    return;
  }
  const float t = detail::PulseFraction(engine::Time::UnscaledTimeAsDouble(), *_tick, popDuration);
  object.SetLocalScale(glm::vec3(1.0f + popCurve.Evaluate(t) * popAmplitude));
  if (t >= 1) {
    // Advances from the scheduled start, not from now, so late frames add no drift: a start at 10
    // with interval 2 gives 12.
    if (popInterval > 0) {
      *_tick += popInterval;
    } else {
      _tick.reset();
    }
  }
}

void Pop::OnApplicationPause(bool paused) {
  if (paused) StopAnimation();
}

}  // namespace game::ui
