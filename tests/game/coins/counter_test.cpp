// The numeric badge: shown above 0, popping when it appears (and on every change when repeatable).
#include "game/simulation/coins/Counter.h"

#include <gtest/gtest.h>

#include "tests/game/coins/CoinsFixture.h"

namespace {

using game::simulation::Counter;

// Runs one scenario twice on a Counter in badge style, with repeatable pops off and then on. Each
// run builds the badge from JSON, drives it through SetValue with a value and a delay, and steps
// the harness to let a pop wait and finish. The value goes 0, 3, 4, 4, 0, so each step relies on
// the state the previous one left.
class Badge : public coins_test::CoinsScene, public ::testing::WithParamInterface<bool> {
 protected:
  Counter* MakeBadge(bool repeatable) {
    auto* object = engine::Prefabs::Instantiate(nlohmann::json::parse(R"({
      "name": "Badge", "components": [{"type": "Counter", "label": "Count", "style": "badge"}],
      "children": [{"name": "Count", "components": [{"type": "Text"}]}]})"));
    auto* counter = object->GetComponent<Counter>();
    counter->repeatablePop = repeatable;
    return counter;
  }
};

TEST_P(Badge, HidesAtZeroAndPopsWhenItAppears) {
  const bool repeatable = GetParam();
  Counter* badge = MakeBadge(repeatable);
  auto* text = badge->GetGameObject().FindChild("Count")->GetComponent<engine::Text>();

  badge->SetValue(0, 0);
  EXPECT_FALSE(badge->Shown());
  EXPECT_FALSE(badge->IsPlaying());

  // The 0.25 is the pop's delay in seconds: text and visibility change at once, while the scale
  // stays at 1 for the six frames stepped next.
  badge->SetValue(3, 0.25f);
  EXPECT_TRUE(badge->Shown());
  EXPECT_EQ(text->text, "3");
  EXPECT_TRUE(badge->IsPlaying());
  harness.Step(6);
  EXPECT_EQ(badge->GetGameObject().LocalScale(), glm::vec3(1.0f)) << "the pop waits for its delay";
  harness.StepSeconds(1);
  EXPECT_FALSE(badge->IsPlaying()) << "a badge pops once";

  badge->SetValue(4, 0);
  EXPECT_EQ(text->text, "4");
  EXPECT_EQ(badge->IsPlaying(), repeatable);

  // Comparing "4" with "4" could not reveal a needless rewrite, so the version is compared
  // instead.
  const auto version = text->version;
  badge->SetValue(4, 0);
  EXPECT_EQ(text->version, version) << "the same value changes nothing";

  badge->SetValue(0, 0);
  EXPECT_FALSE(badge->Shown());
  EXPECT_FALSE(badge->IsPlaying());
}

INSTANTIATE_TEST_SUITE_P(Counter, Badge, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Repeatable" : "OnAppearing"; });

}  // namespace
