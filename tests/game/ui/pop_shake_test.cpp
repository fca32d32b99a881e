// Pops and shakes: one-shot and looping pulses on unscaled time, delayed starts, and what stops them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Application.h"
#include "engine/Display.h"
#include "engine/Time.h"
#include "game/ui/toolkit/Pop.h"
#include "game/ui/toolkit/Shake.h"
#include "tests/support/Harness.h"

using game::state::Curve;
using game::ui::Pop;
using game::ui::Shake;
using testing_support::Harness;

namespace {

constexpr double kDt = 0.01;

// A tent: 0 at both ends, 1 in the middle, so "moving" and "at rest" are easy to tell apart.
Curve Tent() {
  // Tangents are flat at each key, so the curve levels off at its peak and a frame of timing error
  // there changes the value very little.
  return Curve({{0, 0}, {0.5f, 1}, {1, 0}});
}

Pop* MakePop(float amplitude, float duration, float interval) {
  auto* pop = engine::GameObject::Create("Badge")->AddComponent<Pop>();
  pop->popCurve = Tent();
  pop->popAmplitude = amplitude;
  pop->popDuration = duration;
  pop->popInterval = interval;
  return pop;
}

Shake* MakeShake(float amplitude, float duration, float interval) {
  auto* shake = engine::GameObject::Create("Button")->AddComponent<Shake>();
  shake->shakeCurve = Tent();
  shake->InitializeAnimation(amplitude, duration, interval);
  return shake;
}

// The scale is 1 plus amplitude times the curve, so amplitude 0.4 peaks at 1.4 and rest is exactly
// 1.
float Scale(Pop* pop) {
  return pop->GetGameObject().LocalScale().x;
}
// A shake turns the object about z by amplitude times the curve, in degrees, and rest is 0.
float Angle(Shake* shake) {
  return shake->GetGameObject().LocalEulerAngles().z;
}

// Samples `seconds` of frames and records whether each frame was away from rest.
template <class F>
std::vector<bool> Moving(Harness& h, double seconds, F&& awayFromRest) {
  std::vector<bool> out;
  const int frames = static_cast<int>(seconds / kDt + 0.5);
  for (int i = 0; i < frames; ++i) {
    h.Step(1, kDt);
    // Sampled after the step, so entry i describes the state once i + 1 frames have passed.
    out.push_back(awayFromRest());
  }
  return out;
}

// Counts over the half-open range from..to and stops at the end of the samples, so a window may
// reach past them.
int CountTrue(const std::vector<bool>& v, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from; i < to && i < v.size(); ++i)
    n += v[i] ? 1 : 0;
  return n;
}

TEST(Pop, WithoutIntervalPlaysOnceAndReturnsToScaleOne) {
  Harness h;
  auto* pop = MakePop(0.4f, 0.5f, 0);
  h.Step(1, kDt);
  pop->PlayAnimation();
  h.StepSeconds(0.25, kDt);
  // Halfway through the 0.5 s pop the tent is at 1. The next 0.3 s carry it past the end.
  EXPECT_NEAR(Scale(pop), 1.4f, 0.01f);
  h.StepSeconds(0.3, kDt);
  EXPECT_FALSE(pop->IsPlaying());
  EXPECT_FLOAT_EQ(Scale(pop), 1.0f);
}

TEST(Pop, IntervalCountsFromTheStartOfThePreviousPop) {
  Harness h;
  engine::Time::SetTimeScale(3);  // interface motion ignores the game's speed
  auto* pop = MakePop(0.4f, 0.2f, 0.5f);
  h.Step(1, kDt);
  pop->PlayAnimation();
  const auto moving = Moving(h, 1.5, [&] { return std::abs(Scale(pop) - 1) > 1e-3f; });
  // Pops start at 0, 0.5 and 1.0 s and each lasts 0.2 s.
  for (int start : {0, 50, 100}) {
    // Asks for 17 of 20 frames because the frames at either end may count as rest. The quiet
    // window below likewise leaves out the frames on its borders.
    EXPECT_GE(CountTrue(moving, start, start + 20), 17) << "pop starting at frame " << start;
    EXPECT_EQ(CountTrue(moving, start + 21, start + 49), 0) << "rest after frame " << start;
  }
  EXPECT_TRUE(pop->IsPlaying());
}

TEST(Pop, DelayedStartWaitsAtRestAndRepeatedPlayIsIgnored) {
  Harness h;
  auto* pop = MakePop(0.4f, 0.2f, 0);
  h.Step(1, kDt);
  pop->PlayAnimation(0.3f);
  // A pop waiting for its delay already counts as playing, which is why a second PlayAnimation is
  // ignored.
  EXPECT_TRUE(pop->IsPlaying());
  h.StepSeconds(0.2, kDt);
  EXPECT_FLOAT_EQ(Scale(pop), 1.0f);
  pop->PlayAnimation(0);  // must not pull the start forward
  h.StepSeconds(0.05, kDt);
  EXPECT_FLOAT_EQ(Scale(pop), 1.0f);
  h.StepSeconds(0.15, kDt);
  // In total 0.4 s have passed: 0.3 s of delay and 0.1 s of a 0.2 s pop, its peak. Had the second
  // call restarted it at 0.2 s, the pop would be over by now.
  EXPECT_NEAR(Scale(pop), 1.4f, 0.01f);
}

TEST(Pop, ZeroDurationDoesNotProduceNonsenseScale) {
  Harness h;
  auto* pop = MakePop(0.4f, 0, 0);
  h.Step(1, kDt);
  pop->PlayAnimation();
  h.Step(1, kDt);
  // Progress is elapsed time over duration, so a zero duration risks a division by zero reaching
  // the transform.
  EXPECT_TRUE(std::isfinite(Scale(pop)));
  h.Step(1, kDt);
  EXPECT_FLOAT_EQ(Scale(pop), 1.0f);
  EXPECT_FALSE(pop->IsPlaying());
}

TEST(Shake, IntervalTwoDurationOneWobblesForOneSecondInEveryTwo) {
  Harness h;
  auto* shake = MakeShake(-5, 1, 2);
  h.Step(1, kDt);
  shake->PlayAnimation();
  const auto moving = Moving(h, 6, [&] { return std::abs(Angle(shake)) > 1e-3f; });
  // Six seconds with an interval of 2 hold three wobbles, starting at frames 0, 200 and 400.
  for (int start : {0, 200, 400}) {
    EXPECT_GE(CountTrue(moving, start, start + 100), 97) << "wobble starting at frame " << start;
    EXPECT_EQ(CountTrue(moving, start + 101, start + 199), 0) << "still after frame " << start;
  }
}

TEST(Shake, ZeroIntervalHoldsTheLastPoseUntilStopped) {
  Harness h;
  auto* shake = engine::GameObject::Create("Button")->AddComponent<Shake>();
  // Ends at 1 and not at 0, so a held last pose shows as 10 degrees. With the tent, holding and
  // resting would look the same.
  shake->shakeCurve = Curve({{0, 0}, {1, 1}});
  shake->InitializeAnimation(10, 0.5f, 0);
  h.Step(1, kDt);
  shake->PlayAnimation();
  h.StepSeconds(2, kDt);
  EXPECT_NEAR(Angle(shake), 10, 1e-3);
  shake->StopAnimation();
  h.Step(1, kDt);
  EXPECT_NEAR(Angle(shake), 0, 1e-4);
}

TEST(Shake, KeepsTheObjectsOtherAxes) {
  Harness h;
  auto* shake = MakeShake(-5, 1, 2);
  h.Step(1, kDt);
  // A turn about y set by someone else; the shake must replace the z angle alone.
  shake->GetGameObject().SetLocalEulerAngles({0, 30, 0});
  shake->PlayAnimation();
  h.StepSeconds(0.5, kDt);
  const glm::vec3 e = shake->GetGameObject().LocalEulerAngles();
  EXPECT_NEAR(e.y, 30, 0.01);
  EXPECT_NEAR(e.z, -5, 0.1);
}

// Frames nobody sees leave the widget unturned; the pulse keeps its time, so the first drawn frame
// after them shows the pose of a shake that was drawn all along.
float PoseAfterTwoSeconds(bool headless) {
  Harness h;
  auto* shake = MakeShake(-5, 1, 2);
  h.Step(1, kDt);
  shake->PlayAnimation();
  h.StepSeconds(0.2, kDt);
  const float before = Angle(shake);
  // Both runs step the same number of frames and differ only in visibility, so their final poses
  // can be compared directly.
  engine::Display::SetVisible(!headless);
  h.StepSeconds(2.1, kDt);
  if (headless) {
    // Compared exactly: the angle must not have been written at all.
    EXPECT_EQ(Angle(shake), before) << "not turned while nobody looks";
  }
  engine::Display::SetVisible(true);
  h.Step(1, kDt);
  EXPECT_TRUE(shake->IsPlaying());
  return Angle(shake);
}

TEST(Shake, HeadlessFramesKeepThePulsesTimeWithoutTurningTheWidget) {
  const float drawn = PoseAfterTwoSeconds(false);
  // About 2.31 s in, a shake repeating every 2 s is 0.31 s into its second wobble, where the tent
  // is near 0.68 and the angle near −3.4 degrees. A pose at rest would make the comparison below
  // meaningless.
  EXPECT_GT(std::abs(drawn), 1.0f) << "mid-wobble";
  EXPECT_NEAR(PoseAfterTwoSeconds(true), drawn, 1e-3);
}

// What happens to a playing animation when its object is disabled or the app is paused.
TEST(PopAndShake, DisablingStopsOnlyThePopPausingStopsBoth) {
  Harness h;
  auto* pop = MakePop(0.4f, 1, 2);
  auto* shake = MakeShake(-5, 1, 2);
  h.Step(1, kDt);
  pop->PlayAnimation();
  shake->PlayAnimation();
  h.Step(10, kDt);

  // Both objects go off and on with no frame between, so the difference comes from the disabling
  // itself.
  pop->GetGameObject().SetActive(false);
  shake->GetGameObject().SetActive(false);
  pop->GetGameObject().SetActive(true);
  shake->GetGameObject().SetActive(true);
  EXPECT_FALSE(pop->IsPlaying());
  EXPECT_TRUE(shake->IsPlaying());

  // The pop was stopped above and has to be playing again for the pause to have something to stop.
  pop->PlayAnimation();
  h.Step(10, kDt);
  engine::Application::SetPaused(true);
  EXPECT_FALSE(pop->IsPlaying());
  EXPECT_FALSE(shake->IsPlaying());
  engine::Application::SetPaused(false);
  h.Step(1, kDt);
  EXPECT_FALSE(pop->IsPlaying()) << "resuming restarts nothing";
  EXPECT_FALSE(shake->IsPlaying());
  // Stopping must also bring the widgets back to rest, not freeze them in the middle of a pulse.
  EXPECT_FLOAT_EQ(Scale(pop), 1.0f);
  EXPECT_NEAR(Angle(shake), 0, 1e-4);
}

}  // namespace
