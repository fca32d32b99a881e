/*
 * Turns camera settings into view and projection maths and runs a small CPU particle simulation.
 * Screen conversions in both directions use the same widened field of view and the size from
 * Input::ScreenSize(), so a point projected to pixels and depth can be mapped back. Particles
 * enter through Emit, from a burst in Play or from the rates in Update, which also ages and
 * removes them.
 */
#include "engine/Rendering.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/Display.h"
#include "engine/Input.h"
#include "engine/Random.h"
#include "engine/Runtime.h"
#include "engine/Time.h"

namespace engine {

// The first enabled camera is only a fallback, so the scan goes on past it in search of a tagged
// one. Null when no camera is enabled.
Camera* Camera::Main() {
  Camera* any = nullptr;
  for (Component* c : Runtime::Get().AllComponents()) {
    // Inactive objects first, without a cast: parked and idle vehicles are most of the components.
    if (!c->IsActiveAndEnabled()) continue;
    auto* cam = dynamic_cast<Camera*>(c);
    if (!cam) continue;
    if (cam->GetGameObject().Tag() == "MainCamera") return cam;
    if (!any) any = cam;
  }
  return any;
}

glm::mat4 Camera::ViewMatrix() const {
  const GameObject& go = GetGameObject();
  const glm::vec3 eye = go.Position();
  // Left-handed, +z forward, +y up, as the scene data is authored.
  return glm::lookAtLH(eye, eye + go.Forward(), go.Up());
}

float Camera::FieldOfViewFor(float aspect) const {
  if (fitAspect <= 0 || aspect <= 0 || aspect >= fitAspect) return fieldOfView;
  // Scales the half-angle's tangent, since visible width is proportional to tangent times aspect.
  // With 60 degrees and an aspect half of fitAspect, 0.577 becomes 1.155, giving about 98 degrees.
  const float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f) * fitAspect / aspect;
  return glm::degrees(2.0f * std::atan(tanHalf));
}

glm::mat4 Camera::ProjectionMatrix(float aspect) const {
  return glm::perspectiveLH_NO(glm::radians(FieldOfViewFor(aspect)), aspect, nearClip, farClip);
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
  const glm::vec2 screen = Input::ScreenSize();
  const glm::vec4 view = ViewMatrix() * glm::vec4(world, 1.0f);
  const glm::vec4 clip = ProjectionMatrix(screen.x / screen.y) * view;
  // Here w equals the depth along the forward axis, so zero means the point lies in the camera's
  // own plane and the divide is impossible. Points behind give a negative z, which callers can
  // test.
  if (clip.w == 0) return {0, 0, 0};
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  return {(ndc.x * 0.5f + 0.5f) * screen.x, (ndc.y * 0.5f + 0.5f) * screen.y, view.z};
}

glm::vec3 Camera::ScreenToWorldPoint(const glm::vec3& screen) const {
  const glm::vec2 size = Input::ScreenSize();
  if (size.x <= 0 || size.y <= 0) return GetGameObject().Position();
  const glm::vec2 ndc = glm::vec2(screen) / size * 2.0f - 1.0f;
  const float tanHalf = std::tan(glm::radians(FieldOfViewFor(size.x / size.y)) * 0.5f);
  const float depth = screen.z;
  const GameObject& go = GetGameObject();
  // The view space of ViewMatrix: +x right, +y up, +z forward.
  return go.Position() + go.Right() * (ndc.x * tanHalf * (size.x / size.y) * depth) +
         go.Up() * (ndc.y * tanHalf * depth) + go.Forward() * depth;
}

void ParticleSystem::Awake() {
  particles_.reserve(static_cast<std::size_t>(maxParticles));
  if (playOnAwake) Play();
}

void ParticleSystem::Play() {
  playing_ = true;
  elapsed_ = 0;
  emitCarry_ = 0;
  // Particles still alive from an earlier run stay, and count towards maxParticles.
  if (burstCount > 0 && Display::Visible()) Emit(burstCount);
}

void ParticleSystem::Stop() {
  playing_ = false;
}

void ParticleSystem::Emit(int count) {
  const glm::vec3 origin = GetGameObject().Position();
  const glm::vec3 up = GetGameObject().Up();
  for (int i = 0; i < count && static_cast<int>(particles_.size()) < maxParticles; ++i) {
    const float spread = glm::radians(spreadDegrees);
    const glm::vec3 jitter(DisplayRandom::Range(-spread, spread), 0.0f,
                           DisplayRandom::Range(-spread, spread));
    Particle p;
    p.position = origin;
    p.velocity = glm::normalize(up + jitter) * startSpeed * DisplayRandom::Range(0.7f, 1.0f);
    // The integer range excludes its upper end, so the index stays inside the palette.
    p.color =
        palette.empty()
            ? startColor
            : palette[static_cast<std::size_t>(DisplayRandom::Range(0, static_cast<int>(palette.size())))];
    p.age = 0;
    p.lifetime = startLifetime * DisplayRandom::Range(0.8f, 1.0f);
    p.size = startSize;
    particles_.push_back(p);
  }
}

void ParticleSystem::Update() {
  const float dt = Time::DeltaTime();
  // Nobody will see these particles: keep none, and count distance afresh once someone looks.
  const bool visible = Display::Visible();
  if (!visible) {
    particles_.clear();
  } else if (!particles_.empty()) {
    for (auto& p : particles_) {
      p.age += dt;
      p.velocity.y -= gravity * dt;
      p.position += p.velocity * dt;
    }
    // Runs before this frame's emission, so new particles are first aged on the next update.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
  }
  // Stopping ends emission only; live particles have already been moved above and fade out by age.
  if (!playing_) return;
  elapsed_ += dt;
  if (visible && emissionEnabled && (rateOverTime > 0 || rateOverDistance > 0)) {
    float moved = 0;
    // The emitter's position is read only while it emits by distance, counted from then on.
    if (rateOverDistance > 0) {
      const glm::vec3 here = GetGameObject().Position();
      moved = hasLastPosition_ ? glm::length(here - lastPosition_) : 0.0f;
      lastPosition_ = here;
      hasLastPosition_ = true;
    } else {
      hasLastPosition_ = false;
    }
    // The fraction carries over between frames: at 10 per second and 0.016 s frames, 0.16 accrues
    // each time, so the seventh frame reaches 1.12, emits one and keeps 0.12.
    emitCarry_ += rateOverTime * dt + rateOverDistance * moved;
    const int n = static_cast<int>(emitCarry_);
    emitCarry_ -= static_cast<float>(n);
    Emit(n);
  } else {
    hasLastPosition_ = false;
  }
  if (!loop && elapsed_ >= duration) playing_ = false;
}

}  // namespace engine
