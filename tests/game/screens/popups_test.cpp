// One popup at a time: what the game opens by itself (the level-up, a booster offer, the rating
// prompt) waits while another popup is up, and opens once it has closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "game/ui/Boosters.h"
#include "game/ui/LevelUp.h"
#include "tests/game/screens/ScreensFixture.h"

namespace {

using game::ui::LevelUp;
using game::ui::Result;
using namespace game::state;

const char* const kPopups[] = {
    "LevelUp", "TimeBoosterPopup", "CoinsBoosterPopup", "VehiclesList", "ShopScreen", "Settings", "RateUs"};

class Popups : public screens_test::Screens {
 protected:
  // The popups a player can see this frame (shown, or fading in or out).
  std::vector<std::string> Showing() const {
    std::vector<std::string> names;
    for (const char* name : kPopups) {
      engine::GameObject* popup = interface->FindChild(name);
      if (popup && popup->ActiveInHierarchy() && engine::GroupAlpha(*popup) > 0) names.emplace_back(name);
    }
    return names;
  }
  static std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
      out += (out.empty() ? "" : " + ") + n;
    return out;
  }
  // Pays until the level is complete (the popup is then due 0.75 s later).
  static void FillLevel() {
    while (Manager::Level().Value() >= Manager::TargetLevel())
      Manager::Charge();
  }
};

TEST_F(Popups, ALevelCompletedUnderABoosterOfferOpensWhenTheOfferCloses) {
  Enter();
  int hidden = 0;
  Manager::OnBoosterPopup.Invoke(BoosterType::Time, [&hidden] { ++hidden; });
  harness.StepSeconds(1);
  ASSERT_EQ(Showing(), std::vector<std::string>{"TimeBoosterPopup"});

  FillLevel();
  harness.StepSeconds(3);
  EXPECT_FALSE(LevelUp::IsActive()) << "the level-up waits behind the offer";
  EXPECT_EQ(Showing(), std::vector<std::string>{"TimeBoosterPopup"});
  EXPECT_EQ(Manager::Level().Value(), 1) << "nothing is paid before the popup was seen";

  ASSERT_TRUE(harness.Press(Find("TimeBoosterPopup/Window/Close")));
  ASSERT_TRUE(harness.StepUntil([] { return LevelUp::IsActive(); }, 60));
  EXPECT_EQ(hidden, 1);
  harness.StepSeconds(1);
  EXPECT_EQ(Showing(), std::vector<std::string>{"LevelUp"});
  ASSERT_TRUE(harness.Press(Find("LevelUp/Window/Buttons/CollectButton")));
  ASSERT_TRUE(harness.StepUntil([] { return Manager::Level().Value() == 2; }, 300));
}

TEST_F(Popups, ALevelUpDueWhileThePlayerBrowsesWaitsForTheScreenToClose) {
  Enter();
  ASSERT_TRUE(harness.Press(Find("HUD/VehiclesButton")));
  harness.StepSeconds(1);
  FillLevel();
  harness.StepSeconds(3);
  EXPECT_FALSE(LevelUp::IsActive());
  EXPECT_EQ(Showing(), std::vector<std::string>{"VehiclesList"});
  // Nothing of the waiting popup shows over or under the list, its confetti included.
  EXPECT_FALSE(Find("LevelUp")->ActiveSelf());

  ASSERT_TRUE(harness.Press(Find("VehiclesList/Window/Close")));
  ASSERT_TRUE(harness.StepUntil([] { return LevelUp::IsActive(); }, 60));
  harness.StepSeconds(1);
  EXPECT_EQ(Showing(), std::vector<std::string>{"LevelUp"});
}

TEST_F(Popups, AnOfferForAPopupOfTheGoneSceneStillTellsTheScheduler) {
  Enter();
  ASSERT_TRUE(harness.Press(Find("HUD/ShopButton")));
  harness.StepSeconds(1);
  int hidden = 0;
  Manager::OnBoosterPopup.Invoke(BoosterType::Coins, [&hidden] { ++hidden; });
  harness.StepSeconds(1);
  EXPECT_EQ(Showing(), std::vector<std::string>{"ShopScreen"});
  engine::Object::Destroy(interface);
  harness.Step(2);
  EXPECT_EQ(hidden, 1) << "the waiting offer's completion runs when its popup goes";
}

// A player pressing whatever is on top, for ten minutes of a station that keeps paying: levels,
// booster offers, rating prompts and the screens behind the buttons come and go, and never two at
// once.
TEST_F(Popups, NeverTwoShowAtOnceWhateverThePlayerPresses) {
  Enter();
  std::vector<engine::GameObject*> buttons;
  const auto collect = [&buttons](const auto& self, engine::GameObject& go) -> void {
    if (go.GetComponent<engine::Button>()) buttons.push_back(&go);
    for (engine::GameObject* child : go.Children())
      self(self, *child);
  };
  collect(collect, *interface);
  ASSERT_GT(buttons.size(), 20u);
  std::mt19937 player(7);  // the test's own choices, apart from the game's random source
  int most = 0, levelUps = 0, offers = 0;
  Manager::OnBoosterPopup.Add([&offers](BoosterType, const Action&) { ++offers; });
  for (int frame = 0; frame < 10 * 60 * 60; ++frame) {
    if (frame % 200 == 0) Manager::Charge();
    if (!videos.requests.empty() && frame % 90 == 0)
      videos.Answer(player() % 10 < 7 ? Result::Success : Result::Fail);
    if (frame % 45 == 0) {
      harness.Press(buttons[player() % buttons.size()]);  // lands only when nothing covers it
    }
    harness.Step();
    harness.AdvanceWallClock(
        std::chrono::duration<double>(testing_support::Harness::kFrame));  // boosters end
    const auto showing = Showing();
    most = std::max(most, static_cast<int>(showing.size()));
    ASSERT_LE(showing.size(), 1u) << "at frame " << frame << ": " << Join(showing);
    if (LevelUp::IsActive()) ++levelUps;
  }
  EXPECT_EQ(most, 1);
  EXPECT_GT(levelUps, 0);
  EXPECT_GT(offers, 0) << "the manager made booster offers";
  EXPECT_GT(Manager::Level().Value(), 3);
}

}  // namespace
