#include "engine/Physics.h"

#include <algorithm>
#include <vector>

#include "engine/Runtime.h"
#include "engine/Time.h"

namespace engine {

namespace {

struct Body {
  Rigidbody* rb;
  GameObject* go;
  float radius;
  float bounciness, friction;
};

// Everything enabled, in the order it was enabled.
std::vector<Rigidbody*>& RegisteredBodies() {
  static std::vector<Rigidbody*> b;
  return b;
}
std::vector<Collider*>& RegisteredColliders() {
  static std::vector<Collider*> c;
  return c;
}

// Reused between steps so a settled scene does not allocate.
std::vector<Body>& Bodies() {
  static std::vector<Body> b;
  return b;
}
std::vector<std::size_t>& MovingBodies() {
  static std::vector<std::size_t> m;
  return m;
}
std::vector<Collider*>& Statics() {
  static std::vector<Collider*> s;
  return s;
}

float BodyRadius(const GameObject& go, float& bounce, float& friction) {
  const glm::vec3 s = go.LocalScale();
  const float scale = std::max({std::abs(s.x), std::abs(s.y), std::abs(s.z)});
  if (auto* sphere = go.GetComponent<SphereCollider>()) {
    bounce = sphere->bounciness;
    friction = sphere->friction;
    return sphere->radius * scale;
  }
  if (auto* box = go.GetComponent<BoxCollider>()) {
    bounce = box->bounciness;
    friction = box->friction;
    // Flat things (coins) rest on their thin side; use the half height so piles look stacked.
    return std::max(0.01f, std::min({box->size.x, box->size.y, box->size.z}) * 0.5f * scale);
  }
  bounce = 0.2f;
  friction = 0.6f;
  return 0.1f * scale;
}

// The body and static lists follow the registry; rebuilt only after something was enabled or
// disabled, since finding a body's shape takes component lookups.
bool& CollectionStale() {
  static bool stale = true;
  return stale;
}

void Collect() {
  if (!CollectionStale()) return;
  CollectionStale() = false;
  auto& bodies = Bodies();
  auto& statics = Statics();
  bodies.clear();
  statics.clear();
  for (Rigidbody* rb : RegisteredBodies()) {
    Body b{rb, &rb->GetGameObject(), 0, 0, 0};
    b.radius = BodyRadius(*b.go, b.bounciness, b.friction);
    bodies.push_back(b);
  }
  for (Collider* col : RegisteredColliders())
    if (!col->GetGameObject().GetComponent<Rigidbody>()) statics.push_back(col);
}

// Pushes a sphere out of a static collider; returns the contact normal (zero when apart).
glm::vec3 ResolveStatic(glm::vec3& p, float r, const Collider& c) {
  const GameObject& go = c.GetGameObject();
  const glm::vec3 centre = go.TransformPoint(c.center);
  if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
    const glm::vec3 half = box->size * glm::abs(go.LocalScale()) * 0.5f;
    const glm::vec3 closest = glm::clamp(p, centre - half, centre + half);
    glm::vec3 d = p - closest;
    const float dist = glm::length(d);
    if (dist >= r) return glm::vec3(0.0f);
    if (dist < 1e-6f) {
      // Centre inside the box: leave through the top, where things are meant to rest.
      p.y = centre.y + half.y + r;
      return {0, 1, 0};
    }
    const glm::vec3 n = d / dist;
    p = closest + n * r;
    return n;
  }
  if (auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
    const float rr = sphere->radius + r;
    glm::vec3 d = p - centre;
    const float dist = glm::length(d);
    if (dist >= rr || dist < 1e-6f) return glm::vec3(0.0f);
    const glm::vec3 n = d / dist;
    p = centre + n * rr;
    return n;
  }
  return glm::vec3(0.0f);
}

void Bounce(Rigidbody& rb, const glm::vec3& n, float bounciness, float friction, float dt) {
  const float vn = glm::dot(rb.velocity, n);
  if (vn < 0) {
    glm::vec3 tangent = rb.velocity - vn * n;
    rb.velocity = tangent * std::max(0.0f, 1.0f - friction * dt * 10.0f) - n * vn * bounciness;
    if (std::abs(vn) < 0.5f) rb.velocity -= n * glm::dot(rb.velocity, n);  // resting contact
    rb.angularVelocity *= std::max(0.0f, 1.0f - friction * dt * 5.0f);
  }
}

}  // namespace

void Rigidbody::AddForce(const glm::vec3& force, ForceMode mode) {
  WakeUp();
  switch (mode) {
    case ForceMode::Force:
      pendingForce_ += force;
      break;
    case ForceMode::Impulse:
      velocity += force / std::max(mass, 1e-4f);
      break;
    case ForceMode::VelocityChange:
      velocity += force;
      break;
  }
}

void Physics::Add(Rigidbody* body) {
  RegisteredBodies().push_back(body);
  CollectionStale() = true;
}
void Physics::Remove(Rigidbody* body) {
  std::erase(RegisteredBodies(), body);
  CollectionStale() = true;
}
void Physics::Add(Collider* collider) {
  RegisteredColliders().push_back(collider);
  CollectionStale() = true;
}
void Physics::Remove(Collider* collider) {
  std::erase(RegisteredColliders(), collider);
  CollectionStale() = true;
}

void Collider::OnEnable() {
  Physics::Add(this);
}
void Collider::OnDisable() {
  Physics::Remove(this);
}
void Rigidbody::OnEnable() {
  Physics::Add(this);
}
void Rigidbody::OnDisable() {
  Physics::Remove(this);
}

void Physics::Reset() {
  accumulator_ = 0;
  RegisteredBodies().clear();
  RegisteredColliders().clear();
  CollectionStale() = true;
  Bodies().clear();
  Statics().clear();
}

void Physics::Simulate(float scaledDelta) {
  accumulator_ += scaledDelta;
  int steps = 0;
  bool collected = false;
  while (accumulator_ >= fixedDeltaTime && steps < maxSubsteps) {
    if (!collected) {
      Collect();
      collected = true;
    }
    Step(fixedDeltaTime);
    accumulator_ -= fixedDeltaTime;
    ++steps;
  }
  // Falling behind (a long frame): drop the backlog rather than spiral.
  if (steps == maxSubsteps) accumulator_ = 0;
}

float Physics::SurfaceHeightBelow(const glm::vec3& point) {
  float height = groundHeight;
  for (Collider* c : RegisteredColliders()) {
    auto* box = dynamic_cast<BoxCollider*>(c);
    if (!box || box->GetGameObject().GetComponent<Rigidbody>()) continue;
    const GameObject& go = box->GetGameObject();
    const glm::vec3 centre = go.TransformPoint(box->center);
    const glm::vec3 half = box->size * glm::abs(go.LocalScale()) * 0.5f;
    if (std::abs(point.x - centre.x) <= half.x && std::abs(point.z - centre.z) <= half.z &&
        centre.y + half.y <= point.y)
      height = std::max(height, centre.y + half.y);
  }
  return height;
}

void Physics::Step(float dt) {
  auto& bodies = Bodies();
  for (auto& b : bodies) {
    Rigidbody& rb = *b.rb;
    if (rb.sleeping_ || rb.isKinematic) continue;
    if (rb.useGravity) rb.velocity += gravity * dt;
    rb.velocity += rb.pendingForce_ / std::max(rb.mass, 1e-4f) * dt;
    rb.pendingForce_ = glm::vec3(0.0f);
    rb.velocity *= std::max(0.0f, 1.0f - rb.drag * dt);
    rb.angularVelocity *= std::max(0.0f, 1.0f - rb.angularDrag * dt);
    glm::vec3 p = b.go->Position() + rb.velocity * dt;
    // Ground plane.
    if (p.y - b.radius < groundHeight) {
      p.y = groundHeight + b.radius;
      Bounce(rb, {0, 1, 0}, b.bounciness, b.friction, dt);
    }
    for (Collider* c : Statics()) {
      const glm::vec3 n = ResolveStatic(p, b.radius, *c);
      if (n != glm::vec3(0.0f)) Bounce(rb, n, std::max(b.bounciness, c->bounciness), b.friction, dt);
    }
    b.go->SetPosition(p);
    const glm::vec3 w = rb.angularVelocity * dt;
    if (glm::length(w) > 1e-4f) b.go->SetRotation(glm::quat(glm::radians(w)) * b.go->Rotation());
  }
  // Bodies push each other apart (a pile of coins). A pair of resting bodies (asleep or kinematic)
  // has nothing to resolve, so a resting body only meets the moving ones after it: a settled pile
  // costs a pass over its moving coins, not one over every pair. The pairs come in the same order as
  // a walk over all of them would give.
  auto& moving = MovingBodies();
  moving.clear();
  for (std::size_t i = 0; i < bodies.size(); ++i)
    if (!bodies[i].rb->sleeping_ && !bodies[i].rb->isKinematic) moving.push_back(i);
  std::size_t nextMoving = 0;  // first entry of `moving` after i
  for (std::size_t i = 0; i < bodies.size() && !moving.empty(); ++i) {
    while (nextMoving < moving.size() && moving[nextMoving] <= i)
      ++nextMoving;
    const bool iMoves = !bodies[i].rb->sleeping_ && !bodies[i].rb->isKinematic;
    const std::size_t count = iMoves ? bodies.size() - i - 1 : moving.size() - nextMoving;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t j = iMoves ? i + 1 + k : moving[nextMoving + k];
      Body& a = bodies[i];
      Body& b = bodies[j];
      glm::vec3 d = b.go->Position() - a.go->Position();
      const float rr = a.radius + b.radius;
      const float dist2 = glm::dot(d, d);
      if (dist2 >= rr * rr) continue;
      const float dist = std::sqrt(dist2);
      const glm::vec3 n = dist > 1e-6f ? d / dist : glm::vec3(0, 1, 0);
      const float push = (rr - dist) * 0.5f;
      if (!a.rb->sleeping_ && !a.rb->isKinematic) a.go->SetPosition(a.go->Position() - n * push);
      if (!b.rb->sleeping_ && !b.rb->isKinematic) b.go->SetPosition(b.go->Position() + n * push);
      const float rel = glm::dot(b.rb->velocity - a.rb->velocity, n);
      if (rel < 0) {
        const glm::vec3 impulse = n * rel * 0.5f;
        a.rb->velocity += impulse;
        b.rb->velocity -= impulse;
      }
    }
  }
  // Sleep: a body that barely moves for half a second stops being simulated until woken.
  for (auto& b : bodies) {
    Rigidbody& rb = *b.rb;
    if (rb.sleeping_ || rb.isKinematic) continue;
    if (glm::length(rb.velocity) < 0.05f) {
      rb.still_ += dt;
      if (rb.still_ > 0.5f) {
        rb.sleeping_ = true;
        rb.velocity = glm::vec3(0.0f);
        rb.angularVelocity = glm::vec3(0.0f);
      }
    } else {
      rb.still_ = 0;
    }
  }
}

bool WheelCollider::IsGrounded() const {
  const glm::vec3 c = GetGameObject().TransformPoint(center);
  return c.y - radius <= Physics::SurfaceHeightBelow(c) + suspensionDistance + 1e-3f;
}

void WheelCollider::GetWorldPose(glm::vec3& position, glm::quat& rotation) const {
  const GameObject& go = GetGameObject();
  position = go.TransformPoint(center);
  rotation = go.Rotation() * glm::angleAxis(glm::radians(spin_), glm::vec3(1, 0, 0));
}

void WheelCollider::Update() {
  // Roll with the ground covered along the wheel's heading; a braked wheel locks.
  const GameObject& go = GetGameObject();
  const glm::vec3 p = go.TransformPoint(center);
  if (hasLast_ && brakeTorque <= 0 && radius > 0) {
    const float along = glm::dot(p - last_, go.Forward());
    spin_ = std::fmod(spin_ + glm::degrees(along / radius), 360.0f);
  }
  last_ = p;
  hasLast_ = true;
}

}  // namespace engine
