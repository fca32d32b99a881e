/*
 * Drives the game camera and three effects tied to it. Each frame the camera either chases a
 * followed target or glides to a viewpoint picked from the pump count, and it snaps instead when
 * the scene starts or a custom viewpoint ends. Screenshots run as a coroutine that waits for the
 * file to settle before it answers its callers. Particles are wrapped systems that a loop bursts
 * at random offsets and a pool flies towards a widget, handing each completion action back when
 * the flight ends or cannot start. The two link classes look up the scene's instance on each call,
 * so a holder can keep them across scenes.
 */
#include "game/ui/CameraViews.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/gtc/quaternion.hpp>
#include <system_error>
#include <utility>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Prefab.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "game/state/Manager.h"

namespace game::ui {

namespace {

float Clamp01(float k) {
  return std::clamp(k, 0.0f, 1.0f);
}

// Blends the two rotations linearly and normalizes the result. q and -q are the same rotation, so
// a negative dot product flips one end to make the turn take the shorter way. A blend too short to
// normalize returns the target instead of dividing by almost zero.
glm::quat NLerp(const glm::quat& from, glm::quat to, float k) {
  if (glm::dot(from, to) < 0) to = -to;
  const glm::quat q = from * (1 - k) + to * k;
  const float length = glm::length(q);
  return length > 1e-6f ? q / length : to;
}

// Compares bytes, so V must have no padding. Unlike ==, it tells 0 from -0 and finds a NaN equal
// to itself.
template <class V>
bool SameBits(const V& a, const V& b) {
  return std::memcmp(&a, &b, sizeof(V)) == 0;
}

glm::quat LookRotation(const glm::vec3& forward) {
  // Normalizing a zero vector would give NaN, so a camera sitting on its target gets the identity
  // rotation.
  if (glm::length(forward) < 1e-6f) return glm::quat(1, 0, 0, 0);
  return glm::quatLookAtLH(glm::normalize(forward), glm::vec3(0, 1, 0));
}

class CameraLink final : public simulation::ICameraControl {
 public:
  void StartFollowing(engine::GameObject& target) override {
    if (Camera* camera = Camera::Instance()) camera->StartFollowing(target);
  }
  void StopFollowing() override {
    if (Camera* camera = Camera::Instance()) camera->StopFollowing();
  }
};

class ParticlesLink final : public simulation::IParticlesPool {
 public:
  void Show(const glm::vec3& position, std::function<void()> onComplete) override {
    if (ParticlesPool* pool = ParticlesPool::Instance()) {
      pool->Show(position, std::move(onComplete));
    } else if (onComplete) {
      onComplete();
    }
  }
};

}  // namespace

// [SECTION] Camera

Camera* Camera::Instance() {
  return engine::FindInstance(_instance);
}

simulation::ICameraControl& Camera::Link() {
  static CameraLink link;
  return link;
}

int Camera::ViewIndex(int pumps, int interval, int count) {
  if (count <= 0 || interval < 1) return 0;
  // With interval 10 and 3 viewpoints, pumps 1 to 10 give 0, 11 to 20 give 1, and 45 gives 4,
  // clamped to 2.
  return std::clamp((pumps - 1) / interval, 0, count - 1);
}

// A live custom view wins over the pump count. The result is looked up again on each call, so it
// may change from one frame to the next.
engine::GameObject* Camera::View() const {
  if (auto* custom = customView.Get()) return custom;
  if (_views.empty()) return nullptr;
  const int index = ViewIndex(state::Manager::Pumps().Value(), interval, static_cast<int>(_views.size()));
  return _views[static_cast<std::size_t>(index)].Get();
}

void Camera::Awake() {
  _instance = this;
  _camera = GetComponent<engine::Camera>();
  _views.clear();
  if (auto* parent = views.Get())
    for (engine::GameObject* child : parent->Children())
      _views.emplace_back(child);
}

void Camera::Start() {
  if (engine::GameObject* view = View()) Jump(*view);
  _pumps = &state::Manager::Pumps();
  _pumps->OnValueChange.Add(this, &Camera::OnPumps);
}

void Camera::OnDestroy() {
  // Null when Start never ran, in which case there is no subscription to undo.
  if (_pumps) _pumps->OnValueChange.Remove(this, &Camera::OnPumps);
  _pumps = nullptr;
}

void Camera::OnPumps(int) {
  if (!customView) return;  // the glide follows View by itself
  // Cleared before View() is asked below, which would otherwise return the custom view again.
  customView = nullptr;
  if (auto* camera = _camera.Get()) camera->fieldOfView = 40.0f;
  for (auto& object : customObjects)
    if (auto* go = object.Get()) go->SetActive(false);
  if (engine::GameObject* view = View()) Jump(*view);
}

void Camera::Jump(const engine::GameObject& view) {
  GetGameObject().SetPosition(view.Position());
  GetGameObject().SetRotation(view.Rotation());
}

glm::vec3 Camera::FollowPos() const {
  const engine::GameObject* target = _target.Get();
  // The offset is in the target's own space, 2 up and 5 behind, so the camera swings round as the
  // target turns.
  return target ? target->TransformPoint(glm::vec3(0, FollowHeight, -FollowDistance))
                : GetGameObject().Position();
}

// Real time is used while following and for 2 seconds after it stops, so the chase and the start
// of the glide back don't depend on the time scale.
float Camera::DeltaTime() const {
  const bool recent = engine::Time::UnscaledTimeAsDouble() - _tick < UnscaledAfterFollow;
  return Following() || recent ? engine::Time::UnscaledDeltaTime() : engine::Time::DeltaTime();
}

void Camera::StartFollowing(engine::GameObject& target) {
  // The first target is kept: a second request is ignored until StopFollowing.
  if (Following()) return;
  _target = &target;
  GetGameObject().SetPosition(FollowPos());
}

void Camera::StopFollowing() {
  _target = nullptr;
  _tick = engine::Time::UnscaledTimeAsDouble();
}

void Camera::LateUpdate() {
  engine::GameObject& self = GetGameObject();
  // Every glide fraction is clamped: a long frame lands on the target instead of overshooting it.
  if (const engine::GameObject* target = _target.Get()) {
    const glm::vec3 p = self.Position();
    // At 60 frames a second this covers 10/60, about a sixth, of the remaining distance per frame.
    // The rotation is taken afterwards, from the new position.
    self.SetPosition(p + (FollowPos() - p) * Clamp01(FollowSpeed * DeltaTime()));
    self.SetRotation(LookRotation(target->Position() - self.Position()));
    return;
  }
  const engine::GameObject* view = View();
  if (!view) return;
  // The glide is a function of where the camera and the view are and of the fraction; once a frame
  // left the camera where it was, the same inputs leave it there again, so that frame is not redone.
  const Glide glide{self.Position(), self.Rotation(), view->Position(), view->Rotation(),
                    Clamp01(GlideSpeed * DeltaTime())};
  // The fraction is part of the comparison: a frame with k = 0 may count as settled far from the
  // view, and the next frame with another k moves the camera again.
  if (_settled && std::memcmp(&glide, &_glide, sizeof glide) == 0) return;
  self.SetPosition(glide.position + (glide.viewPosition - glide.position) * glide.k);
  self.SetRotation(NLerp(glide.rotation, glide.viewRotation, glide.k));
  _glide = glide;
  // Read back from the object rather than from the computed values, since the next frame starts
  // from what the object reports.
  _settled = SameBits(self.Position(), glide.position) && SameBits(self.Rotation(), glide.rotation);
}

// [SECTION] Screenshot

Screenshot* Screenshot::Instance() {
  return engine::FindInstance(_instance);
}

std::filesystem::path Screenshot::File() {
  return engine::Application::PersistentDataPath() / Path;
}

bool Screenshot::Busy() {
  Screenshot* shot = Instance();
  return shot && shot->_capture;
}

void Screenshot::Take(Action callback) {
  Screenshot* shot = Instance();
  if (!shot || !shot->GetGameObject().ActiveInHierarchy()) {
    engine::Debug::LogWarning("Screenshot: this scene has nothing to take it with");
    if (callback) callback();
    return;
  }
  // A capture in progress is replaced; its caller is still answered, when this one ends.
  if (callback) shot->_callbacks.push_back(std::move(callback));
  // The stopped routine's callbacks stay in the list, so the new routine answers them along with
  // its own.
  if (shot->_capture) shot->StopRoutine(shot->_capture);
  shot->_capture = shot->StartRoutine(shot->Capture());
}

engine::Routine Screenshot::Capture() {
  const std::filesystem::path file = File();
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    // The old file has to go first, or its stable size could pass for the new capture below.
    std::filesystem::remove(file, ec);
    for (int i = 0; i < MaxWaitFrames && std::filesystem::exists(file, ec); ++i)
      co_await engine::NextFrame();
  } else {
    co_await engine::NextFrame();
  }
  co_await engine::EndOfFrame();
  auto* camera = GetComponent<engine::Camera>();
  if (!camera) camera = engine::Camera::Main();
  bool written = engine::ScreenCapture::Write(camera, {width, height}, file);
  // The file counts once it exists, is not empty, and two checks in a row see the same size; all
  // of it bounded, so a capture that never lands still answers its callers.
  std::uintmax_t last = 0;
  bool settled = false;
  for (int i = 0; written && i < MaxWaitFrames && !settled; ++i) {
    co_await engine::NextFrame();
    const std::uintmax_t size = std::filesystem::exists(file, ec) ? std::filesystem::file_size(file, ec) : 0;
    // Sizes 0, 4000, 9000, 9000 settle at the fourth check. Requiring a size above 0 keeps two
    // checks of a missing file from counting as a match.
    settled = size > 0 && size == last;
    last = size;
  }
  if (!settled) engine::Debug::LogWarning("Screenshot: " + file.string() + " was not written");
  _capture = {};
  // The handle and the list are emptied before any callback runs, so a callback may call Take
  // again without disturbing this loop.
  std::vector<Action> callbacks = std::exchange(_callbacks, {});
  for (Action& callback : callbacks)
    if (callback) callback();
}

// [SECTION] Particles

Particle::Particle(const std::string& templateName, engine::GameObject& parent) {
  engine::GameObject* copy = engine::Prefabs::InstantiateTemplate(templateName, &parent);
  if (!copy) return;
  copy->SetLocalPosition(glm::vec3(0.0f));
  copy->SetLocalRotation(glm::quat(1, 0, 0, 0));
  copy->SetLocalScale(glm::vec3(1.0f));
  _transform = copy;
  _system = copy->GetComponentInChildren<engine::ParticleSystem>(true);
  _defaultPosition = copy->Position();
}

Particle::Particle(engine::ParticleSystem& system) {
  _transform = &system.GetGameObject();
  _system = &system;
  _defaultPosition = system.GetGameObject().LocalPosition();
}

bool Particle::Active() const {
  auto* system = _system.Get();
  return system && system->IsPlaying();
}

void Particle::Play(const glm::vec3& offset, float delay, Action onComplete) {
  auto* system = _system.Get();
  auto* go = _transform.Get();
  // Nothing to show, so the caller is answered at once.
  if (!system || !go) {
    if (onComplete) onComplete();
    return;
  }
  go->SetLocalPosition(_defaultPosition + offset);
  system->Play();
  _onComplete = std::move(onComplete);
  // A negative clock is the delay. With 0.25 and frames of 0.1 s, Update sees -0.25, -0.15, -0.05,
  // then 0.05, and moves the particle from that fourth call on.
  _time = -delay;
}

void Particle::Update(const glm::vec3& targetPosition) {
  if (!Active()) return;
  engine::GameObject* go = _transform.Get();
  // Arrival is measured to the target itself, not to the swaying aim point, and Stop then runs the
  // completion.
  if (glm::distance(go->Position(), targetPosition) < 0.2f) {
    Stop();
    return;
  }
  const float dt = engine::Time::UnscaledDeltaTime();
  if (_time >= 0) {
    // The aim bobs up to 1 unit above and below the target, which bends the path.
    const glm::vec3 aim(targetPosition.x, targetPosition.y + std::sin(3 * engine::Time::UnscaledTime()),
                        targetPosition.z);
    const glm::vec3 p = go->Position();
    go->SetPosition(p + (aim - p) * Clamp01(dt));
  }
  _time += dt;
}

void Particle::Stop() {
  if (auto* system = _system.Get()) system->Stop();
  // The action is taken out before it is called, so a second Stop, even from inside the action,
  // can't run it twice.
  if (Action action = std::exchange(_onComplete, nullptr)) action();
}

void ParticlesLoop::Awake() {
  _units.clear();
  for (auto& weak : units)
    if (auto* system = weak.Get()) _units.emplace_back(*system);
}

void ParticlesLoop::Play(float delay) {
  // Restarting replaces the running loop, so two never burst the same systems together.
  if (_loop) StopRoutine(_loop);
  _loop = StartRoutine(Loop(delay));
}

void ParticlesLoop::Stop() {
  if (_loop) StopRoutine(_loop);
  _loop = {};
  for (Particle& unit : _units)
    if (auto* system = unit.System()) system->Stop();
}

engine::Routine ParticlesLoop::Loop(float delay) {
  co_await engine::SecondsRealtime(delay);
  glm::vec3 previous(0.0f);
  for (;;) {
    for (Particle& unit : _units) {
      glm::vec3 offset(0.0f);
      // Looks for a point at least 2 units from the previous burst. Ten tries bound the search,
      // since a small box may hold no such point; the last draw is then used.
      for (int draw = 0; draw < 10; ++draw) {
        offset = glm::vec3(engine::DisplayRandom::Range(-extents.x, extents.x),
                           engine::DisplayRandom::Range(-extents.y, extents.y),
                           engine::DisplayRandom::Range(-extents.z, extents.z));
        if (glm::distance(offset, previous) >= 2.0f) break;
      }
      unit.Play(offset);
      previous = offset;
      co_await engine::SecondsRealtime(0.5f);
    }
    // This wait also suspends the routine when there are no systems; without it the endless loop
    // would never yield.
    co_await engine::SecondsRealtime(1.5f);
  }
}

ParticlesPool* ParticlesPool::Instance() {
  return engine::FindInstance(_instance);
}

simulation::IParticlesPool& ParticlesPool::Link() {
  static ParticlesLink link;
  return link;
}

void ParticlesPool::Awake() {
  _instance = this;
  _units.clear();
  // A negative size cast to size_t would become a huge reservation, hence the floor of 0.
  _units.reserve(static_cast<std::size_t>(std::max(size, 0)));
  for (int i = 0; i < size; ++i)
    _units.emplace_back(particleTemplate, GetGameObject());
  Panel::OnCoveringStateChange.Add(this, &ParticlesPool::OnCovering);
}

void ParticlesPool::OnDestroy() {
  Panel::OnCoveringStateChange.Remove(this, &ParticlesPool::OnCovering);
  // Pending completions still run when the scene goes.
  for (Particle& unit : _units)
    unit.Stop();
}

bool ParticlesPool::Unavailable() const {
  return std::any_of(coveringPanels.begin(), coveringPanels.end(), [](const engine::Weak<Panel>& weak) {
    const Panel* panel = weak.Get();
    return panel && panel->GetGameObject().ActiveInHierarchy() && panel->Active();
  });
}

int ParticlesPool::Playing() const {
  return static_cast<int>(
      std::count_if(_units.begin(), _units.end(), [](const Particle& p) { return p.Active(); }));
}

void ParticlesPool::Show(const glm::vec3& position, Action onComplete) {
  engine::Camera* camera = engine::Camera::Main();
  auto free = std::find_if(_units.begin(), _units.end(), [](const Particle& p) { return !p.Active(); });
  if (Unavailable() || !camera || free == _units.end()) {
    if (onComplete) onComplete();
    return;
  }
  glm::vec3 screen = camera->WorldToScreenPoint(position);
  // Keeps the screen spot but moves the start to the depth that TargetPosition uses, so the flight
  // begins and ends at the same distance from the camera.
  screen.z = Depth;
  const glm::vec3 start = camera->ScreenToWorldPoint(screen);
  free->Play(start - GetGameObject().Position(), StartDelay, std::move(onComplete));
}

glm::vec3 ParticlesPool::TargetPosition() const {
  engine::Camera* camera = engine::Camera::Main();
  auto* rect = target.Get();
  if (!camera || !rect) return GetGameObject().Position();
  const glm::vec2 screen = engine::EventSystem::ScreenCenterOf(rect->GetGameObject());
  return camera->ScreenToWorldPoint(glm::vec3(screen, Depth));
}

void ParticlesPool::Update() {
  if (Playing() == 0) return;
  // Worked out afresh each frame, because the camera may move during the flight.
  const glm::vec3 to = TargetPosition();
  for (Particle& unit : _units)
    unit.Update(to);
}

void ParticlesPool::OnCovering(bool active) {
  // Only a panel starting to cover matters; stopping a particle runs its completion immediately.
  if (!active) return;
  for (Particle& unit : _units)
    if (unit.Active()) unit.Stop();
}

}  // namespace game::ui
