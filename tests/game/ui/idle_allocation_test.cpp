// Idle interface frames must not touch the heap: a scene full of shown and hidden panels, resting and
// looping pops and shakes, is stepped after warm-up while every operator new is counted.
#include <gtest/gtest.h>

#include "app/alloc/AllocationCounter.h"
#include "game/ui/toolkit/Pop.h"
#include "game/ui/toolkit/Shake.h"
#include "game/ui/toolkit/SlicedPanel.h"
#include "game/ui/toolkit/UiStyles.h"
#include "tests/game/ui/UiFixture.h"
#include "tests/support/Harness.h"

namespace {

using game::ui::Panel;

TEST(IdleInterface, StepsWithoutAllocating) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  testing_support::Harness h;
  auto* canvas = ui_test::MakeCanvas();
  auto* shown = ui_test::MakePanel("Shown", canvas, [](Panel& p) { p.enabledOnActivation = true; });
  ui_test::MakePanel("Hidden", canvas);
  auto* sliced = ui_test::MakePanel<game::ui::SlicedPanel>("Sliced", canvas, [](game::ui::SlicedPanel& p) {
    auto* slice = ui_test::MakePanel("Slice", &p.GetGameObject());
    p.slices.push_back({slice, {}, 0.1f});
  });
  const game::state::Curve tent({{0, 0}, {0.5f, 1}, {1, 0}});
  auto* resting = shown->GetGameObject().AddComponent<game::ui::Pop>();
  resting->popCurve = tent;
  auto* looping = engine::GameObject::Create("Looping", canvas)->AddComponent<game::ui::Pop>();
  looping->popCurve = tent;
  looping->popAmplitude = 0.2f;
  looping->popDuration = 0.3f;
  looping->popInterval = 0.5f;
  auto* shake = engine::GameObject::Create("Shake", canvas)->AddComponent<game::ui::Shake>();
  shake->shakeCurve = tent;
  shake->InitializeAnimation(-5, 1, 2);

  sliced->SetActive(true);
  looping->PlayAnimation();
  shake->PlayAnimation();
  h.StepSeconds(1);  // fades and reveals finish; what remains is idle or looping

  const auto before = app::AllocationCount();
  ASSERT_GT(before, 0) << "the allocation counter is not linked";
  h.Step(300);
  EXPECT_EQ(app::AllocationCount() - before, 0u);
}

}  // namespace
