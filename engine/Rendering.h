#pragma once
// Scene data that the front end draws: mesh renderers with named materials, cameras, lights and
// particle systems. Logic sets these; render/ reads them. Main thread only.
#include <filesystem>
#include <functional>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/GameObject.h"

namespace engine {

// Shared by every renderer that uses it, so changing a colour recolours all of them.
struct SceneMaterial {
  std::string name;
  glm::vec4 color{1.0f};
  glm::vec4 emission{0.0f};
  std::map<std::string, float, std::less<>> floats;  // e.g. "_Intensity"

  float GetFloat(std::string_view key, float fallback = 0) const {
    auto it = floats.find(key);
    return it == floats.end() ? fallback : it->second;
  }
  void SetFloat(std::string key, float value) { floats[std::move(key)] = value; }
};

// Unit shapes filling -0.5..0.5 on each local axis before `size`: Cylinder's axis is local y,
// Wheel's (an axle) local x; Quad lies in the local xy plane facing -z and shows from both sides.
enum class MeshShape { Box, Cylinder, Sphere, Wheel, Quad };

class MeshRenderer : public Component {
 public:
  MeshShape shape = MeshShape::Box;
  glm::vec3 size{1.0f};    // in local units, before the object's scale
  glm::vec3 offset{0.0f};  // local centre of the shape
  std::vector<std::shared_ptr<SceneMaterial>> materials;

  SceneMaterial* GetMaterial(std::size_t i = 0) const {
    return i < materials.size() ? materials[i].get() : nullptr;
  }
};

class Camera : public Component {
 public:
  Camera() : Component(kCameraRole) {}
  float fieldOfView = 60.0f;  // vertical, degrees
  // On a screen narrower than this width / height (0: none), the vertical field of view widens so the
  // view stays as wide as on a screen of this shape: what was framed for it stays in the picture.
  float fitAspect = 0.0f;
  float nearClip = 0.3f;
  float farClip = 1000.0f;
  glm::vec4 backgroundColor{0.45f, 0.7f, 0.9f, 1.0f};

  // The camera the front end draws through: the first enabled one tagged "MainCamera", else any.
  static Camera* Main();

  glm::mat4 ViewMatrix() const;
  glm::mat4 ProjectionMatrix(float aspect) const;
  // The vertical field of view, in degrees, on a screen of this width / height (see fitAspect).
  float FieldOfViewFor(float aspect) const;
  // Screen pixels (origin bottom left) and depth in world units, for a screen of Input::ScreenSize().
  glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
  // The inverse: the world point `screen.z` units in front of the camera (along its forward axis)
  // under the screen pixel (`screen.x`, `screen.y`).
  glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
};

class Light : public Component {
 public:
  glm::vec3 direction{-0.4f, -1.0f, 0.3f};
  glm::vec4 color{1.0f};
  float intensity = 1.0f;
};

// A simple particle emitter: bursts and a constant rate, particles with velocity, gravity and life.
// Display-only: it draws from DisplayRandom, and the frame loop skips it while Display::Visible() is
// false (it then keeps no particles).
class ParticleSystem : public Component {
 public:
  struct Particle {
    glm::vec3 position, velocity;
    glm::vec4 color;
    float age, lifetime, size;
  };

  bool loop = false;
  bool playOnAwake = false;
  bool emissionEnabled = true;
  float duration = 1.0f;
  float rateOverTime = 10.0f;
  float rateOverDistance = 0.0f;  // particles per unit the emitter moves while this is above 0
  int burstCount = 0;
  float startLifetime = 1.0f;
  float startSpeed = 3.0f;
  float startSize = 0.2f;
  float gravity = 9.81f;
  float spreadDegrees = 30.0f;
  glm::vec4 startColor{1.0f};
  std::vector<glm::vec4> palette;  // when set, each particle takes a random colour from it
  int maxParticles = 256;
  // Drawn after the interface instead of with the scene (celebrations in front of a popup).
  bool overInterface = false;

  void Play();
  void Stop();
  void Clear() { particles_.clear(); }
  bool IsPlaying() const { return playing_; }
  const std::vector<Particle>& Particles() const { return particles_; }

 protected:
  void Awake() override;
  // Distance is counted from where the emitter is when it comes back, not from where it was hidden.
  void OnEnable() override { hasLastPosition_ = false; }
  void Update() override;
  bool DisplayOnly() const override { return true; }

 private:
  void Emit(int count);
  bool playing_ = false;
  float elapsed_ = 0, emitCarry_ = 0;
  glm::vec3 lastPosition_{0.0f};
  bool hasLastPosition_ = false;
  std::vector<Particle> particles_;
};

// Off-screen captures of a camera's view into a PNG file. The front end installs the writer (the
// engine draws nothing itself); without one every capture fails.
class ScreenCapture {
 public:
  using Writer =
      std::function<bool(const Camera* camera, glm::ivec2 size, const std::filesystem::path& file)>;
  static void SetWriter(Writer writer) { writer_ = std::move(writer); }
  static bool Available() { return static_cast<bool>(writer_); }
  // False when there is no writer or it could not write the file.
  static bool Write(const Camera* camera, glm::ivec2 size, const std::filesystem::path& file) {
    return writer_ && writer_(camera, size, file);
  }

 private:
  static inline Writer writer_;
};

class AudioListener {
 public:
  static float Volume() { return volume_; }
  static void SetVolume(float v) { volume_ = v < 0 ? 0 : v > 1 ? 1 : v; }

 private:
  static inline float volume_ = 1.0f;
};

}  // namespace engine
