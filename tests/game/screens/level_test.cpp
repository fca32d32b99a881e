// The level bar and the level-up popup, driven by payments through the game manager.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/simulation/coins/RewardAnimation.h"
#include "game/ui/LevelBar.h"
#include "game/ui/LevelUp.h"
#include "tests/game/screens/ScreensFixture.h"

namespace {

using game::ui::LevelBar;
using game::ui::LevelUp;
using game::ui::Result;
using namespace game::state;

// [SECTION] Level bar

class Level : public screens_test::Screens {
 protected:
  // This helper and the next look their component up by path on every call and store no pointer,
  // so they can be used as soon as Enter() has run.
  LevelBar* Bar() const { return Get<LevelBar>("TopBar/LevelBar"); }
  engine::Image* Fill() const { return Get<engine::Image>("TopBar/LevelBar/Fill"); }
};

TEST_F(Level, BarShowsTheProgressWithinTheShownLevelNeverEmptyNorFull) {
  struct Case {
    int level;
    float experience;
    float progress;
  };
  // Each level spans 100 experience, so level 3 at 250 is (250 - 200) / 100 = 0.5. Level 2 at 250
  // gives 1.5 and is held at 1, because the shown level can lag behind the experience earned.
  const Case cases[] = {{1, 0, 0}, {1, 50, 0.5f}, {3, 250, 0.5f}, {2, 250, 1}, {1, 100, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", experience " << c.experience);
    Manager::Level().SetValue(c.level);
    Manager::Experience().SetValue(c.experience);
    // Only the first case sets its values before the interface exists and so tests the opening
    // state; the later ones change the values under a running bar.
    if (!interface) Enter();
    harness.StepSeconds(3);
    EXPECT_NEAR(Bar()->Value(), c.progress, 1e-3);
    // The fill keeps a margin of 0.05 at both ends: progress 0 shows 0.05, 0.5 shows 0.5 and 1
    // shows 0.95.
    EXPECT_NEAR(Fill()->fillAmount, 0.05f + 0.9f * c.progress, 1e-3);
    EXPECT_EQ(TextAt("TopBar/LevelBar/Current/Number"), std::to_string(c.level));
    EXPECT_EQ(TextAt("TopBar/LevelBar/Next/Number"), std::to_string(c.level + 1));
    EXPECT_EQ(TextAt("TopBar/LevelBar/Title"), "Level " + std::to_string(c.level));
    // The marker travels between its two end points.
    const float x0 = Get<engine::RectTransform>("TopBar/LevelBar/Point0")->anchoredPosition.x;
    const float x1 = Get<engine::RectTransform>("TopBar/LevelBar/Point1")->anchoredPosition.x;
    EXPECT_NEAR(Get<engine::RectTransform>("TopBar/LevelBar/Indicator")->anchoredPosition.x,
                x0 + (x1 - x0) * c.progress, 0.5f);
  }
}

TEST_F(Level, ExperienceFlashesTheBarWhiteAndItFadesBack) {
  Enter();
  const glm::vec4 rest = Fill()->color;
  // If the resting colour were white, neither the flash nor the fade could be told from no change.
  ASSERT_NE(rest, glm::vec4(1.0f));
  Manager::Experience().SetValue(10);
  // No frame has passed yet, so the flash has to come from the change of the value itself and not
  // from an update.
  EXPECT_EQ(Fill()->color, glm::vec4(1.0f));
  harness.StepSeconds(0.2);
  EXPECT_NE(Fill()->color, glm::vec4(1.0f));
  harness.StepSeconds(3);
  EXPECT_NEAR(glm::distance(Fill()->color, rest), 0.0f, 1e-3);
  EXPECT_NEAR(Bar()->Value(), 0.1f, 1e-3);
}

// [SECTION] Level-up popup

TEST_F(Level, PopupReportsTheLevelAndStopsSwingAcrossSevenStops) {
  Enter();
  CompleteLevel();  // ten payments of 200
  LevelUp* popup = LevelUp::Instance();
  ASSERT_TRUE(LevelUp::IsActive());
  // The caption names the level being reached, one above the level just completed.
  EXPECT_EQ(TextAt("LevelUp/Window/Header/LevelCaption"), "Level 2");
  EXPECT_EQ(TextAt("LevelUp/Window/Reward/RewardLabel"), "1.0K");
  EXPECT_EQ(TextAt("LevelUp/Window/Stats/Vehicles"), "10");
  EXPECT_EQ(TextAt("LevelUp/Window/Stats/Coins"), "2.0K");
  EXPECT_EQ(Get<engine::Image>("LevelUp/Window/World/WorldImage")->sprite, "Worlds/Prairie round");

  ASSERT_EQ(popup->StopCount(), 7);
  const int multipliers[] = {3, 4, 5, 6, 5, 4, 3};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(popup->MultiplierAt(i), multipliers[i]) << "stop " << i;

  // The pointer bounces between the end stops, resting longer at the ends than in the middle.
  std::vector<int> visited;
  std::vector<int> longestRest(7, 0);
  int run = 0;
  for (int frame = 0; frame < 60 * 4; ++frame) {
    harness.Step();
    const int index = popup->Index();
    // The run is worked out before visited grows. In the other order back() would always equal
    // index and the run would never restart.
    run = !visited.empty() && visited.back() == index ? run + 1 : 1;
    if (visited.empty() || visited.back() != index) visited.push_back(index);
    longestRest[static_cast<std::size_t>(index)] =
        std::max(longestRest[static_cast<std::size_t>(index)], run);
  }
  const std::vector<int> bounce = {0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0};
  // The full bounce is searched for inside the visited stops, so the sweep may begin at any point
  // of the recording.
  const auto at = std::search(visited.begin(), visited.end(), bounce.begin(), bounce.end());
  EXPECT_NE(at, visited.end()) << "the pointer should sweep to the right end and back";
  // At 60 frames a second 0.2 s is 12 frames, and 0.1 s is 6. The longest rest is compared because
  // the first and last visits may be cut short.
  EXPECT_EQ(longestRest[0], 12) << "0.2 s at an end";
  EXPECT_EQ(longestRest[3], 6) << "0.1 s in the middle";
  EXPECT_EQ(popup->Multiplier(), 1);
}

TEST_F(Level, AWatchedVideoOnTheMiddleStopPaysSixTimesAndFliesTenCoins) {
  Enter();
  CompleteLevel();
  LevelUp* popup = LevelUp::Instance();
  // Right after the pointer arrives in the middle, so the press lands before it moves on.
  int previous = popup->Index();
  ASSERT_TRUE(harness.StepUntil([&] {
    // An arrival needs a change from another stop, so a pointer already resting on 3 does not
    // count. previous is updated only after the comparison, which would otherwise never hold.
    const bool arrived = popup->Index() == 3 && previous != 3;
    previous = popup->Index();
    return arrived;
  }));
  // Read after CompleteLevel(), so the ten payments are already in and the difference is the
  // reward alone.
  const std::int64_t before = Manager::Coins().Value();
  ASSERT_TRUE(harness.Press("MultiplyButton"));
  ASSERT_EQ(videos.requests.size(), 1u);
  EXPECT_EQ(videos.requests[0].placement, game::ui::Video::Placement::Default);
  // The press fixes the multiplier of stop 3 before the video has answered.
  EXPECT_EQ(popup->Multiplier(), 6);
  harness.StepSeconds(0.5);
  EXPECT_EQ(popup->Index(), 3) << "the pointer stays while the video plays";

  videos.Answer(Result::Success);
  auto* coins = Get<game::simulation::RewardAnimation>("RewardCoins");
  EXPECT_EQ(coins->AnimatingCount(), 10);
  // Both flags are needed: IsActive() can drop while the fade-out still runs, and the reward is
  // paid when that ends.
  ASSERT_TRUE(harness.StepUntil([] { return !LevelUp::IsActive() && !LevelUp::IsAnimInProgress(); }, 180));
  EXPECT_EQ(Manager::Coins().Value(), before + 6 * 1000);
  EXPECT_EQ(Manager::Level().Value(), 2);
  EXPECT_FALSE(Find("LevelUp")->ActiveSelf());
  ASSERT_TRUE(harness.StepUntil([&] { return coins->AnimatingCount() == 0; }, 60 * 5)) << "the coins arrive";
}

TEST_F(Level, ACancelledVideoSwingsAgainAndTheNormalButtonPaysOnce) {
  Enter();
  CompleteLevel();
  LevelUp* popup = LevelUp::Instance();
  ASSERT_TRUE(harness.Press("MultiplyButton"));
  // The press does not wait for a certain stop, so any multiplier from 3 to 6 is right.
  EXPECT_GE(popup->Multiplier(), 3);
  videos.Answer(Result::Fail);
  EXPECT_EQ(popup->Multiplier(), 1);
  const int index = popup->Index();
  // Half a second outlasts the longest rest of 0.2 s, so a swinging pointer has had time to leave
  // this stop.
  harness.StepSeconds(0.5);
  EXPECT_NE(popup->Index(), index) << "the pointer swings again";
  EXPECT_TRUE(LevelUp::IsActive());

  const std::int64_t before = Manager::Coins().Value();
  ASSERT_TRUE(harness.Press("CollectButton"));
  EXPECT_EQ(Get<game::simulation::RewardAnimation>("RewardCoins")->AnimatingCount(), 5);
  // An impatient second press while the popup waits to close must not start a second close: its empty
  // ending would replace the one that pays, in the middle of the fade-out.
  ASSERT_TRUE(harness.Press("CollectButton"));
  ASSERT_TRUE(harness.StepUntil([] { return !LevelUp::IsActive() && !LevelUp::IsAnimInProgress(); }, 180));
  EXPECT_EQ(Manager::Coins().Value(), before + 1000);
  EXPECT_EQ(Manager::Level().Value(), 2) << "the level rises once the popup has closed";

  // The next level opens the popup again, swinging from the first stop.
  CompleteLevel();
  EXPECT_TRUE(LevelUp::IsActive());
  EXPECT_EQ(TextAt("LevelUp/Window/Header/LevelCaption"), "Level 3");
}

TEST_F(Level, WithoutAServicesBridgeAnUnavailableVideoSetsThePointerSwingingAgain) {
  game::ui::Videos::SetService(nullptr);
  game::ui::Videos::SetBuiltInAnswer(game::ui::VideoAnswer::Unavailable);
  Enter();
  CompleteLevel();
  ASSERT_TRUE(harness.Press("MultiplyButton"));
  // The built-in answer arrives some frames after the press, so the test waits for the request to
  // clear before it looks at the popup.
  ASSERT_TRUE(harness.StepUntil([] { return !game::ui::Videos::Pending(); }, 120));
  EXPECT_EQ(LevelUp::Instance()->Multiplier(), 1);
  EXPECT_TRUE(LevelUp::IsActive());
}

TEST_F(Level, ThePointerTakesItsFirstStepOnTheFirstFrame) {
  Enter();
  LevelUp::Show(LevelData(4, 10, 20, 2), nullptr);
  EXPECT_EQ(LevelUp::Instance()->Index(), 0);
  harness.Step();
  // The first visit to stop 0 has no rest at all; the 0.2 s apply when the pointer comes back to
  // it.
  EXPECT_EQ(LevelUp::Instance()->Index(), 1);
  EXPECT_EQ(TextAt("LevelUp/Window/Header/LevelCaption"), "Level 5");
}

TEST_F(Level, ASceneWithoutThePopupStillLevelsUp) {
  // No interface in this scene: the link collects at once with multiplier 1.
  engine::SceneManager::SetLoader(
      [](int) {
        engine::GameObject::Create("Manager")->AddComponent<Manager>();
        return true;
      },
      2);
  ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(1));
  // Level stays at the completed level until its reward is collected, so the loop stops once the
  // payments have pushed the target past it.
  while (Manager::Level().Value() >= Manager::TargetLevel())
    Manager::Charge();
  harness.StepSeconds(1);
  EXPECT_EQ(Manager::Level().Value(), 2);
  // Ten payments of 200 make 2000, and the plain level reward adds 1000.
  EXPECT_EQ(Manager::Coins().Value(), 2000 + 1000);
}

}  // namespace
