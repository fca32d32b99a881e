#pragma once
// One lane of the station: a spawn point (this object) with its refuelling and departure points, the
// pump that serves it, and every vehicle instance the lane will ever use. The instances are there
// when the scene starts, instancesCount per vehicle type, type-major: taken over from the lanes of the
// scene before, which leave theirs idle in a garage kept for the run, or made from the templates.
// The ones of unlocked types make up the current pool, which only grows (a type unlocked during play
// joins at once). The game manager picks an available spawner and calls Execute, which sends one
// idle vehicle.
//
// The spawner is occupied while any pooled vehicle, idle or not, is within 5 units of the spawn point,
// so the layout must keep departure points (where vehicles go idle) farther away than that. Only the
// vehicles on the road are measured each frame; a parked one is measured once when it parks. Each
// frame it moves the vehicles on the road in one pass, front first (see Vehicle), and runs the delayed
// payments of its vehicles, which outlive their trips.
//
// No allocation per frame. Main thread only.
#include <vector>

#include "engine/GameObject.h"
#include "game/state/ManagerLinks.h"
#include "game/simulation/Vehicle.h"
#include "game/state/Vehicles.h"

namespace game::simulation {

class Pump;

class VehicleSpawner : public engine::Component, public state::ISpawner {
 public:
  static constexpr float OccupiedRadius = 5.0f;
  static constexpr float FollowSeconds = 5.0f;  // game time the camera follows the first vehicle

  // Editor data.
  engine::GameObject* refuelPoint = nullptr;
  engine::GameObject* departurePoint = nullptr;
  state::VehiclesConfig* vehicles = nullptr;  // the types; the application's record when null
  Pump* pump = nullptr;                       // may be absent: refuelling then takes the longest
  int instancesCount = 1;
  bool followFirstVehicle = false;

  // The instances of unlocked types, in the order they were admitted.
  const std::vector<Vehicle*>& Pool() const { return _currentPool; }
  // Every instance, index = type × instancesCount + copy; empty slots where a model was missing.
  const std::vector<Vehicle*>& CompletePool() const { return _completePool; }
  // The vehicles of this lane that are driving (sent and not parked yet), front first as of the last
  // pass (a vehicle sent since then is last).
  const std::vector<Vehicle*>& OnRoad() const { return _onRoad; }
  // A vehicle of the pool starts its trip.
  void Enter(Vehicle& vehicle);
  // A vehicle of the pool has a payment due (Vehicle::PaymentPending); Update makes it when it is.
  void PaymentScheduled(Vehicle& vehicle);

  // Active and not occupied.
  bool Available() const override;
  // Sends one idle vehicle of the current pool, starting at a random place; nothing when all are busy.
  void Execute() override;
  // Releases the camera.
  void DisableFollow();

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void UpdateCurrentPool();
  // The lane's pass: every vehicle on the road drives one frame, front first, each held up only by
  // the one ahead of it.
  void Drive();
  // Whether a vehicle that parked stands within OccupiedRadius.
  void Parked(const Vehicle& vehicle);
  void SetParkedNear(std::size_t index, bool near);
  // The pass over the vehicles on the road; OnLine when every one is on the lane's line
  // (Vehicle::Straight).
  template <bool OnLine>
  void Pass(Vehicle::LaneStep& step);
  state::VehiclesConfig& Vehicles() const;

  std::vector<Vehicle*> _completePool;
  std::vector<Vehicle*> _currentPool;
  std::vector<Vehicle*> _onRoad;
  std::vector<Vehicle*> _paymentsDue;
  // Per pooled vehicle (same index as _currentPool): a parked vehicle does not move, so whether it
  // stands within OccupiedRadius is worked out once when it parks, not every frame.
  std::vector<char> _parkedNear;
  int _parkedNearCount = 0;  // how many of _parkedNear are set
  bool _occupied = false;
  float _disableFollowTick = -1;  // game time to release the camera; -1 when not following
  Vehicle* _followed = nullptr;   // the vehicle the camera follows
};

}  // namespace game::simulation
