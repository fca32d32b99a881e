#pragma once
// The game camera and its effects: viewpoints that follow the station's growth, the square screenshot,
// the level-up confetti loop and the pool of reward particles that fly from the world to a widget.
// One of each per scene, reached through Instance(). Main thread only.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Rendering.h"
#include "engine/Routine.h"
#include "engine/Ui.h"
#include "game/simulation/Links.h"
#include "game/state/Data.h"
#include "game/ui/toolkit/Action.h"
#include "game/ui/toolkit/BaseObject.h"
#include "game/ui/toolkit/Panel.h"

namespace game::ui {

// Glides between viewpoints, one per `interval` pump levels (a custom one until the first pump
// upgrade), and follows a vehicle for a while when asked.
class Camera : public BaseObject {
 public:
  static constexpr float FollowHeight = 2.0f, FollowDistance = 5.0f;
  static constexpr float FollowSpeed = 10.0f, GlideSpeed = 3.0f;
  static constexpr float UnscaledAfterFollow = 2.0f;  // seconds of real time after following stops

  // --- designer data
  std::vector<engine::Weak<engine::GameObject>> customObjects;
  engine::Weak<engine::GameObject> views;
  engine::Weak<engine::GameObject> customView;
  int interval = 10;

  static Camera* Instance();
  // What the station's spawners hold (simulation::SetLinks).
  static simulation::ICameraControl& Link();

  engine::Camera* Unit() const { return _camera.Get(); }
  // The viewpoint for the current pumps, or null without any.
  engine::GameObject* View() const;
  // Index of the viewpoint for `pumps`, within [0, count) (0 for no viewpoints or an interval below 1).
  static int ViewIndex(int pumps, int interval, int count);
  bool Following() const { return _target.Get() != nullptr; }

  void StartFollowing(engine::GameObject& target);
  void StopFollowing();

 protected:
  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  void OnPumps(int);
  void Jump(const engine::GameObject& view);
  glm::vec3 FollowPos() const;
  float DeltaTime() const;

  // What the last glide started from, and whether it left the camera where it was.
  struct Glide {
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 viewPosition;
    glm::quat viewRotation;
    float k;
  };
  static_assert(sizeof(Glide) == 15 * sizeof(float), "compared bit for bit: no padding");
  Glide _glide{};
  bool _settled = false;
  std::vector<engine::Weak<engine::GameObject>> _views;
  engine::Weak<engine::GameObject> _target;
  engine::Weak<engine::Camera> _camera;
  state::Property<int>* _pumps = nullptr;
  double _tick = -1e9;
  static inline engine::Weak<Camera> _instance;
};

// Writes the game camera's view as a square PNG, "screenshot.png" in the data folder.
class Screenshot : public engine::Component {
 public:
  static constexpr const char* Path = "screenshot.png";
  static constexpr int MaxWaitFrames = 120;  // for the old file to go and the new one to settle

  // --- designer data
  int width = 1080, height = 1080;

  static Screenshot* Instance();
  static std::filesystem::path File();
  // Starts a capture; a capture in progress is replaced, and its callback runs when the new one ends.
  // `callback` runs once, when the file is written and its size stable, or when the capture failed.
  static void Take(Action callback = {});
  static bool Busy();

 private:
  engine::Routine Capture();
  std::vector<Action> _callbacks;
  engine::RoutineHandle _capture;
  static inline engine::Weak<Screenshot> _instance;
};

// One wrapped particle system that can fly towards a point.
class Particle {
 public:
  Particle() = default;
  Particle(const std::string& templateName, engine::GameObject& parent);
  explicit Particle(engine::ParticleSystem& system);

  bool Active() const;
  void Play(const glm::vec3& offset, float delay = 0, Action onComplete = {});
  void Update(const glm::vec3& targetPosition);
  void Stop();
  engine::ParticleSystem* System() const { return _system.Get(); }

 private:
  engine::Weak<engine::GameObject> _transform;
  engine::Weak<engine::ParticleSystem> _system;
  glm::vec3 _defaultPosition{0.0f};
  Action _onComplete;
  float _time = 0;
};

// Bursts one system after another at random points of a box, for ever (the level-up confetti).
class ParticlesLoop : public engine::Component {
 public:
  // --- designer data
  std::vector<engine::Weak<engine::ParticleSystem>> units;
  glm::vec3 extents{1.0f};

  void Play(float delay = 0);
  void Stop();
  bool Playing() const { return static_cast<bool>(_loop); }

 protected:
  void Awake() override;

 private:
  engine::Routine Loop(float delay);
  std::vector<Particle> _units;
  engine::RoutineHandle _loop;
};

// Reward particles that fly from a world position to a widget (a vehicle type served the first time
// sends one to the vehicles button). Covering panels stop them: their completions run at once.
class ParticlesPool : public BaseObject {
 public:
  static constexpr float Depth = 15.0f, StartDelay = 0.25f;

  // --- designer data
  std::vector<engine::Weak<Panel>> coveringPanels;
  std::string particleTemplate = "UI/RewardParticle";
  engine::Weak<engine::RectTransform> target;
  int size = 4;

  static ParticlesPool* Instance();
  // What vehicles hold (simulation::SetLinks).
  static simulation::IParticlesPool& Link();

  bool Unavailable() const;
  void Show(const glm::vec3& position, Action onComplete = {});
  int Playing() const;

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnCovering(bool active);
  glm::vec3 TargetPosition() const;
  std::vector<Particle> _units;
  static inline engine::Weak<ParticlesPool> _instance;
};

}  // namespace game::ui
