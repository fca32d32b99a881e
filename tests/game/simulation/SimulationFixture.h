#pragma once
// A small station on the test harness, built from the game's own templates: one pump island and its
// lanes, vehicles from the real vehicle models. The records (one world, two vehicle types, four
// rarity colours) are made here, so the numbers in the tests do not move when designers retune the
// content. There is no game manager: tests send vehicles themselves, and the time scale stays 1.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Prefab.h"
#include "engine/Time.h"
#include "game/simulation/Pump.h"
#include "game/simulation/Register.h"
#include "game/simulation/Vehicle.h"
#include "game/simulation/VehicleSpawner.h"
#include "game/state/Manager.h"
#include "game/state/Pumps.h"
#include "game/state/Vehicles.h"
#include "game/state/Worlds.h"
#include "tests/game/GameRun.h"
#include "tests/support/Harness.h"

namespace simulation_test {

using game::simulation::Pump;
using game::simulation::Vehicle;
using game::simulation::VehicleSpawner;
using game::state::Manager;
using nlohmann::json;

inline const glm::vec4 kPalette[] = {{0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
// "#1A1A1A", "#333333", "#4D4D4D", "#666666", as the records below name them.
inline const glm::vec4 kRarities[] = {
    glm::vec4(glm::vec3(0x1A / 255.0f), 1.0f), glm::vec4(glm::vec3(0x33 / 255.0f), 1.0f),
    glm::vec4(glm::vec3(0x4D / 255.0f), 1.0f), glm::vec4(glm::vec3(0x66 / 255.0f), 1.0f)};

inline void InstallRecords() {
  auto worlds = game::state::WorldsConfig::FromJson(
      R"({"units": [{"id": 1, "name": "w", "price": 0, "defaultFactor": 1,
                     "wheelParticleColor": "#FFFFFF", "levelUpOffset": [0, 0]}]})");
  ASSERT_TRUE(worlds) << worlds.Reason();
  game::state::WorldsConfig::SetInstance(std::move(*worlds));
  // A default type, and one unlocked at level 2.
  auto vehicles = game::state::VehiclesConfig::FromJson(R"({"colors": ["#00FF00", "#0000FF"], "units": [
      {"name": "sedan", "model": "Vehicles/Sedan", "color": "#E61A1A", "analyticsId": 1},
      {"name": "van", "model": "Vehicles/Minivan", "color": "#FFFFFF", "analyticsId": 2, "level": 2}]})");
  ASSERT_TRUE(vehicles) << vehicles.Reason();
  game::state::VehiclesConfig::SetInstance(std::move(*vehicles));
  auto pumps = game::state::PumpsConfig::FromJson(
      R"({"rarities": ["#1A1A1A", "#333333", "#4D4D4D", "#666666"],
          "popCurve": [{"time": 0, "value": 0}, {"time": 0.5, "value": 1.2}, {"time": 1, "value": 1}]})");
  ASSERT_TRUE(pumps) << pumps.Reason();
  game::state::PumpsConfig::SetInstance(std::move(*pumps));
}

// One lane: the spawn point at `spawn`, the refuelling point `refuel` units further along +x and the
// departure point `departure` units along.
struct LaneSpec {
  std::string name = "Lane";
  glm::vec3 spawn{-34.0f, 0.0f, -2.3f};
  float refuel = 34.0f;
  float departure = 70.0f;
  float departureSide = 0.0f;  // off the line spawn-refuel: a bent lane
  int instances = 3;
  bool follow = false;
};

inline json LaneJson(const LaneSpec& lane) {
  json spawner = {
      {"type", "VehicleSpawner"}, {"refuelPoint", "Refuel Point"},    {"departurePoint", "Departure Point"},
      {"pump", "Pump"},           {"instancesCount", lane.instances}, {"followFirstVehicle", lane.follow}};
  return {{"name", lane.name},
          {"position", {lane.spawn.x, lane.spawn.y, lane.spawn.z}},
          {"components", {spawner}},
          {"children",
           {{{"name", "Refuel Point"}, {"position", {lane.refuel, 0, 0}}},
            {{"name", "Departure Point"}, {"position", {lane.departure, 0, lane.departureSide}}}}}};
}

inline json PumpJson(int id, const std::vector<std::string>& lanes) {
  json pump = {{"type", "Pump"},
               {"id", id},
               {"body", "Island"},
               {"units", {"Island/Unit 1", "Island/Unit 2"}},
               {"vehicleSpawners", lanes},
               {"dustExplosionModel", "Effects/DustBurst"},
               {"energyExplosionModel", "Effects/EnergyBurst"},
               {"rarityMaterial", "Pump Rarity"},
               {"energyExplosionDelta", 2.4}};
  return {{"name", "Pump"}, {"prefab", "Station/PumpIsland"}, {"components", {pump}}};
}

class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
    InstallRecords();
    game::simulation::RegisterComponents();
    auto materials = engine::Application::LoadResource("Materials.json");
    ASSERT_TRUE(materials);
    engine::MaterialLibrary::Load(json::parse(*materials));
    ASSERT_TRUE(engine::Prefabs::LoadTemplates("Prefabs/Vehicles.json"));
    ASSERT_TRUE(engine::Prefabs::LoadTemplates("Prefabs/Station.json"));
  }

  // Builds a pump with the given lanes; the first lane is returned.
  VehicleSpawner* Build(int pumpId, std::vector<LaneSpec> lanes = {LaneSpec{}}) {
    json children = json::array();
    std::vector<std::string> names;
    for (const LaneSpec& lane : lanes) {
      children.push_back(LaneJson(lane));
      names.push_back(lane.name);
    }
    children.push_back(PumpJson(pumpId, names));
    station = engine::Prefabs::Instantiate({{"name", "Station"}, {"children", children}});
    EXPECT_NE(station, nullptr);
    if (!station) return nullptr;
    pump = station->FindChild("Pump")->GetComponent<Pump>();
    return Lane(lanes.front().name);
  }

  VehicleSpawner* Lane(const std::string& name) const {
    return station->FindChild(name)->GetComponent<VehicleSpawner>();
  }

  // How far ahead of the vehicle, along its heading, a world point lies.
  static float Ahead(const Vehicle& vehicle, const glm::vec3& point) {
    return vehicle.GetGameObject().InverseTransformPoint(point).z;
  }

  static int ActiveCount(const VehicleSpawner& spawner) {
    int n = 0;
    for (const Vehicle* v : spawner.Pool())
      n += v->GetGameObject().ActiveSelf() ? 1 : 0;
    return n;
  }

  // Steps until the vehicle is in `state`; false after `seconds` of game time.
  bool StepUntilState(const Vehicle& vehicle, Vehicle::State state, double seconds = 60) {
    return harness.StepUntil([&] { return vehicle.CurrentState() == state; },
                             static_cast<int>(seconds / testing_support::Harness::kFrame));
  }

  // The run the program's context would own, before the harness so it outlives the scene.
  game_tests::GameRun run;
  testing_support::Harness harness;
  engine::GameObject* station = nullptr;
  Pump* pump = nullptr;
};

}  // namespace simulation_test
