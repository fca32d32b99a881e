#include "game/ui/toolkit/Shake.h"

#include "engine/Display.h"
#include "engine/Time.h"
#include "game/ui/toolkit/Pulse.h"

namespace game::ui {

void Shake::InitializeAnimation(float amplitude, float duration, float interval) {
  _amplitude = amplitude;
  _duration = duration;
  _interval = interval;
}

void Shake::PlayAnimation(float delay) {
  if (IsPlaying()) return;
  _tick = engine::Time::UnscaledTimeAsDouble() + delay;
  _delay = delay;
}

void Shake::Update() {
  auto& object = GetGameObject();
  if (!_tick) {
    object.SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    return;
  }
  const float t = detail::PulseFraction(engine::Time::UnscaledTimeAsDouble(), *_tick, _duration);
  // The turn only changes the look (widget rectangles and hit tests leave rotation out): frames
  // nobody sees skip it, and the next drawn frame turns the widget to where the pulse is.
  if (engine::Display::Visible()) {
    glm::vec3 euler = object.LocalEulerAngles();
    euler.z = shakeCurve.Evaluate(t) * _amplitude;
    object.SetLocalEulerAngles(euler);
  }
  if (t >= 1) *_tick += _interval;
}

void Shake::OnApplicationPause(bool paused) {
  if (paused) StopAnimation();
}

}  // namespace game::ui
