// The content's scenes and vehicle models: every world scene loads cleanly and holds what the station
// needs; the start-up scene opens the saved world; a world scene plays on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/alloc/AllocationCounter.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Prefab.h"
#include "engine/Rendering.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "game/Scenes.h"
#include "game/simulation/Pump.h"
#include "game/simulation/Vehicle.h"
#include "game/simulation/VehicleSpawner.h"
#include "game/state/Manager.h"
#include "game/state/Vehicles.h"
#include "game/state/Worlds.h"
#include "tests/game/simulation/ScenesFixture.h"

namespace {

using game::simulation::Pump;
using game::simulation::Vehicle;
using game::simulation::VehicleSpawner;
using game::state::Manager;

// Filters the runtime's full component list by dynamic type, so a T also matches classes derived
// from it. Components already marked for destruction are left out, which keeps counts such as the
// single Manager free of objects on their way out.
template <class T>
std::vector<T*> All() {
  std::vector<T*> found;
  for (engine::Component* c : engine::Runtime::Get().AllComponents())
    if (auto* t = dynamic_cast<T*>(c); t && !c->IsDestroyPending()) found.push_back(t);
  return found;
}

using game_test::Scenes;

// Scene 0 is the start-up scene and world w lives in scene w + 1. With five worlds the valid
// indexes run from 0 to 5, the count is six, and asking for scene 6 must be refused.
TEST_F(Scenes, ThereIsAStartUpSceneAndOneSceneForEveryWorld) {
  const int worlds = static_cast<int>(game::state::WorldsConfig::Instance().units.size());
  ASSERT_GE(worlds, 5);
  EXPECT_EQ(game::SceneCount(), worlds + 1);
  for (int scene = 0; scene <= worlds; ++scene)
    EXPECT_TRUE(engine::Application::LoadResource("Scenes/Scene" + std::to_string(scene) + ".json")) << scene;
  EXPECT_FALSE(game::LoadScene(worlds + 1));
}

TEST_F(Scenes, EveryWorldSceneLoadsCleanlyWithTheWholeStation) {
  const int worlds = static_cast<int>(game::state::WorldsConfig::Instance().units.size());
  for (int world = 0; world < worlds; ++world) {
    SCOPED_TRACE("world " + std::to_string(world));
    // The fixture's sink keeps appending to the same list, so it is emptied here to charge a
    // message to the world that caused it.
    problems.clear();
    ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(world + 1));
    harness.Step();
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(Manager::World().Value(), world);

    const auto managers = All<Manager>();
    ASSERT_EQ(managers.size(), 1u);
    const auto lanes = All<VehicleSpawner>();
    EXPECT_EQ(lanes.size(), 6u);
    // A set drops duplicates: a lane listed twice in the manager counts once and leaves the size
    // short of the six lanes in the scene.
    std::set<const VehicleSpawner*> managed;
    for (auto* s : managers[0]->spawners)
      managed.insert(dynamic_cast<const VehicleSpawner*>(s));
    EXPECT_EQ(managed.size(), lanes.size()) << "the manager sends down every lane";

    // A multiset keeps repeated ids, so two pumps sharing an id show up as, say, {1, 1, 11, 21}
    // instead of passing unnoticed.
    std::multiset<int> ids;
    for (const Pump* pump : All<Pump>()) {
      ids.insert(pump->id);
      EXPECT_EQ(pump->units.size(), 2u) << "pump " << pump->id;
      EXPECT_NE(pump->body, nullptr);
      EXPECT_EQ(pump->vehicleSpawners.size(), 2u) << "pump " << pump->id;
      // The links must agree in both directions: a lane that the pump lists has to name that same
      // pump, and has to be among those the manager sends down. Three pumps with two lanes apiece
      // account for the six lanes.
      for (const engine::GameObject* laneObject : pump->vehicleSpawners) {
        const auto* lane = laneObject->GetComponent<VehicleSpawner>();
        ASSERT_NE(lane, nullptr);
        EXPECT_EQ(lane->pump, pump);
        EXPECT_TRUE(managed.count(lane));
      }
    }
    EXPECT_EQ(ids, (std::multiset<int>{1, 11, 21}));

    for (const VehicleSpawner* lane : lanes) {
      SCOPED_TRACE(lane->GetGameObject().Name());
      const glm::vec3 spawn = lane->GetGameObject().Position();
      const glm::vec3 refuel = lane->refuelPoint->Position();
      const glm::vec3 departure = lane->departurePoint->Position();
      // Idle vehicles wait at the departure point, new ones at the origin: both away from the spawn.
      EXPECT_GT(glm::distance(spawn, departure), VehicleSpawner::OccupiedRadius);
      EXPECT_GT(glm::length(spawn), VehicleSpawner::OccupiedRadius);
      // One straight, level line: spawn, then the pump, then the way out.
      const glm::vec3 in = refuel - spawn, out = departure - refuel;
      EXPECT_GT(glm::length(in), 20.0f) << "room to brake";
      // The dot product of two unit vectors is the cosine of the angle between them, so 0.9999
      // allows a bend of about 0.8 degrees. A departure point lying back towards the spawn gives a
      // negative value and fails too.
      EXPECT_GT(glm::dot(glm::normalize(in), glm::normalize(out)), 0.9999f);
      EXPECT_NEAR(spawn.y, refuel.y, 1e-4f);
      EXPECT_NEAR(refuel.y, departure.y, 1e-4f);
      EXPECT_GE(lane->instancesCount, 1);
      EXPECT_FALSE(lane->Pool().empty());
    }

    engine::Camera* camera = engine::Camera::Main();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetGameObject().Tag(), "MainCamera");
    // The camera may be following the first vehicle for a while; its viewpoints look down.
    EXPECT_FALSE(All<engine::Light>().empty());
    // The lookup accepts inactive objects, so the check does not depend on what happens to be
    // switched on after one step.
    const engine::GameObject* views = engine::GameObject::FindIncludingInactive("Views");
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->ChildCount(), 3) << "one viewpoint per ten pump levels";
    // Forward is a direction of length one, so a y below -0.5 means a view tilted more than 30
    // degrees under the horizontal.
    for (const engine::GameObject* view : views->Children())
      EXPECT_LT(view->Forward().y, -0.5f) << view->Name() << " looks down at the forecourt";
    EXPECT_NE(engine::GameObject::FindIncludingInactive("CoinPile"), nullptr);
    const engine::GameObject* slot = engine::GameObject::FindIncludingInactive("Interface");
    ASSERT_NE(slot, nullptr);
    // The slot itself is required in any case; its one child is expected only where the interface
    // template has been loaded.
    if (engine::Prefabs::FindTemplate("UI/GameInterface")) {
      EXPECT_EQ(slot->ChildCount(), 1);
    }
  }
}

TEST_F(Scenes, TheStartUpSceneOpensTheSavedWorld) {
  const int worlds = static_cast<int>(game::state::WorldsConfig::Instance().units.size());
  struct Case {
    int saved, scene;
  };
  // Saved world 2 opens scene 3 and world 0 opens scene 1. A saved 99 lies past the last world and
  // is brought back to it, whose scene index equals the number of worlds.
  for (const Case c : {Case{2, 3}, Case{0, 1}, Case{99, worlds}}) {
    Manager::World().SetValue(c.saved);
    ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(0));
    // Straight after the load there is no live manager, neither from scene 0 nor left from the
    // previous case's world. The move to the saved world takes place during the step that follows.
    EXPECT_EQ(All<Manager>().size(), 0u);
    harness.Step();
    EXPECT_EQ(engine::SceneManager::ActiveSceneIndex(), c.scene) << "saved world " << c.saved;
  }
}

TEST_F(Scenes, EveryVehicleModelIsComplete) {
  // No scene is loaded in this test, so it asks for the content itself before reading the vehicle
  // types and making their models.
  ASSERT_TRUE(game::LoadContent());
  std::set<std::tuple<int, int, int>> shapes;
  for (const auto& type : game::state::VehiclesConfig::Instance().units) {
    SCOPED_TRACE(type->name);
    engine::GameObject* model = engine::Prefabs::InstantiateTemplate(type->model);
    ASSERT_NE(model, nullptr);
    const auto* vehicle = model->GetComponent<Vehicle>();
    ASSERT_NE(vehicle, nullptr);
    EXPECT_FALSE(model->ActiveSelf()) << "made idle";
    EXPECT_EQ(vehicle->wheelObjects.size(), 4u);
    EXPECT_NE(vehicle->body, nullptr);
    EXPECT_NE(vehicle->ColorMaterial(), nullptr);
    EXPECT_NE(vehicle->BrakeMaterial(), nullptr);
    // Its size, to the decimetre: every type has proportions of its own.
    std::vector<engine::MeshRenderer*> renderers;
    model->GetComponentsInChildren(renderers, true);
    // Both corners start at the model's origin, so the measured box includes that point even if
    // all the shapes lie to one side of it.
    glm::vec3 low(0.0f), high(0.0f);
    for (const auto* r : renderers) {
      const glm::mat4 m = r->GetGameObject().LocalToWorldMatrix();
      // The three low bits of the corner number choose the sign on x, y and z. Corner 5, binary
      // 101, gives +x, -y, +z. The matrix then takes that corner of the renderer's box to world
      // space, so rotated parts are measured correctly.
      for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 sign(corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 0.5f : -0.5f);
        const glm::vec3 p(m * glm::vec4(r->offset + sign * r->size, 1.0f));
        low = glm::min(low, p);
        high = glm::max(high, p);
      }
    }
    // Metres times ten, rounded: a length of 4.52 becomes 45. Two types whose sizes round to the
    // same three numbers collide in the set, and emplace reports false for the second.
    const glm::ivec3 size(glm::round((high - low) * 10.0f));
    EXPECT_TRUE(shapes.emplace(size.x, size.y, size.z).second) << "same size as another type";
    EXPECT_LE(high.x - low.x, 2.7f) << "fits its lane";
    EXPECT_NEAR(high.z, -low.z, 0.2f) << "centred along its length, so its rear is where it measures it";
  }
  EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_F(Scenes, AWorldScenePlaysOnItsOwn) {
  // The advertising level is set before the scene loads. After that the test only lets time pass
  // and sends no vehicle itself, so the payments come from the scene's own components.
  Manager::Advertising().SetValue(30);
  ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(1));
  harness.StepSeconds(90);
  EXPECT_GT(Manager::Run().payments, 10);
  EXPECT_GT(Manager::Coins().Value(), 0);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace

namespace {

// Gathers the vehicles of all lanes from their complete pools, which include types not yet
// unlocked, and skips empty entries. Sorting by address makes two snapshots comparable whatever
// order the lanes and pools come in.
std::vector<Vehicle*> LaneVehicles() {
  std::vector<Vehicle*> vehicles;
  for (const VehicleSpawner* lane : All<VehicleSpawner>())
    for (Vehicle* v : lane->CompletePool())
      if (v) vehicles.push_back(v);
  std::sort(vehicles.begin(), vehicles.end());
  return vehicles;
}

// Buying a world builds its scene again: once the run has built a world or two, that takes a bounded
// number of allocations, and the lanes drive the vehicles the last world's lanes made.
TEST_F(Scenes, AWorldBuiltOnceWarmTakesOverTheVehiclesAndAllocatesWithinABound) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  // Two different worlds are built first, so the measured load of scene 1 is a return to a world
  // the run has already made.
  ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(1));
  harness.Step();
  ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(2));
  harness.Step();
  const std::vector<Vehicle*> before = LaneVehicles();
  ASSERT_FALSE(before.empty());

  const auto allocations = app::AllocationCount();
  ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(1));
  // The difference is taken before LaneVehicles runs, because the vectors that function fills
  // would add to the count.
  const auto built = app::AllocationCount() - allocations;
  // Equal addresses mean the very same Vehicle objects serve the new lanes, with none added and
  // none dropped.
  EXPECT_EQ(LaneVehicles(), before);
  // Vehicles change hands idle and owing nothing, so no trip or payment from the old world carries
  // over into the new lanes.
  for (const Vehicle* v : before) {
    EXPECT_FALSE(v->GetGameObject().ActiveSelf());
    EXPECT_FALSE(v->PaymentPending());
  }
  // The two earlier scenes ran for a single step each, too short for a trip, so the payments
  // counted here come from this world's lanes.
  harness.StepSeconds(10);
  EXPECT_GT(Manager::Run().payments, 0) << "the vehicles drive for their new lanes";
  EXPECT_TRUE(problems.empty()) << problems.front();
  // A whole scene with its interface, without making a vehicle again: about 20 000 today; making the
  // 64 vehicles of its two lanes again would take some 40 000 more.
  EXPECT_LT(built, 40000u);
}

}  // namespace
