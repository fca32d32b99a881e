#include "game/simulation/Vehicle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <string>

#include "engine/Display.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "game/simulation/Links.h"
#include "game/simulation/Pump.h"
#include "game/simulation/VehicleSpawner.h"
#include "game/state/Layers.h"
#include "game/state/Manager.h"

namespace game::simulation {

namespace {
Traffic* g_traffic = nullptr;
// Counts into the run's traffic, when there is one.
template <class F>
void Count(F change) {
  if (g_traffic) change(*g_traffic);
}
}  // namespace

nlohmann::json Traffic::ToJson() const {
  return {{"vehicles_served", served},
          {"mean_refuel_seconds", refuels > 0 ? refuelSeconds / static_cast<double>(refuels) : 0.0},
          {"peak_vehicles", peakOnRoad}};
}

void Vehicle::UseRun(Traffic* traffic) {
  g_traffic = traffic;
}
namespace {

constexpr float kArrivalTopSpeed = 100.0f;    // km/h
constexpr float kDepartureTopSpeed = 125.0f;  // km/h, also while refuelling (it only matters leaving)
constexpr float kAcceleration = 0.15f;        // fraction of the gap to top speed per second
constexpr float kDeceleration = 1.0f;         // fraction of the speed lost per second while braking
constexpr float kStoppedSpeed = 0.01f;
constexpr float kQueueLookAhead = 20.0f;  // vehicles farther ahead than this do not hold one up
constexpr float kBrakeLightOn = 3.0f;
constexpr float kPitchDegrees = 1.0f;

float Clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// Normalised linear interpolation of rotations, along the shorter way round.
glm::quat NLerp(const glm::quat& from, glm::quat to, float t) {
  if (glm::dot(from, to) < 0) to = -to;
  return glm::normalize(from * (1.0f - t) + to * t);
}

bool ContainsUpper(const std::string& name, std::string_view fragment) {
  std::string upper(name);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find(fragment) != std::string::npos;
}

// The material's intensity, made when it has none; the map keeps the place for the material's life.
float& Intensity(engine::SceneMaterial& material) {
  auto it = material.floats.find(state::Properties::Intensity);
  if (it == material.floats.end())
    it = material.floats.emplace(std::string(state::Properties::Intensity), 0.0f).first;
  return it->second;
}

}  // namespace

// [SECTION] Wheels

Vehicle::Wheel::Wheel(engine::GameObject& sceneObject)
    : _sceneObject(&sceneObject),
      _particles(sceneObject.GetComponentInChildren<engine::ParticleSystem>(true)) {}

void Vehicle::Wheel::SetParticle(const glm::vec4& color, bool continuous) {
  if (_particles) _particles->startColor = color;
  _particleContinuous = continuous;
}

void Vehicle::Wheel::Update(float speed, bool brake, bool visible) {
  if (!visible) {
    if (_particles) _particles->rateOverDistance = 0.0f;
    return;
  }
  // A fixed turn per frame: it only has to look like rolling.
  const glm::quat spin = glm::angleAxis(glm::radians(speed * 1.5f), glm::vec3(1, 0, 0));
  _sceneObject->SetLocalRotation(glm::normalize(_sceneObject->LocalRotation() * spin));
  if (_particles) _particles->rateOverDistance = brake || _particleContinuous ? 10.0f : 0.0f;
}

// [SECTION] Creation

void Vehicle::Awake() {
  engine::GameObject& go = GetGameObject();
  std::vector<engine::MeshRenderer*> renderers;
  go.GetComponentsInChildren(renderers, true);
  _colorMat = FindMaterial(renderers, 0);
  _brakeMat = FindMaterial(renderers, 1);
  _brakeIntensity = nullptr;

  // The box around the vehicle's own origin and every shape of the model, in its own frame.
  const glm::mat4 toLocal = glm::inverse(go.LocalToWorldMatrix());
  glm::vec3 low(0.0f), high(0.0f);
  for (const engine::MeshRenderer* r : renderers) {
    const glm::mat4 m = toLocal * r->GetGameObject().LocalToWorldMatrix();
    for (int corner = 0; corner < 8; ++corner) {
      const glm::vec3 sign((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f,
                           (corner & 4) ? 0.5f : -0.5f);
      const glm::vec3 p(m * glm::vec4(r->offset + sign * r->size, 1.0f));
      low = glm::min(low, p);
      high = glm::max(high, p);
    }
  }
  const glm::vec3 size = high - low;
  _topLocalPos = {0.0f, size.y, 0.0f};
  _backLocalPos = {0.0f, 0.0f, -size.z / 2.0f};

  _home = go.Position();
  _homeRotation = go.Rotation();
  _position = _home;

  _wheels.clear();
  _wheels.reserve(wheelObjects.size());
  for (engine::GameObject* wheel : wheelObjects)
    if (wheel) _wheels.emplace_back(*wheel);

  // Idle until a spawner sends it.
  go.SetActive(false);
}

std::shared_ptr<engine::SceneMaterial> Vehicle::FindMaterial(
    const std::vector<engine::MeshRenderer*>& renderers, std::size_t i) {
  // A model made of several shapes uses the shared material in more than one slot; every one of them
  // takes this instance's copy, so the whole car repaints and both lamps light up together.
  std::shared_ptr<engine::SceneMaterial> shared, copy;
  for (engine::MeshRenderer* r : renderers) {
    for (auto& slot : r->materials) {
      if (!slot) continue;
      if (!copy && ContainsUpper(slot->name, _materialNames[i])) {
        shared = slot;
        copy = std::make_shared<engine::SceneMaterial>(*slot);
      }
      if (copy && slot == shared) slot = copy;
    }
  }
  return copy;
}

// [SECTION] Derived values

void Vehicle::SetCurrentState(State state) {
  if (state == _state) return;
  _state = state;
  _stateTick = engine::Time::time();
}

float Vehicle::StateDuration() const {
  return engine::Time::time() - _stateTick;
}

float Vehicle::RefuelFactor() const {
  const Pump* pump = _spawner ? _spawner->pump : nullptr;
  return 2.0f - 1.75f * (pump ? pump->Throughput() : 0.0f);
}

bool Vehicle::TargetPosPassed() const {
  return Ahead(TargetPos()) < 1.0f;
}

// From the vehicle to the target with the target's height replaced by its own; 0 once it lies behind.
float Vehicle::Distance(const glm::vec3& target) const {
  return Distance(target, Ahead(target));
}

float Vehicle::Distance(const glm::vec3& target, float targetAhead) const {
  if (targetAhead < 0) return 0.0f;
  return glm::distance(_position, glm::vec3(target.x, _position.y, target.z));
}

state::VehiclesConfig& Vehicle::Config() const {
  return config ? *config : state::VehiclesConfig::Instance();
}

void Vehicle::SetColor(const glm::vec4& color) {
  if (_colorMat) _colorMat->color = color;
}

void Vehicle::ChangeBrake(bool on) {
  _brake = on ? 1 : 0;
  if (!_brakeMat) return;
  if (!_brakeIntensity) _brakeIntensity = &Intensity(*_brakeMat);
  *_brakeIntensity = on ? kBrakeLightOn : 0.0f;
}

void Vehicle::WriteTransform() {
  GetGameObject().SetPosition(_position);
}

void Vehicle::Home() {
  engine::GameObject& go = GetGameObject();
  go.SetActive(false);
  go.SetPosition(_home);
  go.SetRotation(_homeRotation);
  _position = _home;
  _spawner = nullptr;
  _speed = 0;
  _refuelDuration = 0;
  _stateTick = 0;
  _state = State::Arrival;
  _straight = false;
  _drawn = false;
}

// [SECTION] The trip

void Vehicle::Initialize(VehicleSpawner& spawner) {
  engine::GameObject& go = GetGameObject();
  go.SetActive(true);
  const glm::vec3 p = spawner.GetGameObject().Position();
  _refuelPos = spawner.refuelPoint ? spawner.refuelPoint->Position() : p;
  _departurePos = spawner.departurePoint ? spawner.departurePoint->Position() : p;

  // Facing the refuelling point horizontally; the heading stays for the whole trip, so what the
  // trip needs of the transform is read from it once, here.
  go.SetPosition(p);
  const glm::vec2 heading(_refuelPos.x - p.x, _refuelPos.z - p.z);
  if (glm::length(heading) > 1e-6f)
    go.SetRotation(glm::angleAxis(std::atan2(heading.x, heading.y), glm::vec3(0, 1, 0)));
  _position = p;
  _direction = Towards(_refuelPos);
  _forward = go.Forward();
  const glm::mat4& toWorld = go.LocalToWorldMatrix();
  const glm::mat4& toLocal = go.WorldToLocalMatrix();
  _aheadAxis = {toLocal[0][2], toLocal[1][2], toLocal[2][2]};
  _backOffset = glm::mat3(toWorld) * _backLocalPos;
  _topOffset = glm::mat3(toWorld) * _topLocalPos;
  TakeLine(p);

  _spawner = &spawner;
  spawner.Enter(*this);
  _speed = 0;
  const state::WorldData& world = state::Manager::CurrentWorld();
  for (Wheel& wheel : _wheels)
    wheel.SetParticle(world.wheelParticleColor, world.wheelParticleContinuous);
  if (data) SetColor(data->Refueled() ? Config().GetRandomColor() : data->color);
  SetCurrentState(State::Arrival);
  Count([](Traffic& t) { t.peakOnRoad = std::max(t.peakOnRoad, ++t.onRoad); });
}

float Vehicle::LaneStep::RefuelFactor() const {
  if (refuelFactor < 0) refuelFactor = vehicle->RefuelFactor();
  return refuelFactor;
}

// False when the trip has ended and the vehicle parked. What a frame checks is here; what happens
// once a trip is not. `targetAhead` is Ahead(TargetPos()).
inline bool Vehicle::UpdateState(const LaneStep& step, float targetAhead) {
  switch (_state) {
    case State::Arrival:
      if (_speed < kStoppedSpeed && targetAhead < 1.0f) BeginRefuelling();
      break;
    case State::Refueling:
      if (step.now - _stateTick > _refuelDuration * step.RefuelFactor()) FinishRefuelling();
      break;
    case State::Departure:
      if (targetAhead < 1.0f) {
        Park();
        return false;
      }
      break;
  }
  return true;
}

glm::vec3 Vehicle::Towards(const glm::vec3& target) const {
  const glm::vec3 toTarget = target - _position;
  const float length = glm::length(toTarget);
  return length > 1e-6f ? toTarget / length : glm::vec3(0.0f);
}

void Vehicle::TakeLine(const glm::vec3& spawn) {
  _straight = false;
  const glm::vec3 toRefuel = _refuelPos - spawn, onwards = _departurePos - _refuelPos;
  const float length = glm::length(toRefuel);
  if (length <= 1e-6f || toRefuel.y != 0.0f || onwards.y != 0.0f) return;
  const glm::vec3 axis = toRefuel / length;
  const float beyond = glm::dot(axis, onwards);
  if (beyond <= 0.0f || glm::length(onwards - beyond * axis) > 1e-5f * beyond) return;
  // A world axis makes every product with it below exact, so the line gives the general rules' numbers.
  _straight = true;
  _along = glm::dot(axis, spawn);
  _line.axis = axis;
  _line.origin = spawn - _along * axis;
  _line.refuel = glm::dot(axis, _refuelPos);
  _line.departure = glm::dot(axis, _departurePos);
  _line.ahead = glm::dot(_aheadAxis, axis);
  _line.direction = glm::dot(axis, _direction);
}

inline void Vehicle::KeepBehind(const Vehicle& ahead, float& gap) const {
  const glm::vec3 back = ahead.BackPosition();
  const glm::vec3 toBack = back - _position;
  if (glm::dot(toBack, toBack) <= kQueueLookAhead * kQueueLookAhead && Ahead(ahead._position) > 0)
    gap = std::min(gap, Distance(back - QueueGap * ahead._forward));
}

inline float Vehicle::Accelerate(float gap, float targetAhead, float dt, bool& move) {
  move = _state == State::Departure || (gap > BrakeDistance() && targetAhead >= 1.0f);
  SetBrake(!move);
  const float top = _state == State::Arrival ? kArrivalTopSpeed : kDepartureTopSpeed;
  _speed += ((move ? top : 0.0f) - _speed) * Clamp01(dt * (move ? kAcceleration : kDeceleration));
  // Creep onto the exact stop.
  if (_state == State::Arrival && gap < 0.5f) _speed *= Clamp01(2.0f * gap);
  return (_speed / 3.6f) * dt;
}

bool Vehicle::Drive(const Vehicle* ahead, const LaneStep& step) {
  const State before = _state;
  float targetAhead = Ahead(TargetPos());
  if (!UpdateState(step, targetAhead)) return false;  // it has just arrived and gone idle
  if (_state != before) targetAhead = Ahead(TargetPos());

  const glm::vec3 p = _position;
  float gap = Distance(TargetPos(), targetAhead);
  // Keep 3 units behind the rear of the vehicle ahead in the lane, when it is near.
  if (ahead) KeepBehind(*ahead, gap);

  bool move = false;
  const float distance = Accelerate(gap, targetAhead, step.dt, move);
  // Straight at the target: the direction was taken when the target was.
  _position = p + _direction * distance;

  if (step.visible || _drawn) UpdateLook(move, step.dt, step.visible);
  return true;
}

bool Vehicle::DriveAlong(const Vehicle* ahead, const LaneStep& step) {
  // Drive on the line: a point's Ahead is `ahead × (its number − along)`, a target's distance the
  // difference of the numbers.
  const State before = _state;
  float target = _state == State::Departure ? _line.departure : _line.refuel;
  float targetAhead = _line.ahead * (target - _along);
  if (!UpdateState(step, targetAhead)) return false;
  if (_state != before) {
    target = _state == State::Departure ? _line.departure : _line.refuel;
    targetAhead = _line.ahead * (target - _along);
  }

  float gap = targetAhead < 0 ? 0.0f : std::abs(target - _along);
  // The queue rule in full: it runs only with a vehicle ahead, and its rear is off the line by a hair.
  if (ahead) KeepBehind(*ahead, gap);

  bool move = false;
  _along += _line.direction * Accelerate(gap, targetAhead, step.dt, move);
  _position = _line.origin + _along * _line.axis;

  if (step.visible || _drawn) UpdateLook(move, step.dt, step.visible);
  return true;
}

void Vehicle::UpdateLook(bool move, float dt, bool visible) {
  // What follows only changes the look: nobody sees it, nobody pays for it. The dust stops once
  // when frames stop being drawn.
  if (!visible) {
    if (_drawn)
      for (Wheel& wheel : _wheels)
        wheel.Update(0.0f, false, false);
    _drawn = false;
    return;
  }
  _drawn = true;
  WriteTransform();

  // The body dips forward when driving off and backwards when braking.
  if (body) {
    glm::vec3 angles = body->LocalEulerAngles();
    const bool rolling = _speed > kStoppedSpeed;
    angles.x = rolling ? (move ? -kPitchDegrees : kPitchDegrees) : 0.0f;
    const float rate = rolling ? 5.0f : 10.0f;
    body->SetLocalRotation(NLerp(body->LocalRotation(), glm::quat(glm::radians(angles)), Clamp01(dt * rate)));
  }

  for (Wheel& wheel : _wheels)
    wheel.Update(_speed, !move, true);
}

void Vehicle::BeginRefuelling() {
  _refuelDuration = engine::Random::Range(1.0f, 3.0f);
  SetCurrentState(State::Refueling);
}

void Vehicle::Park() {
  // Hidden where it went idle: the transform shows that place too.
  WriteTransform();
  GetGameObject().SetActive(false);
  Count([](Traffic& t) {
    ++t.served;
    --t.onRoad;
  });
}

void Vehicle::FinishRefuelling() {
  Count([seconds = StateDuration()](Traffic& t) {
    ++t.refuels;
    t.refuelSeconds += seconds;
  });
  SetCurrentState(State::Departure);
  _direction = Towards(_departurePos);
  _line.direction = glm::dot(_line.axis, _direction);
  const glm::vec3 top = _position + _topOffset;
  const Links& links = GetLinks();
  if (links.coinPool) links.coinPool->Show(top + glm::vec3(0, 1, 0), 10);

  if (data && !data->Refueled()) {
    data->SetRefueled(true);
    if (links.particlesPool) {
      const glm::vec3 middle = top - glm::vec3(0, 1, 0) * ((top.y - _position.y) * 0.5f);
      links.particlesPool->Show(middle, [] { OnRefuelParticlesComplete.Invoke(); });
    }
  }

  // Every refuel pays exactly once: a payment still pending from an earlier trip is made now.
  if (_paymentTick >= 0) UpdateCoins();
  _paymentTick = engine::Time::time() + PaymentDelay;
  if (_spawner) _spawner->PaymentScheduled(*this);
}

void Vehicle::UpdatePayment(float now) {
  if (_paymentTick < 0 || now < _paymentTick) return;
  UpdateCoins();
}

void Vehicle::UpdateCoins() {
  _paymentTick = -1;
  state::Manager::Charge();
}

}  // namespace game::simulation
