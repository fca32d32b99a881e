#include "game/simulation/VehicleSpawner.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/Debug.h"
#include "engine/Prefab.h"
#include "engine/Random.h"
#include "engine/Time.h"
#include "game/simulation/Links.h"
#include "game/simulation/Vehicle.h"

namespace game::simulation {

state::VehiclesConfig& VehicleSpawner::Vehicles() const {
  return vehicles ? *vehicles : state::VehiclesConfig::Instance();
}

void VehicleSpawner::Awake() {
  // Every instance the lane will ever use is made now; play only shows and hides them.
  const auto& types = Vehicles().units;
  const std::size_t copies = static_cast<std::size_t>(std::max(0, instancesCount));
  _completePool.assign(types.size() * copies, nullptr);
  for (std::size_t i = 0; i < types.size(); ++i) {
    state::VehicleData& type = *types[i];
    // Its flags are read on every trip; reading them now makes their holders before play does.
    type.Refueled();
    for (std::size_t j = 0; j < copies; ++j) {
      engine::GameObject* model = engine::Prefabs::InstantiateTemplate(type.model);
      Vehicle* vehicle = model ? model->GetComponent<Vehicle>() : nullptr;
      if (!vehicle) {
        // A type without a usable model never drives here; the other types still do.
        if (model) {
          engine::Debug::LogError("Vehicle model '" + type.model + "' of type '" + type.name +
                                  "' has no Vehicle");
          engine::Object::Destroy(model);
        }
        break;
      }
      vehicle->data = &type;
      // The vehicle hid itself before its parts woke up; waking them now (the dust buffers) keeps its
      // first trip from allocating.
      model->SetActive(true);
      model->SetActive(false);
      model->SetParent(&GetGameObject(), true);
      _completePool[i * copies + j] = vehicle;
    }
  }
  _currentPool.reserve(_completePool.size());
  _parkedNear.reserve(_completePool.size());
  _onRoad.reserve(_completePool.size());
  _paymentsDue.reserve(_completePool.size());
  UpdateCurrentPool();
  state::VehicleData::OnChange.Add(this, &VehicleSpawner::UpdateCurrentPool);
}

void VehicleSpawner::OnDestroy() {
  state::VehicleData::OnChange.Remove(this, &VehicleSpawner::UpdateCurrentPool);
  // The scene is going (a world change): payments still on their way are made now, in the world that
  // earned them, rather than lost with the vehicles.
  for (Vehicle* vehicle : _completePool)
    if (vehicle && vehicle->PaymentPending()) vehicle->UpdatePayment(std::numeric_limits<float>::infinity());
}

void VehicleSpawner::UpdateCurrentPool() {
  for (Vehicle* vehicle : _completePool) {
    if (!vehicle || !vehicle->Unlocked()) continue;
    if (std::find(_currentPool.begin(), _currentPool.end(), vehicle) == _currentPool.end()) {
      _currentPool.push_back(vehicle);
      _parkedNear.push_back(0);
      Park(*vehicle);
    }
  }
}

void VehicleSpawner::Enter(Vehicle& vehicle) {
  if (std::find(_onRoad.begin(), _onRoad.end(), &vehicle) == _onRoad.end()) _onRoad.push_back(&vehicle);
  if (const auto it = std::find(_currentPool.begin(), _currentPool.end(), &vehicle); it != _currentPool.end())
    _parkedNear[static_cast<std::size_t>(it - _currentPool.begin())] = 0;
}

void VehicleSpawner::PaymentScheduled(Vehicle& vehicle) {
  if (std::find(_paymentsDue.begin(), _paymentsDue.end(), &vehicle) == _paymentsDue.end())
    _paymentsDue.push_back(&vehicle);
}

void VehicleSpawner::Park(Vehicle& vehicle) {
  std::erase(_onRoad, &vehicle);
  const auto it = std::find(_currentPool.begin(), _currentPool.end(), &vehicle);
  if (it == _currentPool.end()) return;
  const float distance = glm::distance(vehicle.GetGameObject().Position(), GetGameObject().Position());
  _parkedNear[static_cast<std::size_t>(it - _currentPool.begin())] = distance < OccupiedRadius;
}

void VehicleSpawner::Update() {
  const float now = engine::Time::time();
  // Only the vehicles with a payment pending are visited; every payment is the same Charge, so the
  // order they are made in within the frame does not matter.
  for (std::size_t i = 0; i < _paymentsDue.size(); ++i)
    _paymentsDue[i]->UpdatePayment(now);
  std::erase_if(_paymentsDue, [](const Vehicle* v) { return !v->PaymentPending(); });
  bool occupied = std::find(_parkedNear.begin(), _parkedNear.end(), 1) != _parkedNear.end();
  if (!occupied && !_onRoad.empty()) {
    const glm::vec3 here = GetGameObject().Position();
    for (Vehicle* vehicle : _onRoad)
      if (glm::distance(vehicle->GetGameObject().Position(), here) < OccupiedRadius) occupied = true;
  }
  _occupied = occupied;
  if (_disableFollowTick >= 0 && now >= _disableFollowTick) DisableFollow();
}

bool VehicleSpawner::Available() const {
  return GetGameObject().ActiveInHierarchy() && !_occupied;
}

void VehicleSpawner::Execute() {
  const int n = static_cast<int>(_currentPool.size());
  if (n == 0) return;
  const int start = engine::Random::Range(0, n);
  Vehicle* idle = nullptr;
  for (int i = 0; i < n && !idle; ++i) {
    Vehicle* candidate = _currentPool[static_cast<std::size_t>((start + i) % n)];
    if (!candidate->GetGameObject().ActiveSelf()) idle = candidate;
  }
  if (!idle) return;
  idle->Initialize(*this);

  if (followFirstVehicle) {
    followFirstVehicle = false;
    if (ICameraControl* camera = GetLinks().camera) camera->StartFollowing(idle->GetGameObject());
    _disableFollowTick = engine::Time::time() + FollowSeconds;
  }
}

void VehicleSpawner::DisableFollow() {
  _disableFollowTick = -1;
  if (ICameraControl* camera = GetLinks().camera) camera->StopFollowing();
}

}  // namespace game::simulation
