#pragma once
// A small rigid-body stand-in: enough for coins that fall, bounce and settle into piles, and for wheel
// colliders under kinematic vehicles. Bodies are spheres (a box collider on a body counts as its
// bounding sphere); static colliders are world-aligned boxes and spheres, plus an infinite ground
// plane. The simulation steps at a fixed scaled rate in the frame between Start and Update, so it
// speeds up with the time scale like everything else on game time. Main thread only.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/GameObject.h"

namespace engine {

enum class ForceMode { Force, Impulse, VelocityChange };

class Collider : public Component {
 public:
  glm::vec3 center{0.0f};
  float bounciness = 0.2f;
  float friction = 0.6f;

 protected:
  // Enabled colliders and bodies register with the simulation, so a step never scans the scene.
  void OnEnable() override;
  void OnDisable() override;
};

class SphereCollider : public Collider {
 public:
  float radius = 0.5f;
};

class BoxCollider : public Collider {
 public:
  glm::vec3 size{1.0f};
};

class Rigidbody : public Component {
 public:
  glm::vec3 velocity{0.0f};
  glm::vec3 angularVelocity{0.0f};  // degrees per second about each world axis
  float mass = 1.0f;
  float drag = 0.0f;
  float angularDrag = 0.05f;
  bool useGravity = true;
  bool isKinematic = false;

  void AddForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
  bool IsSleeping() const { return sleeping_; }
  void WakeUp() {
    sleeping_ = false;
    still_ = 0;
  }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class Physics;
  glm::vec3 pendingForce_{0.0f};
  bool sleeping_ = false;
  float still_ = 0;  // seconds spent nearly motionless
};

// A wheel under a (usually kinematic) vehicle. It spins with the ground distance it covers and is
// grounded when its lowest point is within its suspension distance of the ground or a static box.
class WheelCollider : public Component {
 public:
  float radius = 0.35f;
  glm::vec3 center{0.0f};
  float suspensionDistance = 0.1f;
  float motorTorque = 0.0f;
  float brakeTorque = 0.0f;

  bool IsGrounded() const;
  // Simulated wheel pose in the world: the centre and the rotation including its spin.
  void GetWorldPose(glm::vec3& position, glm::quat& rotation) const;
  float SpinDegrees() const { return spin_; }

 protected:
  void Update() override;

 private:
  float spin_ = 0;
  glm::vec3 last_{0.0f};
  bool hasLast_ = false;
};

class Physics {
 public:
  static inline glm::vec3 gravity{0.0f, -9.81f, 0.0f};
  static inline float groundHeight = 0.0f;
  static inline float fixedDeltaTime = 0.02f;
  static inline int maxSubsteps = 8;

  // Called by the frame loop once per frame with the scaled frame time.
  static void Simulate(float scaledDelta);
  static void Reset();
  // Height of the highest static surface under a point (the ground when nothing is there).
  static float SurfaceHeightBelow(const glm::vec3& point);

  static void Add(Rigidbody* body);
  static void Remove(Rigidbody* body);
  static void Add(Collider* collider);
  static void Remove(Collider* collider);

 private:
  static void Step(float dt);
  static inline float accumulator_ = 0;
};

}  // namespace engine
