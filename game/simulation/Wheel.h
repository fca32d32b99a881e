#pragma once
// A physics-driven wheel: the visible wheel follows its simulated wheel collider and raises dust while
// it is on the ground and braking (or all the time when asked to). The physics always works with a
// 0.315 radius; the collider's centre is moved so the visible wheel keeps its authored size.
// Main thread only.
#include <glm/glm.hpp>

#include "engine/GameObject.h"
#include "engine/Physics.h"
#include "engine/Rendering.h"

namespace game::simulation {

class Wheel : public engine::Component {
 public:
  static constexpr float PhysicsRadius = 0.315f;

  struct EmissionData {
    float rateOverTime = 10;
    float rateOverDistance = 10;
  };

  // Editor data.
  engine::WheelCollider* collider = nullptr;
  EmissionData particleEmission;

  float MotorTorque() const { return collider ? collider->motorTorque : 0.0f; }
  void SetMotorTorque(float torque) {
    if (collider) collider->motorTorque = torque;
  }
  float BrakeTorque() const { return collider ? collider->brakeTorque : 0.0f; }
  void SetBrakeTorque(float torque) {
    if (collider) collider->brakeTorque = torque;
  }
  bool Grounded() const { return collider && collider->IsGrounded(); }
  engine::ParticleSystem* Particles() const { return _particles; }
  void SetParticle(const glm::vec4& color, bool continuous);

 protected:
  void Awake() override;
  void Update() override;

 private:
  engine::GameObject* _colliderTransform = nullptr;
  engine::ParticleSystem* _particles = nullptr;
  float _radiusDelta = 0;
  bool _particleContinuous = false;
};

}  // namespace game::simulation
