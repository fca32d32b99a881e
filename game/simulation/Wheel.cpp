/*
 * Copies the simulated wheel's pose onto this object each frame and switches its dust on or off.
 * Awake swaps the collider's radius for the fixed one and keeps the difference, which Update adds
 * back to the pose.
 */
#include "game/simulation/Wheel.h"

namespace game::simulation {

void Wheel::Awake() {
  _particles = GetGameObject().GetComponentInChildren<engine::ParticleSystem>(true);
  if (_particles) {
    _particles->rateOverTime = 0;
    _particles->rateOverDistance = 0;
  }
  if (!collider) return;
  _colliderTransform = &collider->GetGameObject();
  // The physics always rolls a 0.315 wheel; lowering its centre keeps the ground contact where the
  // authored wheel touches it.
  _radiusDelta = collider->radius - PhysicsRadius;
  // The difference has to be taken before this overwrite: an authored 0.4 gives 0.085, so the
  // centre drops by 0.085.
  collider->radius = PhysicsRadius;
  collider->center = glm::vec3(0.0f, -_radiusDelta, 0.0f);
}

void Wheel::Update() {
  if (collider && _colliderTransform) {
    glm::vec3 position;
    glm::quat rotation;
    collider->GetWorldPose(position, rotation);
    engine::GameObject& go = GetGameObject();
    go.SetPosition(position + _colliderTransform->Up() * _radiusDelta);
    go.SetRotation(rotation);
  }
  if (!_particles) return;
  // Without a collider Grounded is false, so no dust rises even in continuous mode.
  const bool dust = Grounded() && (_particleContinuous || BrakeTorque() > 0);
  _particles->rateOverTime = dust ? particleEmission.rateOverTime : 0.0f;
  _particles->rateOverDistance = dust ? particleEmission.rateOverDistance : 0.0f;
}

void Wheel::SetParticle(const glm::vec4& color, bool continuous) {
  if (_particles) _particles->startColor = color;
  _particleContinuous = continuous;
}

}  // namespace game::simulation
