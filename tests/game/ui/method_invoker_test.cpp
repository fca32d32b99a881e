// Delayed calls: at least one frame, then both the frames and the unscaled seconds must have passed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/Time.h"
#include "game/ui/toolkit/MethodInvoker.h"
#include "tests/support/Harness.h"

using game::ui::MethodInvoker;
using testing_support::Harness;

namespace {

// Hands a callable to MethodInvoker::Delay, steps the harness in 0.01 s frames and records the
// frame in which it runs. One parameter table drives both overloads, by frames and by seconds; the
// two plain tests cover an invoker destroyed with a call pending and a scene that starts without
// one.
constexpr double kDt = 0.01;

struct DelayCase {
  const char* name;
  bool framesForm;
  int frames;
  float seconds;
  float timeScale;
  int expectFrame;  // the frame after the call in which the method runs (1 = the next frame)
};

void PrintTo(const DelayCase& c, std::ostream* os) {
  *os << c.name;
}

class MethodInvokerDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(MethodInvokerDelay, RunsOnTheExpectedFrame) {
  const DelayCase& c = GetParam();
  Harness h;
  engine::Time::SetTimeScale(c.timeScale);
  engine::GameObject::Create("Invoker")->AddComponent<MethodInvoker>();
  h.Step(1, kDt);

  int ranAt = -1, runs = 0, frame = 0;
  auto method = [&] {
    // Captured by reference, so this reads the loop counter at the moment of the run; a call made
    // inside Delay would record 0.
    ranAt = frame;
    ++runs;
  };
  if (c.framesForm) {
    // The argument's type picks the overload: an int counts frames, a float counts seconds.
    MethodInvoker::Delay(method, c.frames);
  } else {
    MethodInvoker::Delay(method, c.seconds);
  }
  EXPECT_EQ(runs, 0) << "never runs inside the call";
  // Runs five frames past the expected one, so a repeated call would show up in the run count.
  for (frame = 1; frame <= c.expectFrame + 5; ++frame)
    h.Step(1, kDt);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ranAt, c.expectFrame);
}

// A quarter second at 0.01 s a frame is 25 frames. The rows with time scale 0 and 4 expect the
// same 25, which holds the delay to unscaled time.
INSTANTIATE_TEST_SUITE_P(Cases, MethodInvokerDelay,
                         ::testing::Values(DelayCase{"ZeroFramesIsNextFrame", true, 0, 0, 1, 1},
                                           DelayCase{"OneFrame", true, 1, 0, 1, 1},
                                           DelayCase{"ThreeFrames", true, 3, 0, 1, 3},
                                           DelayCase{"ZeroSecondsIsNextFrame", false, 0, 0, 1, 1},
                                           DelayCase{"QuarterSecond", false, 0, 0.25f, 1, 25},
                                           DelayCase{"UnscaledWhenGamePaused", false, 0, 0.25f, 0, 25},
                                           DelayCase{"UnscaledWhenGameFast", false, 0, 0.25f, 4, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MethodInvoker, CallIsLostWithItsInvoker) {
  Harness h;
  auto* invoker = engine::GameObject::Create("Invoker")->AddComponent<MethodInvoker>();
  int runs = 0;
  MethodInvoker::Delay([&] { ++runs; }, 0.1f);
  engine::Object::Destroy(&invoker->GetGameObject());
  // The call was due after 0.1 s; waiting 0.5 s proves it dropped rather than late.
  h.StepSeconds(0.5, kDt);
  EXPECT_EQ(runs, 0);

  // The next call finds (or makes) a live invoker again.
  MethodInvoker::Delay([&] { ++runs; }, 1);
  // The delay above is the int 1, so it means one frame, not one second.
  h.Step(1, kDt);
  EXPECT_EQ(runs, 1);
}

TEST(MethodInvoker, SceneWithoutInvokerGetsOne) {
  Harness h;
  int runs = 0;
  MethodInvoker::Delay([&] { ++runs; }, 0);
  h.Step(1, kDt);
  EXPECT_EQ(runs, 1);
  EXPECT_NE(engine::GameObject::Find("MethodInvoker"), nullptr);
}

}  // namespace
