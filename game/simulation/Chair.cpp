#include "game/simulation/Chair.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "engine/Display.h"
#include "engine/Random.h"
#include "engine/Time.h"

namespace game::simulation {

void Chair::Awake() {
  SetEmission(0);
}

float Chair::Emission() {
  if (!_emission) _emission = smoke ? smoke->rateOverTime : 0.0f;
  return *_emission;
}

void Chair::SetEmission(float rate) {
  if (smoke) smoke->rateOverTime = rate;
  _emission = rate;
}

void Chair::Update() {
  const float now = engine::Time::time();
  const float dt = engine::Time::DeltaTime();
  engine::GameObject& go = GetGameObject();

  // Rock about the chair's own side-to-side axis, keeping its heading. The heading is read from the
  // forward direction, which a pitch alone never turns, so any authored heading survives.
  const glm::vec3 forward = go.Forward();
  const float heading = std::atan2(forward.x, forward.z);
  const float pitch = glm::radians(10.0f + 10.0f * std::sin(now));
  go.SetRotation(glm::angleAxis(heading, glm::vec3(0, 1, 0)) * glm::angleAxis(pitch, glm::vec3(1, 0, 0)));

  const float t = now - _tick;
  if (_fire && t > FireSeconds) {
    _fire = false;
    _fireAlpha = 0.2f;
  }
  if (t > CycleSeconds) {
    _tick = now;
    _fire = true;
  }
  if (_fire && engine::Time::FrameCount() % 5 == 0) _fireAlpha = engine::DisplayRandom::Range(0.4f, 0.8f);
  if (pipeFire) pipeFire->color.a += (_fireAlpha - pipeFire->color.a) * std::clamp(dt * 10.0f, 0.0f, 1.0f);
  SetEmission(t > 2 && t < 3 && !_fire ? SmokeRate : 0.0f);
}

}  // namespace game::simulation
