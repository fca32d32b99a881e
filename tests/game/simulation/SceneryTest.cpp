// The physics-driven wheel and the rocking chair.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Physics.h"
#include "engine/Rendering.h"
#include "game/simulation/Chair.h"
#include "game/simulation/Wheel.h"
#include "tests/support/Harness.h"

namespace {

using engine::GameObject;
using game::simulation::Chair;
using game::simulation::Wheel;

// Pointers to the parts a test has to touch: it moves the axle, reads the collider and the dust
// rates, and drives the wheel. The visible object itself is reached through the wheel component.
struct WheelRig {
  GameObject* axle;
  engine::WheelCollider* collider;
  Wheel* wheel;
  engine::ParticleSystem* dust;
};

// A collider whose authored radius is 0.5 with its centre 0.5 above the ground, and the visible wheel
// (with its dust) that follows it.
WheelRig MakeWheel() {
  WheelRig rig{};
  rig.axle = GameObject::Create("Axle");
  rig.axle->SetPosition({2, 0.5f, 1});
  rig.collider = rig.axle->AddComponent<engine::WheelCollider>();
  rig.collider->radius = 0.5f;
  GameObject* visible = GameObject::Create("Wheel");
  // Kept inactive until the dust child exists and the collider is linked, so the wheel first
  // becomes active with both in place.
  visible->SetActive(false);
  rig.dust = GameObject::Create("Dust", visible)->AddComponent<engine::ParticleSystem>();
  rig.dust->loop = true;
  rig.wheel = visible->AddComponent<Wheel>();
  rig.wheel->collider = rig.collider;
  visible->SetActive(true);
  return rig;
}

TEST(Wheel, PhysicsUsesTheFixedRadiusWhileTheVisibleWheelKeepsItsPlace) {
  testing_support::Harness harness;
  WheelRig rig = MakeWheel();
  EXPECT_FLOAT_EQ(rig.collider->radius, Wheel::PhysicsRadius);
  // The centre moves down by as much as the radius shrinks, so the lowest point stays on the
  // ground: 0.5 - (0.5 - PhysicsRadius) - PhysicsRadius = 0.
  EXPECT_NEAR(rig.collider->center.y, -(0.5f - Wheel::PhysicsRadius), 1e-6f);
  EXPECT_EQ(rig.dust->rateOverTime, 0.0f);

  // Only the axle is moved. The visible wheel has to reach x = 5 during the step, and stay 0.5
  // high although the physics centre now sits lower.
  rig.axle->SetPosition({5, 0.5f, 1});
  harness.Step();
  const glm::vec3 at = rig.wheel->GetGameObject().Position();
  EXPECT_NEAR(at.x, 5.0f, 1e-5f);
  EXPECT_NEAR(at.y, 0.5f, 1e-5f);
  EXPECT_TRUE(rig.wheel->Grounded()) << "the small physics wheel still touches the ground";
}

TEST(Wheel, RaisesDustOnTheGroundWhileBrakingOrWhenAskedToAlways) {
  testing_support::Harness harness;
  WheelRig rig = MakeWheel();
  struct Case {
    float height, brake;
    bool continuous, dust;
  };
  // The cases share one rig and run in order, so going from a dusty case to a dustless one also
  // checks that the rates return to 0. A height of 3.0 lifts the wheel clear of the ground, which
  // must win over both braking and the continuous flag.
  const Case cases[] = {{0.5f, 0, false, false},
                        {0.5f, 50, false, true},
                        {3.0f, 50, false, false},
                        {0.5f, 0, true, true},
                        {3.0f, 0, true, false}};
  for (const Case& c : cases) {
    rig.axle->SetPosition({0, c.height, 0});
    rig.wheel->SetBrakeTorque(c.brake);
    rig.wheel->SetParticle({1, 0, 0, 1}, c.continuous);
    harness.Step();
    const float expected = c.dust ? 10.0f : 0.0f;
    EXPECT_EQ(rig.dust->rateOverTime, expected) << "height " << c.height << " brake " << c.brake;
    EXPECT_EQ(rig.dust->rateOverDistance, expected) << "height " << c.height << " brake " << c.brake;
  }
  EXPECT_EQ(rig.dust->startColor, glm::vec4(1, 0, 0, 1));
  // The last case set a brake torque of 0 after earlier ones used 50, so a stale value would show
  // here.
  EXPECT_EQ(rig.collider->brakeTorque, 0.0f) << "the torque goes to the collider";
}

TEST(Chair, RocksAndEveryFiveSecondsGlowsThenPuffsSmoke) {
  testing_support::Harness harness;
  auto fire = std::make_shared<engine::SceneMaterial>();
  fire->color = {1, 0.5f, 0.1f, 0.2f};
  GameObject* chairObject = GameObject::Create("Chair");
  chairObject->SetActive(false);
  chairObject->SetLocalEulerAngles({0, 200, 0});  // facing the road, behind the x axis
  auto* smoke = GameObject::Create("Smoke", chairObject)->AddComponent<engine::ParticleSystem>();
  smoke->loop = true;
  smoke->rateOverTime = 12;
  auto* chair = chairObject->AddComponent<Chair>();
  chair->pipeFire = fire;
  chair->smoke = smoke;
  chairObject->SetActive(true);
  EXPECT_EQ(chair->Emission(), 0.0f) << "no smoke until the first puff";

  float maxAlpha = 0;
  // 720 steps. At sixty a second that is twelve seconds, which covers two whole cycles and part of
  // a third.
  for (int frame = 0; frame < 60 * 12; ++frame) {
    harness.Step();
    const float t = engine::Time::time();
    const float cycle = std::fmod(t, Chair::CycleSeconds);
    // The puff lasts from second 2 to second 3 of a cycle. The 0.05 s on either side of both edges
    // belongs to neither window, so a switch that lands a frame early or late does not fail the
    // test.
    const bool puffing = cycle > 2.05f && cycle < 2.95f;
    const bool quiet = cycle < 1.95f || cycle > 3.05f;
    if (puffing) {
      EXPECT_EQ(smoke->rateOverTime, Chair::SmokeRate) << "t " << t;
    }
    if (quiet) {
      EXPECT_EQ(smoke->rateOverTime, 0.0f) << "t " << t;
    }
    // The first cycle is left out. After that the highest alpha in the burning window is kept and
    // judged once after the loop, because the glow need not be strong in every frame of it.
    if (t > 5.1f && cycle > 1.3f && cycle < 1.45f) maxAlpha = std::max(maxAlpha, fire->color.a);
    if (t > 5.1f && cycle > 4.5f) {
      EXPECT_LT(fire->color.a, 0.25f) << "t " << t;
    }

    const glm::vec3 forward = chairObject->Forward();
    // atan2 answers between -180 and 180 degrees, so a heading of 200 reads as -160, hence the 360
    // taken off.
    EXPECT_NEAR(std::atan2(forward.x, forward.z), glm::radians(200.0f - 360.0f), 1e-3f)
        << "keeps its heading";
    const float pitch = glm::degrees(std::asin(-forward.y));
    // The rocking swings between 0 and 20 degrees about a mean of 10. At t = 0 the pitch is 10,
    // and about 1.57 s later it is 20.
    EXPECT_NEAR(pitch, 10.0f + 10.0f * std::sin(t), 0.05f);
  }
  EXPECT_GT(maxAlpha, 0.35f) << "the pipe glows while it burns";
}

}  // namespace
