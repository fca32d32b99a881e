// The physics stand-in: falling, resting on the ground and on boxes, piles, wheels.
#include "engine/Physics.h"

#include <gtest/gtest.h>

#include "engine/Time.h"
#include "tests/support/Harness.h"

using namespace engine;
using testing_support::Harness;

namespace {

// Makes a body with a sphere of radius 0.2 at a world position. A coin at rest therefore has its
// centre 0.2 above the surface, and two touching coins have centres 0.4 apart.
GameObject* Coin(glm::vec3 at) {
  auto* go = GameObject::Create("Coin");
  go->SetPosition(at);
  go->AddComponent<Rigidbody>();
  go->AddComponent<SphereCollider>()->radius = 0.2f;
  return go;
}

TEST(Physics, BodyFallsAndComesToRestOnTheGround) {
  Harness harness;
  auto* coin = Coin({0, 5, 0});
  harness.StepSeconds(0.5);
  // Half a second of free fall is about 1.23, and the factor 0.8 leaves a margin for the fixed
  // steps, so the coin must be below about 4.02.
  EXPECT_LT(coin->Position().y, 5.0f - 0.5f * 9.81f * 0.25f * 0.8f);  // roughly free fall
  harness.StepSeconds(4);
  EXPECT_NEAR(coin->Position().y, 0.2f, 0.02f);
  EXPECT_TRUE(coin->GetComponent<Rigidbody>()->IsSleeping());
}

TEST(Physics, GameTimeScaleSpeedsTheFallAndZeroFreezesIt) {
  Harness harness;
  auto* coin = Coin({0, 5, 0});
  Time::SetTimeScale(0.0f);
  harness.StepSeconds(1);
  EXPECT_FLOAT_EQ(coin->Position().y, 5.0f);
  Time::SetTimeScale(2.0f);
  harness.StepSeconds(0.5);  // one second of game time
  // A full second of falling covers about 4.9 and brings the coin near the ground. Half a second
  // would leave it at about 3.8, so the bound shows that the scale was applied.
  EXPECT_LT(coin->Position().y, 1.0f);
}

TEST(Physics, StaticBoxHoldsABodyOnItsTop) {
  Harness harness;
  auto* table = GameObject::Create("Table");
  table->SetPosition({0, 0.5f, 0});
  // The size is the full extent: a height of 1 around y = 0.5 puts the top at 1.0, and the coin's
  // centre rests at 1.2.
  table->AddComponent<BoxCollider>()->size = {2, 1, 2};
  auto* coin = Coin({0.3f, 3, 0});
  harness.StepSeconds(3);
  EXPECT_NEAR(coin->Position().y, 1.2f, 0.03f);
  EXPECT_FLOAT_EQ(Physics::SurfaceHeightBelow({0, 5, 0}), 1.0f);
  // x = 5 is outside the box, which ends at x = 1, so the answer is the ground.
  EXPECT_FLOAT_EQ(Physics::SurfaceHeightBelow({5, 5, 0}), 0.0f);
}

TEST(Physics, BodiesDoNotSinkIntoEachOther) {
  Harness harness;
  auto* a = Coin({0, 0.2f, 0});
  auto* b = Coin({0.05f, 2, 0});
  harness.StepSeconds(4);
  // Touching centres are 0.4 apart, so an overlap of 0.02 is tolerated. The distance counts in any
  // direction, so the test holds whether the upper coin stays on top or rolls off.
  EXPECT_GE(glm::length(a->Position() - b->Position()), 0.38f);
}

// A coin that comes into the simulation after a pile has settled still meets the sleeping coins.
TEST(Physics, ACoinDroppedOnASleepingOneDoesNotSinkIntoIt) {
  Harness harness;
  auto* sleeper = Coin({0, 0.5f, 0});
  harness.StepSeconds(2);
  // Stops the test if the coin is still awake, since the case would then not be covered.
  ASSERT_TRUE(sleeper->GetComponent<Rigidbody>()->IsSleeping());
  auto* later = Coin({0.05f, 2, 0});
  harness.StepSeconds(3);
  EXPECT_GE(glm::length(later->Position() - sleeper->Position()), 0.38f);
}

TEST(Physics, WheelSpinsWithDistanceAndLocksWhenBraked) {
  Harness harness;
  auto* car = GameObject::Create("Car");
  auto* wheel = GameObject::Create("Wheel", car)->AddComponent<WheelCollider>();
  wheel->radius = 0.5f;
  // The centre is one radius above the ground, so the wheel just touches it.
  wheel->GetGameObject().SetLocalPosition({0, 0.5f, 0});
  harness.Step();
  EXPECT_TRUE(wheel->IsGrounded());
  car->SetPosition({0, 0, 3.14159265f * 0.25f});  // a quarter of the circumference (2 pi r = pi)
  harness.Step();
  EXPECT_NEAR(wheel->SpinDegrees(), 90.0f, 0.1f);
  wheel->brakeTorque = 100;
  // The car moves on by more than 4 units, yet the angle stays at 90: the brake holds the wheel
  // where it is and does not reset it.
  car->SetPosition({0, 0, 5});
  harness.Step();
  EXPECT_NEAR(wheel->SpinDegrees(), 90.0f, 0.1f);
  car->SetPosition({0, 2, 5});
  // No Step comes between the move and this check, so the answer follows the current position.
  EXPECT_FALSE(wheel->IsGrounded());
}

}  // namespace
