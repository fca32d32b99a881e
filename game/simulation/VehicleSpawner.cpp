#include "game/simulation/VehicleSpawner.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "engine/Debug.h"
#include "engine/Display.h"
#include "engine/Prefab.h"
#include "engine/Random.h"
#include "engine/RunLocal.h"
#include "engine/Time.h"
#include "game/simulation/Links.h"
#include "game/simulation/Vehicle.h"

namespace game::simulation {

namespace {

// The idle vehicles of the lanes that went with their scene, by model, for the lanes of the next
// scene: a world bought takes over the vehicles of the last one instead of making its own again. They
// wait, hidden, under one object that outlives scene loads, for the rest of the run.
struct Garage {
  engine::Weak<engine::GameObject> holder;
  std::map<std::string, std::vector<Vehicle*>, std::less<>> idle;

  // A vehicle of that model, or null when none is waiting.
  Vehicle* Take(const std::string& model) {
    if (!holder) {
      idle.clear();  // they went with it
      return nullptr;
    }
    auto it = idle.find(model);
    if (it == idle.end() || it->second.empty()) return nullptr;
    Vehicle* vehicle = it->second.back();
    it->second.pop_back();
    return vehicle;
  }

  void Put(const std::string& model, Vehicle& vehicle) {
    if (!holder) {
      idle.clear();
      engine::GameObject* object = engine::GameObject::Create("Vehicle Garage");
      engine::GameObject::DontDestroyOnLoad(object);
      object->SetActive(false);
      holder = object;
    }
    vehicle.GetGameObject().SetParent(holder.Get(), false);
    idle[model].push_back(&vehicle);
  }
};

Garage& TheGarage() {
  static engine::RunLocal<Garage> garage;
  return garage.Get();
}

}  // namespace

state::VehiclesConfig& VehicleSpawner::Vehicles() const {
  return vehicles ? *vehicles : state::VehiclesConfig::Instance();
}

void VehicleSpawner::Awake() {
  // Every instance the lane will ever use is here from now on; play only shows and hides them. The
  // garage has those of the scene before, made from the same templates; the rest are made now.
  const auto& types = Vehicles().units;
  const std::size_t copies = static_cast<std::size_t>(std::max(0, instancesCount));
  _completePool.assign(types.size() * copies, nullptr);
  for (std::size_t i = 0; i < types.size(); ++i) {
    state::VehicleData& type = *types[i];
    // Its flags are read on every trip; reading them now makes their holders before play does.
    type.Refueled();
    for (std::size_t j = 0; j < copies; ++j) {
      if (Vehicle* vehicle = TheGarage().Take(type.model)) {
        vehicle->data = &type;
        vehicle->GetGameObject().SetParent(&GetGameObject(), false);
        vehicle->Home();
        _completePool[i * copies + j] = vehicle;
        continue;
      }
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
      vehicle->_model = type.model;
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
  // The vehicles wait for the next scene's lanes, unless they are being destroyed with the lane.
  for (Vehicle* vehicle : _completePool) {
    if (!vehicle || vehicle->GetGameObject().IsDestroyPending()) continue;
    vehicle->GetGameObject().SetActive(false);
    TheGarage().Put(vehicle->_model, *vehicle);
  }
}

void VehicleSpawner::UpdateCurrentPool() {
  for (Vehicle* vehicle : _completePool) {
    if (!vehicle || !vehicle->Unlocked()) continue;
    if (std::find(_currentPool.begin(), _currentPool.end(), vehicle) == _currentPool.end()) {
      _currentPool.push_back(vehicle);
      _parkedNear.push_back(0);
      Parked(*vehicle);
    }
  }
}

void VehicleSpawner::Enter(Vehicle& vehicle) {
  if (std::find(_onRoad.begin(), _onRoad.end(), &vehicle) == _onRoad.end()) _onRoad.push_back(&vehicle);
  if (const auto it = std::find(_currentPool.begin(), _currentPool.end(), &vehicle); it != _currentPool.end())
    SetParkedNear(static_cast<std::size_t>(it - _currentPool.begin()), false);
}

void VehicleSpawner::SetParkedNear(std::size_t index, bool near) {
  _parkedNearCount += static_cast<int>(near) - static_cast<int>(_parkedNear[index] != 0);
  _parkedNear[index] = near;
}

void VehicleSpawner::PaymentScheduled(Vehicle& vehicle) {
  if (std::find(_paymentsDue.begin(), _paymentsDue.end(), &vehicle) == _paymentsDue.end())
    _paymentsDue.push_back(&vehicle);
}

void VehicleSpawner::Parked(const Vehicle& vehicle) {
  const auto it = std::find(_currentPool.begin(), _currentPool.end(), &vehicle);
  if (it == _currentPool.end()) return;
  const float distance = glm::distance(vehicle.Position(), GetGameObject().Position());
  SetParkedNear(static_cast<std::size_t>(it - _currentPool.begin()), distance < OccupiedRadius);
}

void VehicleSpawner::Update() {
  const float now = engine::Time::time();
  // Only the vehicles with a payment pending are visited; every payment is the same Charge, so the
  // order they are made in within the frame does not matter.
  for (std::size_t i = 0; i < _paymentsDue.size(); ++i)
    _paymentsDue[i]->UpdatePayment(now);
  std::erase_if(_paymentsDue, [](const Vehicle* v) { return !v->PaymentPending(); });
  // Where the vehicles stood at the end of the last frame, as the manager reads it in the next one.
  bool occupied = _parkedNearCount > 0;
  if (!occupied && !_onRoad.empty()) {
    const glm::vec3 here = GetGameObject().Position();
    for (const Vehicle* vehicle : _onRoad)
      if (glm::distance(vehicle->Position(), here) < OccupiedRadius) {
        occupied = true;
        break;
      }
  }
  _occupied = occupied;
  if (_disableFollowTick >= 0 && now >= _disableFollowTick) DisableFollow();
  Drive();
}

void VehicleSpawner::Drive() {
  if (_onRoad.empty()) return;
  Vehicle::LaneStep step;
  step.dt = engine::Time::DeltaTime();
  step.now = engine::Time::time();
  step.visible = engine::Display::Visible();
  if (std::all_of(_onRoad.begin(), _onRoad.end(), [](const Vehicle* v) { return v->Straight(); })) {
    Pass<true>(step);
  } else {
    Pass<false>(step);
  }
  // The camera reads the transform of the vehicle it follows, drawn or not.
  if (_followed && _followed->GetGameObject().ActiveSelf()) _followed->WriteTransform();
}

template <bool OnLine>
void VehicleSpawner::Pass(Vehicle::LaneStep& step) {
  // On the line the order is by Along, and a vehicle is truly ahead when its number is (its heading
  // runs along the line): the same answers as the general ones, from fewer numbers.
  const auto along = [](const Vehicle* v) { return OnLine ? v->_along : v->AlongLane(); };
  const auto isAhead = [](const Vehicle* v, const Vehicle* other) {
    return OnLine ? v->_line.ahead * (other->_along - v->_along) > 0 : v->Ahead(other->Position()) > 0;
  };
  // Front first. Vehicles of a lane share its heading and rarely change places, so this is a pass
  // that finds them in order.
  for (std::size_t i = 1; i < _onRoad.size(); ++i) {
    Vehicle* v = _onRoad[i];
    const float key = along(v);
    std::size_t j = i;
    for (; j > 0 && along(_onRoad[j - 1]) < key; --j)
      _onRoad[j] = _onRoad[j - 1];
    _onRoad[j] = v;
  }
  step.vehicle = _onRoad.front();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < _onRoad.size(); ++i) {
    Vehicle* v = _onRoad[i];
    // The nearest that is truly ahead: two sent onto the same spot do not hold each other up.
    const Vehicle* ahead = nullptr;
    for (std::size_t k = kept; k > 0 && !ahead; --k)
      if (isAhead(v, _onRoad[k - 1])) ahead = _onRoad[k - 1];
    if (OnLine ? v->DriveAlong(ahead, step) : v->Drive(ahead, step)) {
      _onRoad[kept++] = v;
    } else {
      Parked(*v);
    }
  }
  _onRoad.resize(kept);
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
    _followed = idle;
    if (ICameraControl* camera = GetLinks().camera) camera->StartFollowing(idle->GetGameObject());
    _disableFollowTick = engine::Time::time() + FollowSeconds;
  }
}

void VehicleSpawner::DisableFollow() {
  _disableFollowTick = -1;
  _followed = nullptr;
  if (ICameraControl* camera = GetLinks().camera) camera->StopFollowing();
}

}  // namespace game::simulation
