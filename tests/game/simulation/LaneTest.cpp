// A lane's pass: who holds a vehicle up, and when its transform shows where the lane has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/Display.h"
#include "game/simulation/Links.h"
#include "tests/game/simulation/SimulationFixture.h"

namespace simulation_test {
namespace {

// The vehicle Execute sent (null when it sent nothing).
Vehicle* Send(VehicleSpawner& lane) {
  const auto before = lane.OnRoad();
  lane.Execute();
  for (Vehicle* v : lane.OnRoad())
    if (std::find(before.begin(), before.end(), v) == before.end()) return v;
  return nullptr;
}

// Frames are not drawn for as long as it lives.
struct Headless {
  Headless() { engine::Display::SetVisible(false); }
  ~Headless() { engine::Display::SetVisible(true); }
};

// [SECTION] Queue rules

// Runs one case of the table below on a station of its own.
class QueueRule : public Station, public ::testing::WithParamInterface<void (*)(QueueRule&)> {
 public:
  using Station::Build;
  using Station::harness;
  using Station::Lane;
  // Steps until `done`, checking `each` every frame; false after a minute of game time.
  bool Watch(const std::function<bool()>& done, const std::function<void()>& each = [] {}) {
    for (int frame = 0; frame < 60 * 60; ++frame) {
      if (done()) return true;
      harness.Step();
      each();
    }
    return false;
  }
  // Sends one vehicle down `lane`, and the next as soon as the lane is free again: {first, second}.
  std::pair<Vehicle*, Vehicle*> SendTwo(VehicleSpawner& lane) {
    Vehicle* first = Send(lane);
    harness.Step();
    if (!Watch([&] { return lane.Available(); })) return {first, nullptr};
    return {first, Send(lane)};
  }
};

// The one ahead stands at the pump: the next stops 3 units behind its rear, on a straight lane (worked
// out along its line) as on a bent one (the general rules).
void StopsBehind(QueueRule& t, const LaneSpec& spec, bool straight) {
  VehicleSpawner* lane = t.Build(1, {spec});
  // Plain names, not a structured binding: clang 14 cannot capture those in the lambdas below.
  const auto sent = t.SendTwo(*lane);
  Vehicle* first = sent.first;
  Vehicle* second = sent.second;
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Straight(), straight);
  EXPECT_EQ(second->Straight(), straight);
  ASSERT_TRUE(t.Watch([&] {
    return second->Speed() < 0.01f && glm::distance(second->Position(), lane->GetGameObject().Position()) > 10;
  }));
  ASSERT_EQ(first->CurrentState(), Vehicle::State::Refueling);
  EXPECT_GE(second->Ahead(first->BackPosition()), Vehicle::QueueGap);
  EXPECT_LT(second->Ahead(first->BackPosition()), Vehicle::QueueGap + 1);
  // Both go on to park at the departure point (within a unit or so: Ahead measures along the heading).
  ASSERT_TRUE(t.Watch([&] { return !first->GetGameObject().ActiveSelf() && !second->GetGameObject().ActiveSelf(); }));
  const glm::vec3 departure = lane->departurePoint->Position();
  for (const Vehicle* v : {first, second})
    EXPECT_LT(glm::distance(v->Position(), departure), 2.0f);
}

void AheadStopped(QueueRule& t) {
  StopsBehind(t, LaneSpec{}, true);
}

void AheadStoppedOnABentLane(QueueRule& t) {
  StopsBehind(t, LaneSpec{.departureSide = 8.0f}, false);
}

// The one ahead drives off: the next follows it up to the pump, never closer than 3 units to its rear.
void AheadMoving(QueueRule& t) {
  Manager::Pumps().SetValue(10);  // short stops, so the queue moves
  const auto sent = t.SendTwo(*t.Build(1));
  Vehicle* first = sent.first;
  Vehicle* second = sent.second;
  ASSERT_TRUE(first && second);
  float closest = 1e9f;
  bool followedAtSpeed = false;
  ASSERT_TRUE(t.Watch([&] { return second->CurrentState() == Vehicle::State::Refueling; },
                      [&] {
                        if (!first->GetGameObject().ActiveSelf()) return;
                        const float toRear = second->Ahead(first->BackPosition());
                        if (toRear > 0 && toRear < 20) {
                          closest = std::min(closest, toRear);
                          followedAtSpeed |= first->Speed() > 20 && second->Speed() > 20;
                        }
                      }));
  EXPECT_GE(closest, Vehicle::QueueGap - 0.01f);
  EXPECT_TRUE(followedAtSpeed) << "it drives behind the one ahead while that one moves";
}

// Farther than 20 units ahead holds nobody up: the vehicle drives as one sent alone down a twin lane
// at the same moment, until it comes that near.
void AheadFarther(QueueRule& t) {
  VehicleSpawner* lane =
      t.Build(1, {LaneSpec{.name = "Queued"}, LaneSpec{.name = "Alone", .spawn = {-34, 0, 2.3f}}});
  const glm::vec3 spawn = lane->GetGameObject().Position();
  Vehicle* first = Send(*lane);
  ASSERT_TRUE(t.Watch([&] { return glm::distance(first->BackPosition(), spawn) > 25; }));
  Vehicle* second = Send(*lane);
  Vehicle* twin = Send(*t.Lane("Alone"));
  ASSERT_TRUE(second && twin);
  bool cameNear = false, heldUp = false;
  ASSERT_TRUE(t.Watch([&] { return second->Speed() < 0.01f && glm::distance(second->Position(), spawn) > 10; },
                      [&] {
                        if (!cameNear && glm::distance(second->Position(), first->BackPosition()) > 20) {
                          ASSERT_EQ(second->Position().x, twin->Position().x);
                          ASSERT_EQ(second->Speed(), twin->Speed());
                          return;
                        }
                        cameNear = true;
                        heldUp |= second->Position().x != twin->Position().x;
                      }));
  EXPECT_TRUE(cameNear);
  EXPECT_TRUE(heldUp) << "once near, the first holds it up";
}

// A vehicle behind holds nobody up: the one in front drives as it would alone.
void Behind(QueueRule& t) {
  VehicleSpawner* alone = t.Build(1, {LaneSpec{.name = "Alone"}, LaneSpec{.name = "Followed", .spawn = {-34, 0, 2.3f}}});
  VehicleSpawner* followed = t.Lane("Followed");
  Vehicle* a = Send(*alone);
  Vehicle* b = Send(*followed);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(t.Watch([&] { return followed->Available(); }));
  ASSERT_NE(Send(*followed), nullptr);
  ASSERT_TRUE(t.Watch([&] { return a->CurrentState() != Vehicle::State::Arrival; },
                      [&] {
                        EXPECT_EQ(a->Position().x, b->Position().x);
                        EXPECT_EQ(a->Speed(), b->Speed());
                      }));
  EXPECT_EQ(b->CurrentState(), a->CurrentState());
}

TEST_P(QueueRule, HoldsAVehicleUpOnlyBehindTheOneAheadWithinTwentyUnits) {
  GetParam()(*this);
}

const char* const kQueueCases[] = {"Stopped", "StoppedOnABentLane", "Moving", "FartherThanTwenty", "Behind"};

INSTANTIATE_TEST_SUITE_P(Ahead, QueueRule,
                         ::testing::Values(AheadStopped, AheadStoppedOnABentLane, AheadMoving, AheadFarther, Behind),
                         [](const auto& info) { return std::string(kQueueCases[info.index]); });

// [SECTION] Transforms

using LaneTransforms = Station;

TEST_F(LaneTransforms, ShowTheLanesNumbersInDrawnFramesOnly) {
  VehicleSpawner* lane = Build(1);
  Vehicle* first = Send(*lane);
  harness.StepSeconds(1.5);
  Vehicle* second = Send(*lane);
  ASSERT_TRUE(first && second);
  harness.Step();
  const glm::vec3 shown = first->GetGameObject().Position();
  EXPECT_EQ(shown, first->Position());
  {
    Headless headless;
    harness.StepSeconds(1);
    EXPECT_GT(first->Position().x, shown.x + 5) << "it drives on";
    EXPECT_EQ(first->GetGameObject().Position(), shown) << "nobody sees it, so nothing writes its transform";
  }
  harness.Step();
  for (const Vehicle* v : {first, second}) {
    const engine::GameObject& go = v->GetGameObject();
    EXPECT_NEAR(glm::distance(go.Position(), v->Position()), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::distance(go.Forward(), v->Forward()), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(go.TransformPoint({0, 0, -1}), v->Position() - v->Forward()), 0.0f, 1e-4f);
    EXPECT_NEAR(go.InverseTransformPoint(lane->refuelPoint->Position()).z, v->Ahead(lane->refuelPoint->Position()),
                1e-3f);
  }
}

class FollowingCamera : public game::simulation::ICameraControl {
 public:
  const engine::GameObject* target = nullptr;
  void StartFollowing(engine::GameObject& t) override { target = &t; }
  void StopFollowing() override { target = nullptr; }
};

TEST_F(LaneTransforms, TheVehicleTheCameraFollowsShowsWhereItIsHeadlessToo) {
  FollowingCamera camera;
  game::simulation::SetLinks({nullptr, nullptr, &camera});
  Headless headless;
  VehicleSpawner* lane = Build(1, {LaneSpec{.follow = true}});
  Vehicle* car = Send(*lane);
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(camera.target, &car->GetGameObject());
  for (int frame = 0; frame < 60 * 4; ++frame) {
    harness.Step();
    ASSERT_NEAR(glm::distance(camera.target->Position(), car->Position()), 0.0f, 1e-4f) << "frame " << frame;
  }
  game::simulation::SetLinks({});
}

}  // namespace
}  // namespace simulation_test
