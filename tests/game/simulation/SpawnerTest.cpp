// Lanes: their pools, what Execute sends, when they are available, and the camera follow.
#include <gtest/gtest.h>

#include "app/alloc/AllocationCounter.h"
#include "game/simulation/Links.h"
#include "tests/game/simulation/SimulationFixture.h"

namespace simulation_test {
namespace {

using Spawner = Station;

// Pool holds the vehicles that may be sent now, CompletePool also those of locked types: two types
// with three instances make six, of which only the three sedans are admitted.
TEST_F(Spawner, TheFourthExecuteOfALaneWithThreeInstancesSendsNothing) {
  VehicleSpawner* lane = Build(1, {LaneSpec{.instances = 3}});
  ASSERT_EQ(lane->Pool().size(), 3u) << "only the default type is unlocked";
  ASSERT_EQ(lane->CompletePool().size(), 6u) << "both types are made, three each";
  for (int i = 1; i <= 3; ++i) {
    lane->Execute();
    harness.Step(30);
    EXPECT_EQ(ActiveCount(*lane), i);
  }
  // No step runs between this snapshot and the comparison, so the positions can be compared
  // exactly: only a vehicle reused by the fourth Execute could have moved.
  std::vector<glm::vec3> before;
  for (const Vehicle* v : lane->Pool())
    before.push_back(v->GetGameObject().Position());
  lane->Execute();
  EXPECT_EQ(ActiveCount(*lane), 3);
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(lane->Pool()[i]->GetGameObject().Position(), before[i]) << "nobody was sent back to the start";
  // Hidden instances stay under the lane and are never made during play.
  for (const Vehicle* v : lane->CompletePool())
    EXPECT_EQ(v->GetGameObject().Parent(), &lane->GetGameObject());
}

TEST_F(Spawner, ATypeUnlockedDuringPlayJoinsEveryLaneAtOnce) {
  Build(1, {LaneSpec{.name = "South", .instances = 2},
            LaneSpec{.name = "North", .spawn = {-34, 0, 2.3f}, .instances = 2}});
  // The second record, the van, needs level 2, so both lanes start with their two sedans only.
  auto& van = *game::state::VehiclesConfig::Instance().units[1];
  for (const char* name : {"South", "North"})
    ASSERT_EQ(Lane(name)->Pool().size(), 2u);

  // Neither a step nor an Execute follows before the pools are read, so the unlocking itself has
  // to extend them.
  van.SetUnlocked(true);
  for (const char* name : {"South", "North"}) {
    const VehicleSpawner& lane = *Lane(name);
    ASSERT_EQ(lane.Pool().size(), 4u) << name;
    // Admitted in the order they were unlocked, each type's copies together.
    EXPECT_EQ(lane.Pool()[0]->data->name, "sedan");
    EXPECT_EQ(lane.Pool()[1]->data->name, "sedan");
    EXPECT_EQ(lane.Pool()[2]->data->name, "van");
    EXPECT_EQ(lane.Pool()[3]->data->name, "van");
    // The van in the pool is the object made when the lane was built, not a new one created on
    // unlocking.
    EXPECT_EQ(lane.CompletePool()[2], lane.Pool()[2]);
  }
}

TEST_F(Spawner, IsOccupiedWhileAPooledVehicleIsWithinFiveUnits) {
  VehicleSpawner* lane = Build(1);
  harness.Step();
  ASSERT_TRUE(lane->Available());
  lane->Execute();
  const Vehicle* car = nullptr;
  for (const Vehicle* v : lane->Pool())
    if (v->GetGameObject().ActiveSelf()) car = v;
  ASSERT_NE(car, nullptr);
  const glm::vec3 spawn = lane->GetGameObject().Position();
  harness.Step();
  // The checks stop 0.2 short of the radius and resume once the vehicle is 0.2 beyond it. With a
  // radius of five, nothing is claimed between 4.8 and 5.2 units, where one frame of movement
  // could decide the answer.
  while (glm::distance(car->GetGameObject().Position(), spawn) < VehicleSpawner::OccupiedRadius - 0.2f) {
    EXPECT_FALSE(lane->Available());
    harness.Step();
  }
  harness.StepUntil([&] { return glm::distance(car->GetGameObject().Position(), spawn) > 5.2f; }, 600);
  // One more step gives the lane an update with the vehicle outside the radius before it is asked
  // again.
  harness.Step();
  EXPECT_TRUE(lane->Available());
}

// The pump level is not raised here, so the pump with id 11 stays unbuilt and its lane's object is
// inactive.
TEST_F(Spawner, ALaneOfAPumpNotYetBuiltIsNeverAvailable) {
  VehicleSpawner* lane = Build(11);
  for (int i = 0; i < 10; ++i) {
    harness.Step();
    EXPECT_FALSE(lane->Available());
  }
  EXPECT_FALSE(lane->GetGameObject().ActiveSelf());
}

// Records the calls instead of moving a camera; the stop times let the test measure how long the
// following lasted.
class FakeCamera : public game::simulation::ICameraControl {
 public:
  std::vector<engine::GameObject*> followed;
  std::vector<float> stoppedAt;
  void StartFollowing(engine::GameObject& target) override { followed.push_back(&target); }
  void StopFollowing() override { stoppedAt.push_back(engine::Time::time()); }
};

TEST_F(Spawner, TheCameraFollowsTheFirstVehicleActuallySentForFiveSeconds) {
  // Only a type that a level unlocks: the pool starts empty.
  auto vehicles = game::state::VehiclesConfig::FromJson(R"({"colors": ["#00FF00"], "units": [
      {"name": "van", "model": "Vehicles/Minivan", "color": "#FFFFFF", "analyticsId": 2, "level": 2}]})");
  ASSERT_TRUE(vehicles) << vehicles.Reason();
  game::state::VehiclesConfig::SetInstance(std::move(*vehicles));
  FakeCamera camera;
  // The links are shared by the whole program and hold a plain pointer to this local camera, hence
  // the reset at the end of the test.
  game::simulation::SetLinks({nullptr, nullptr, &camera});
  VehicleSpawner* lane = Build(1, {LaneSpec{.instances = 2, .follow = true}});
  ASSERT_TRUE(lane->Pool().empty());

  // An Execute with an empty pool must not use up the one follow the lane has: the vehicle sent
  // after the unlocking still gets it.
  lane->Execute();
  EXPECT_TRUE(camera.followed.empty()) << "nothing was sent";
  game::state::VehiclesConfig::Instance().units[0]->SetUnlocked(true);
  lane->Execute();
  ASSERT_EQ(camera.followed.size(), 1u);
  EXPECT_TRUE(camera.followed[0]->ActiveSelf());
  EXPECT_NE(camera.followed[0]->GetComponent<Vehicle>(), nullptr);
  const float sent = engine::Time::time();

  // The two waits bracket the moment: with five seconds of following, the camera is still on the
  // vehicle at 4.9 and has let go by 5.1.
  harness.StepSeconds(VehicleSpawner::FollowSeconds - 0.1);
  EXPECT_TRUE(camera.stoppedAt.empty());
  harness.StepSeconds(0.2);
  ASSERT_EQ(camera.stoppedAt.size(), 1u);
  EXPECT_NEAR(camera.stoppedAt[0] - sent, VehicleSpawner::FollowSeconds, 0.02f);

  // A second vehicle leaves the camera alone; six seconds is long enough for another follow to
  // have started and ended.
  lane->Execute();
  harness.StepSeconds(6);
  EXPECT_EQ(camera.followed.size(), 1u);
  EXPECT_EQ(camera.stoppedAt.size(), 1u);
  game::simulation::SetLinks({});
}

TEST_F(Spawner, BusyLanesAndAPoppingPumpStepWithoutAllocating) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  Build(1, {LaneSpec{.name = "South"}, LaneSpec{.name = "North", .spawn = {-34, 0, 2.3f}}});
  // Sending, arriving, queueing, braking, stopping and refuelling: once to warm up, once counted.
  const auto traffic = [&] {
    // Three sends over five and a half seconds: one per lane, then a second one that queues behind
    // the first on South.
    Lane("South")->Execute();
    Lane("North")->Execute();
    harness.StepSeconds(1.5);
    Lane("South")->Execute();
    harness.StepSeconds(4);
  };
  traffic();
  ASSERT_TRUE(
      harness.StepUntil([&] { return ActiveCount(*Lane("South")) + ActiveCount(*Lane("North")) == 0; }));
  harness.StepSeconds(2);  // the last payments
  const std::int64_t paid = Manager::Run().payments;
  // One payment for each of the three sends, so nothing from the warm-up is still owed when
  // counting starts.
  ASSERT_EQ(paid, 3);
  // The level changes and one step runs before the count is read, so only the pop's later frames
  // fall inside the measured window.
  Manager::Pumps().SetValue(2);  // the second part pops in
  harness.Step();

  const auto before = app::AllocationCount();
  // A counter stuck at zero would make the difference below zero as well and let the test pass
  // without measuring anything.
  ASSERT_GT(before, 0u) << "the allocation counter is not linked";
  traffic();
  EXPECT_EQ(app::AllocationCount() - before, 0u);
  EXPECT_EQ(Manager::Run().payments, paid) << "the window should end before anyone pays";
  // Both South vehicles are still under way, which shows that the window covered real traffic.
  EXPECT_EQ(ActiveCount(*Lane("South")), 2);
}

}  // namespace
}  // namespace simulation_test
