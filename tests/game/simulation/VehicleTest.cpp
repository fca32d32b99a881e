// Vehicles on a lane: driving to the refuelling point, queueing, refuelling time, payment, paint and
// the effects of leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "game/simulation/Links.h"
#include "game/state/Layers.h"
#include "tests/game/simulation/SimulationFixture.h"

namespace simulation_test {
namespace {

// The harness's frame length as a float, to match the engine times it is used with as a tolerance.
constexpr float kFrame = static_cast<float>(testing_support::Harness::kFrame);

// Sends one vehicle and answers it (null when the spawner sent nothing).
Vehicle* Send(VehicleSpawner& spawner) {
  // Execute reports nothing back, so the vehicle sent is found by comparison: the one active
  // afterwards that was not active before. If the pool is used up no vehicle qualifies and the
  // answer is null.
  std::vector<const Vehicle*> before;
  for (const Vehicle* v : spawner.Pool())
    if (v->GetGameObject().ActiveSelf()) before.push_back(v);
  spawner.Execute();
  for (Vehicle* v : spawner.Pool())
    if (v->GetGameObject().ActiveSelf() && std::find(before.begin(), before.end(), v) == before.end())
      return v;
  return nullptr;
}

// The -1 stands for a missing value and differs from 0, lights off, so a material without the
// property cannot pass for one with its lights off.
float Intensity(const Vehicle& v) {
  return v.BrakeMaterial()->GetFloat(game::state::Properties::Intensity, -1);
}

using VehicleTrip = Station;

TEST_F(VehicleTrip, BrakesInTimeAndStopsWithTheRefuellingPointJustAhead) {
  VehicleSpawner* lane = Build(1);
  Vehicle* car = Send(*lane);
  ASSERT_NE(car, nullptr);
  const glm::vec3 refuel = lane->refuelPoint->Position();

  float topSpeed = 0;
  bool braked = false;
  for (int frame = 0; frame < 60 * 30 && car->CurrentState() == Vehicle::State::Arrival; ++frame) {
    // Both distances are read before the step because the vehicle decides to brake during it. Read
    // afterwards, the gap would already have shrunk by a frame of travel.
    const float gapBefore = Ahead(*car, refuel);
    const float brakeDistanceBefore = car->BrakeDistance();
    harness.Step();
    topSpeed = std::max(topSpeed, car->Speed());
    // Only the first lit frame is examined here; until then the lights must be exactly off.
    if (!braked && Intensity(*car) > 0) {
      braked = true;
      // The lights come on in the frame the remaining distance fell to the braking distance.
      EXPECT_LE(gapBefore, brakeDistanceBefore + 0.01f);
      EXPECT_GT(car->Speed(), 10.0f) << "it brakes from speed, not while creeping";
    }
    if (!braked) {
      EXPECT_EQ(Intensity(*car), 0.0f);
    }
  }
  // The loop also ends when its frames run out, so this tells a vehicle that arrived from one that
  // never got there.
  ASSERT_EQ(car->CurrentState(), Vehicle::State::Refueling);
  EXPECT_TRUE(braked);
  EXPECT_GT(topSpeed, 30.0f);
  EXPECT_LT(topSpeed, 100.0f);
  // Ahead is positive while the point still lies in front of the vehicle. A value from 0 up to 1
  // therefore means it stopped short by less than one unit and did not overshoot.
  EXPECT_GE(Ahead(*car, refuel), 0.0f);
  EXPECT_LT(Ahead(*car, refuel), 1.0f);
  EXPECT_EQ(Intensity(*car), 3.0f);
  // It faces down the lane and stays on it.
  EXPECT_NEAR(car->GetGameObject().Position().z, refuel.z, 1e-3f);
  EXPECT_NEAR(car->GetGameObject().Forward().x, 1.0f, 1e-4f);
}

TEST_F(VehicleTrip, QueuesThreeUnitsBehindTheRearAheadAndMovesUpWhenItLeaves) {
  VehicleSpawner* lane = Build(1);
  const glm::vec3 refuel = lane->refuelPoint->Position();
  Vehicle* first = Send(*lane);
  ASSERT_NE(first, nullptr);
  // The lane needs a step with the vehicle near the spawn point before it reports itself occupied;
  // without it the wait below could end at once.
  harness.Step();
  ASSERT_FALSE(lane->Available()) << "occupied while the first is near the spawn point";
  ASSERT_TRUE(harness.StepUntil([&] { return lane->Available(); }, 600))
      << "the first never left the spawn point";
  Vehicle* second = Send(*lane);
  ASSERT_NE(second, nullptr);

  const glm::vec3 spawn = lane->GetGameObject().Position();
  // A vehicle just sent is slow too, so low speed alone would match at the spawn point. Requiring
  // ten units of travel makes this the stop in the queue.
  ASSERT_TRUE(harness.StepUntil(
      [&] {
        return glm::distance(second->GetGameObject().Position(), spawn) > 10 && second->Speed() < 0.01f;
      },
      60 * 30));
  EXPECT_EQ(first->CurrentState(), Vehicle::State::Refueling);
  // Measured to the rear of the vehicle ahead, not to its centre, so the gap holds whatever the
  // length of the model.
  const float toRear = Ahead(*second, first->BackPosition());
  EXPECT_GE(toRear, 3.0f);
  EXPECT_LT(toRear, 4.0f);
  // Standing in the queue is still part of arriving; the state changes only at the refuelling
  // point.
  EXPECT_EQ(second->CurrentState(), Vehicle::State::Arrival);

  // The second vehicle can reach the point only after the first has left it, so by then the first
  // must be departing.
  ASSERT_TRUE(StepUntilState(*second, Vehicle::State::Refueling));
  EXPECT_EQ(first->CurrentState(), Vehicle::State::Departure);
  EXPECT_GE(Ahead(*second, refuel), 0.0f);
  EXPECT_LT(Ahead(*second, refuel), 1.0f);
}

// One pump level with the bounds, in seconds, that a stop at pump 1 must keep to.
struct RefuelCase {
  int pumps;  // the pump's id is 1
  float shortest, longest;
};

// Found by the test library through its argument's type, so a failure prints the level instead of
// the raw bytes of the struct.
void PrintTo(const RefuelCase& c, std::ostream* os) {
  *os << "Pumps " << c.pumps;
}

class RefuelTime : public Station, public ::testing::WithParamInterface<RefuelCase> {};

TEST_P(RefuelTime, LastsWithinTheBoundsOfThePumpsThroughput) {
  const RefuelCase c = GetParam();
  // The level is set before the station is built, so the pump has it from the first trip on.
  Manager::Pumps().SetValue(c.pumps);
  // With a single instance the same vehicle makes all eight trips. It can be sent again only once
  // idle, which is what the wait at the end of each trip is for.
  VehicleSpawner* lane = Build(1, {LaneSpec{.instances = 1}});
  float low = 1e9f, high = 0;
  for (int trip = 0; trip < 8; ++trip) {
    Vehicle* car = Send(*lane);
    ASSERT_NE(car, nullptr) << "trip " << trip;
    ASSERT_TRUE(StepUntilState(*car, Vehicle::State::Refueling));
    const float start = engine::Time::time();
    ASSERT_TRUE(StepUntilState(*car, Vehicle::State::Departure));
    const float lasted = engine::Time::time() - start;
    // Both the start and the end are noticed only at the end of a step, so the measured time may
    // be off by a frame at either side.
    EXPECT_NEAR(lasted, car->RefuelDuration() * car->RefuelFactor(), 2 * kFrame);
    low = std::min(low, lasted);
    high = std::max(high, lasted);
    ASSERT_TRUE(harness.StepUntil([&] { return !car->GetGameObject().ActiveSelf(); }, 60 * 30));
  }
  EXPECT_GE(low, c.shortest - kFrame);
  EXPECT_LE(high, c.longest + 2 * kFrame);
  // Rules out a constant duration. At level 1 the longest and shortest of the eight stops must
  // differ by more than (6 - 2) * 0.2 = 0.8 seconds; at level 10 by more than 0.1.
  EXPECT_GT(high - low, (c.longest - c.shortest) * 0.2f) << "the stops should vary";
}

// Level 10 refuels eight times as fast as level 1: 2 / 8 = 0.25 and 6 / 8 = 0.75. Level 30 keeps
// the same bounds, so the further levels do not speed up this pump.
INSTANTIATE_TEST_SUITE_P(Pumps, RefuelTime,
                         ::testing::Values(RefuelCase{1, 2.0f, 6.0f}, RefuelCase{10, 0.25f, 0.75f},
                                           RefuelCase{30, 0.25f, 0.75f}),
                         [](const auto& info) { return "Level" + std::to_string(info.param.pumps); });

// A lane length, and whether vehicles on it are expected to reach the departure point and go idle
// while their payment is still due.
struct PaymentCase {
  const char* name;
  float departure;  // from the spawn point; the refuelling point is at 34
  bool idleBeforePaying;
};

void PrintTo(const PaymentCase& c, std::ostream* os) {
  *os << c.name;
}

class Payment : public Station, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(Payment, EveryRefuelPaysExactlyOnceAfterTheDelay) {
  const PaymentCase c = GetParam();
  VehicleSpawner* lane = Build(1, {LaneSpec{.departure = c.departure}});
  // Keeps the time of each change in the coins. Nothing else in the test touches them, so each
  // entry is one payment.
  std::vector<float> paid;
  Manager::Coins().OnValueChange.Add([&](std::int64_t) { paid.push_back(engine::Time::time()); });

  std::map<const Vehicle*, Vehicle::State> last;
  std::vector<float> departed;
  int paidWhileIdle = 0;
  const auto watch = [&] {
    for (const Vehicle* v : lane->Pool()) {
      // The first sight of a vehicle only records its state. Later calls compare with the state
      // one step earlier and note the time when refuelling has turned into departure, so this has
      // to run after each step.
      auto [it, fresh] = last.try_emplace(v, v->CurrentState());
      if (!fresh && it->second == Vehicle::State::Refueling && v->CurrentState() == Vehicle::State::Departure)
        departed.push_back(engine::Time::time());
      it->second = v->CurrentState();
    }
  };
  const std::size_t paymentsBefore = paid.size();
  for (int frame = 0; frame < 60 * 60; ++frame) {
    if (lane->Available()) Send(*lane);
    // Those owing a payment are listed before the step. Any that no longer owes it afterwards and
    // is inactive was paid for while idle.
    std::vector<const Vehicle*> pending;
    for (const Vehicle* v : lane->Pool())
      if (v->PaymentPending()) pending.push_back(v);
    harness.Step();
    watch();
    for (const Vehicle* v : pending)
      if (!v->PaymentPending() && !v->GetGameObject().ActiveSelf()) ++paidWhileIdle;
  }
  // No more sends: the queue drains, what has left pays, and nothing pays twice.
  const auto settled = [&] {
    for (const Vehicle* v : lane->Pool())
      if (v->GetGameObject().ActiveSelf() || v->PaymentPending()) return false;
    return true;
  };
  // The frame limit keeps a payment that never arrives from hanging the test; the check after the
  // loop then reports it.
  for (int frame = 0; frame < 60 * 120 && !settled(); ++frame) {
    harness.Step();
    watch();
  }
  ASSERT_TRUE(settled()) << c.name;
  ASSERT_GE(departed.size(), 4u) << c.name;
  ASSERT_EQ(paid.size() - paymentsBefore, departed.size()) << c.name;
  // The delay is the same for all vehicles, so payments come in the order of the departures and
  // the two lists can be matched by position.
  for (std::size_t i = 0; i < departed.size(); ++i) {
    EXPECT_GE(paid[paymentsBefore + i] - departed[i], Vehicle::PaymentDelay - 1e-4f) << c.name << " #" << i;
    // The payment is made in the first step at or after the delay, so it may be late by up to one
    // frame but not early.
    EXPECT_LE(paid[paymentsBefore + i] - departed[i], Vehicle::PaymentDelay + kFrame + 1e-4f)
        << c.name << " #" << i;
  }
  EXPECT_EQ(Manager::Run().payments, static_cast<std::int64_t>(departed.size()));
  if (c.idleBeforePaying) {
    EXPECT_GT(paidWhileIdle, 0) << "the short lane should see vehicles idle before paying";
  }
}

// The short lane ends 4.5 units past the refuelling point, 38.5 - 34, so vehicles go idle before
// the delay is over. On the long lane no such case is demanded.
INSTANTIATE_TEST_SUITE_P(Lanes, Payment,
                         ::testing::Values(PaymentCase{"LongLane", 70.0f, false},
                                           PaymentCase{"DepartureJustPastThePump", 38.5f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VehicleTrip, FirstRefuelKeepsTheTypesPaintThenVisitsGetThePalette) {
  VehicleSpawner* lane = Build(1);
  const auto shared = engine::MaterialLibrary::Get("Vehicle Paint COLOR");
  // The colour is copied, not referenced, so that a later repaint of the shared material would
  // show up as a difference.
  const glm::vec4 sharedColor = shared->color;

  Vehicle* first = Send(*lane);
  ASSERT_NE(first, nullptr);
  // The record's #E61A1A in decimal is 230, 26, 26. No vehicle of this type has refuelled yet, so
  // its own paint is kept.
  EXPECT_EQ(first->ColorMaterial()->color, glm::vec4(230 / 255.0f, 26 / 255.0f, 26 / 255.0f, 1.0f));
  // The type counts as refuelled once its first vehicle departs, which is why the second is sent
  // only after this.
  ASSERT_TRUE(StepUntilState(*first, Vehicle::State::Departure));
  EXPECT_TRUE(first->data->Refueled());

  harness.Step();
  ASSERT_TRUE(harness.StepUntil([&] { return lane->Available(); }, 600));
  Vehicle* second = Send(*lane);
  ASSERT_NE(second, nullptr);
  const glm::vec4 paint = second->ColorMaterial()->color;
  // Either colour of the records may be chosen, so the test accepts both rather than rely on the
  // choice.
  EXPECT_TRUE(paint == kPalette[0] || paint == kPalette[1]) << "a palette colour";

  // Each instance repaints only itself: the shared material keeps its colour, and every painted shape
  // of a model takes that model's copy.
  EXPECT_NE(first->ColorMaterial(), second->ColorMaterial());
  EXPECT_EQ(shared->color, sharedColor);
  std::vector<engine::MeshRenderer*> renderers;
  second->GetGameObject().GetComponentsInChildren(renderers, true);
  int painted = 0, lamps = 0;
  for (const auto* r : renderers) {
    for (const auto& m : r->materials) {
      EXPECT_NE(m, shared);
      // A wrong material costs 100 instead of adding 1, so one mistake outweighs the matches: two
      // right and one wrong give -98, which fails the check below.
      if (m->name.find("COLOR") != std::string::npos)
        painted += m.get() == second->ColorMaterial() ? 1 : -100;
      if (m->name.find("STOP") != std::string::npos) lamps += m.get() == second->BrakeMaterial() ? 1 : -100;
    }
  }
  EXPECT_GE(painted, 2);
  EXPECT_EQ(lamps, 2);
}

// Keeps the position and number of coins of each call, in order, in place of showing them.
class FakeCoins : public game::simulation::ICoinPool {
 public:
  std::vector<std::pair<glm::vec3, int>> shown;
  void Show(const glm::vec3& position, int count) override { shown.emplace_back(position, count); }
};

// Holds on to the completion callback instead of calling it, so the test decides when the particle
// arrives.
class FakeParticles : public game::simulation::IParticlesPool {
 public:
  std::vector<glm::vec3> shown;
  std::function<void()> pending;
  void Show(const glm::vec3& position, std::function<void()> onComplete) override {
    shown.push_back(position);
    pending = std::move(onComplete);
  }
};

TEST_F(VehicleTrip, LeavingFliesCoinsAndOnlyTheTypesFirstRefuelSendsAParticle) {
  FakeCoins coins;
  FakeParticles particles;
  game::simulation::SetLinks({&coins, &particles, nullptr});
  int arrived = 0;
  // The event belongs to the class, not to one vehicle, and the handler refers to a local
  // variable; the subscription is therefore removed before the test ends.
  const auto subscription = Vehicle::OnRefuelParticlesComplete.Add([&] { ++arrived; });
  // One instance, so both trips are made by the same vehicle and the second is not the type's
  // first refuel.
  VehicleSpawner* lane = Build(1, {LaneSpec{.instances = 1}});

  for (int trip = 0; trip < 2; ++trip) {
    Vehicle* car = Send(*lane);
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(StepUntilState(*car, Vehicle::State::Departure));
    ASSERT_EQ(coins.shown.size(), static_cast<std::size_t>(trip + 1));
    // Read in the step that began the departure, when the vehicle has hardly moved; the tolerance
    // covers that little.
    const glm::vec3 at = car->GetGameObject().Position();
    EXPECT_EQ(coins.shown.back().second, 10);
    EXPECT_NEAR(coins.shown.back().first.x, at.x, 0.05f);
    // One unit above the roof.
    EXPECT_GT(coins.shown.back().first.y, at.y + 2.0f);
    ASSERT_TRUE(harness.StepUntil([&] { return !car->GetGameObject().ActiveSelf(); }, 60 * 30));
  }
  // Two trips flew coins twice but sent a single particle.
  ASSERT_EQ(particles.shown.size(), 1u);
  EXPECT_GT(particles.shown[0].y, 0.3f);
  EXPECT_LT(particles.shown[0].y, 1.5f) << "half way up the vehicle";
  // Sending the particle does not raise the event; it follows when the pool reports completion,
  // simulated here by calling the stored callback.
  EXPECT_EQ(arrived, 0);
  particles.pending();
  EXPECT_EQ(arrived, 1);
  Vehicle::OnRefuelParticlesComplete.Remove(subscription);
  game::simulation::SetLinks({});
}

}  // namespace
namespace {

// A payment still on its way when the scene goes (a world change) is made, in the world that earned
// it, instead of being lost with the vehicle.
TEST_F(Station, APaymentPendingWhenTheSceneUnloadsIsMade) {
  // The lane's vehicles are its children, so destroying the lane object takes them along, as
  // unloading the scene would.
  VehicleSpawner* lane = Build(1);
  const auto pending = [&] {
    for (const Vehicle* v : lane->Pool())
      if (v->PaymentPending()) return true;
    return false;
  };
  Send(*lane);
  ASSERT_TRUE(harness.StepUntil(pending, 60 * 60));
  // Taken while the payment is still pending, so the amounts below can only come from the
  // destruction and the step after it.
  const auto coins = Manager::Coins().Value();
  const auto payments = Manager::Run().payments;
  engine::Object::Destroy(&lane->GetGameObject());
  harness.Step();
  // Exactly one more: the payment is neither dropped nor made twice.
  EXPECT_EQ(Manager::Run().payments, payments + 1);
  EXPECT_GT(Manager::Coins().Value(), coins);
}

}  // namespace

}  // namespace simulation_test
