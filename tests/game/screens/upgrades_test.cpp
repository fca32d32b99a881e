// The upgrades panel, pressed the way a player presses it.
#include <gtest/gtest.h>

#include "game/simulation/coins/Counter.h"
#include "game/ui/ParameterButton.h"
#include "game/ui/Parameters.h"
#include "tests/game/screens/ScreensFixture.h"

namespace {

using game::ui::ParameterButton;
using game::ui::Parameters;
using game::ui::Result;
using namespace game::state;

// Presses the three upgrade buttons and checks what a press buys, what each button shows and which
// one offers a free level for a video. A position in this table is the button number that
// Button(), FreeFaces() and LooksDisabled() work with. The tests set Manager's levels, the coins
// and AdsAvailable, press, and then answer the waiting request through videos. Many checks follow
// a SetValue with no frame between, so the panel has to refresh when a value changes and not on
// its next update.
constexpr const char* kButtons[] = {"PumpsButton", "AdvertisingButton", "PricesButton"};

class Upgrades : public screens_test::Screens {
 protected:
  ParameterButton* Button(int i) const {
    return Get<ParameterButton>(std::string("Upgrades/") + kButtons[i]);
  }
  // Which buttons show the free-with-video face, as "PAP"-style flags: 1 = free face shown.
  std::string FreeFaces() const {
    // One character for each button in table order, so an offer on Advertising alone reads 010.
    std::string faces;
    for (int i = 0; i < 3; ++i)
      faces += Find(std::string("Upgrades/") + kButtons[i] + "/Free")->ActiveSelf() ? '1' : '0';
    return faces;
  }
  bool LooksDisabled(int i) const {
    // The disabled look is a change of material, so the material's name tells it apart.
    return Get<engine::Image>(std::string("Upgrades/") + kButtons[i])->material.name == "disabled";
  }
};

TEST_F(Upgrades, PressingBuysWhatTheCoinsCoverAndNothingElse) {
  struct Case {
    const char* what;
    int button;
    int levelBefore;
    std::int64_t coins;
    int levelAfter;
    std::int64_t coinsAfter;
  };
  const Case cases[] = {
      {"affordable", 0, 1, 600, 2, 100},
      {"exactly affordable, dearer level", 1, 4, 2500, 5, 0},
      {"one coin short", 2, 1, 499, 1, 499},
      // The manager would take the coins and leave the level at 30; the button must not ask.
      {"top level", 0, 30, 1'000'000, 30, 1'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset on every pass, because the flag turns on as soon as anything is affordable. Left on,
    // the press that is one coin short would ask for a video instead of doing nothing.
    Parameters::AdsAvailable().SetValue(false);
    Manager::Pumps().SetValue(c.button == 0 ? c.levelBefore : 1);
    Manager::Advertising().SetValue(c.button == 1 ? c.levelBefore : 1);
    Manager::Prices().SetValue(c.button == 2 ? c.levelBefore : 1);
    Manager::Coins().SetValue(c.coins);
    if (!interface) Enter();
    harness.Step();
    ASSERT_TRUE(harness.Press(Find(std::string("Upgrades/") + kButtons[c.button])));
    auto* parameter = c.button == 0   ? &Manager::Pumps()
                      : c.button == 1 ? &Manager::Advertising()
                                      : &Manager::Prices();
    EXPECT_EQ(parameter->Value(), c.levelAfter);
    // In the first case level 1 costs 500, so 600 coins leave 100; in the second, level 4 costs
    // all of the 2500.
    EXPECT_EQ(Manager::Coins().Value(), c.coinsAfter);
    EXPECT_TRUE(videos.requests.empty()) << "a paying press never asks for a video";
  }
}

TEST_F(Upgrades, ButtonShowsPriceLevelAndABadgeOfLevelsAffordableInARow) {
  Manager::Coins().SetValue(1500);  // levels 1 and 2 of Pumps: 500 + 1000
  Manager::Advertising().SetValue(3);
  Manager::Prices().SetValue(5);
  Enter();
  EXPECT_EQ(TextAt("Upgrades/PumpsButton/Upgrade/Price"), "500");
  EXPECT_EQ(TextAt("Upgrades/PumpsButton/Level"), "Level 1");
  EXPECT_EQ(TextAt("Upgrades/AdvertisingButton/Upgrade/Price"), "1.5K");
  EXPECT_EQ(TextAt("Upgrades/AdvertisingButton/Level"), "Level 3");
  auto* badge = Get<game::simulation::Counter>("Upgrades/PumpsButton/Badge");
  EXPECT_TRUE(badge->Shown());
  EXPECT_EQ(TextAt("Upgrades/PumpsButton/Badge/Count"), "2");
  EXPECT_TRUE(Button(0)->IsPlaying()) << "an affordable button wobbles";
  EXPECT_TRUE(Button(1)->IsPlaying()) << "1500 covers Advertising 3 once";
  EXPECT_FALSE(Button(2)->IsPlaying()) << "Prices 5 costs 3500";

  // The purchase takes 500 of the 1500. The remaining 1000 pays for level 2 exactly and for
  // nothing after it, so the badge falls from 2 to 1.
  ASSERT_TRUE(harness.Press("PumpsButton"));
  EXPECT_EQ(Manager::Pumps().Value(), 2);
  EXPECT_EQ(TextAt("Upgrades/PumpsButton/Badge/Count"), "1");
  EXPECT_EQ(TextAt("Upgrades/PumpsButton/Upgrade/Price"), "1.0K");
  EXPECT_EQ(TextAt("Upgrades/PumpsButton/Level"), "Level 2");

  Manager::Coins().SetValue(0);
  // The badge and the wobble have to stop with the change of the coins, as no frame is stepped
  // here.
  EXPECT_FALSE(badge->Shown());
  EXPECT_FALSE(Button(0)->IsPlaying());
}

TEST_F(Upgrades, TopLevelShowsTheMaxFaceWithoutBadgeWobbleOrOffer) {
  Parameters::AdsAvailable().SetValue(true);
  Manager::Pumps().SetValue(30);
  Manager::Coins().SetValue(0);
  Enter();
  EXPECT_TRUE(Find("Upgrades/PumpsButton/Max")->ActiveSelf());
  EXPECT_FALSE(Find("Upgrades/PumpsButton/Upgrade")->ActiveSelf());
  EXPECT_FALSE(Find("Upgrades/PumpsButton/Badge")->ActiveSelf());
  EXPECT_FALSE(Button(0)->IsPlaying());
  // With no coins the button cannot buy, but at the top level it shows the Max face and not the
  // disabled look.
  EXPECT_FALSE(LooksDisabled(0));
  EXPECT_EQ(FreeFaces(), "010") << "the offer passes over the button at the top";
  ASSERT_TRUE(harness.Press("PumpsButton"));
  EXPECT_EQ(Manager::Pumps().Value(), 30);
  EXPECT_TRUE(videos.requests.empty());
}

TEST_F(Upgrades, BeforeAnythingWasAffordableNothingOffersAVideoAndAllLookDisabled) {
  Manager::Coins().SetValue(0);
  Enter();
  EXPECT_EQ(FreeFaces(), "000");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(LooksDisabled(i)) << kButtons[i];
  // This press buys nothing, yet it is remembered as the last one, which decides where the offer
  // lands below.
  ASSERT_TRUE(harness.Press("AdvertisingButton"));
  EXPECT_EQ(Manager::Advertising().Value(), 1);
  EXPECT_TRUE(videos.requests.empty());

  // The first time anything is affordable the offer appears, and it is remembered for good.
  Manager::Coins().SetValue(500);
  EXPECT_TRUE(Parameters::AdsAvailable().Value());
  // An affordable button makes no offer, so the coins go back to zero to let the free face appear.
  Manager::Coins().SetValue(0);
  EXPECT_EQ(FreeFaces(), "001") << "the offer goes to the button after the one pressed last";
  EXPECT_FALSE(LooksDisabled(2)) << "the offering button can do something";
  EXPECT_TRUE(LooksDisabled(0));
  EXPECT_TRUE(LooksDisabled(1));
}

TEST_F(Upgrades, TheFreeOfferMovesOnAfterEachPressAndWrapsRound) {
  Parameters::AdsAvailable().SetValue(true);
  Manager::Coins().SetValue(0);
  Enter();
  EXPECT_EQ(FreeFaces(), "100") << "with nothing pressed yet the first button offers";

  // Each press asks for the video; a failed video grants nothing, and the next refresh hands the offer
  // to the next unaffordable button.
  const char* after[] = {"010", "001", "100"};
  for (int press = 0; press < 3; ++press) {
    SCOPED_TRACE(kButtons[press]);
    ASSERT_TRUE(harness.Press(kButtons[press]));
    ASSERT_EQ(videos.requests.size(), 1u);
    EXPECT_EQ(videos.requests[0].placement, game::ui::Video::Placement::Upgrade);
    videos.Answer(Result::Fail);
    // All three start at level 1, so a sum of 3 means that no level was granted.
    EXPECT_EQ(Manager::Pumps().Value() + Manager::Advertising().Value() + Manager::Prices().Value(), 3);
    Manager::Coins().SetValue(Manager::Coins().Value() + 1);  // any coin change refreshes the panel
    EXPECT_EQ(FreeFaces(), after[press]);
  }

  // An affordable button is skipped: with Advertising covered, the offer after Pumps goes to Prices.
  ASSERT_TRUE(harness.Press("PumpsButton"));
  videos.Answer(Result::Fail);
  Manager::Advertising().SetValue(1);
  Manager::Prices().SetValue(2);  // 1000
  // The 500 cover Pumps 1 and Advertising 1 but not Prices 2, which leaves Prices as the only
  // button that can offer.
  Manager::Coins().SetValue(500);
  EXPECT_EQ(FreeFaces(), "001");
}

TEST_F(Upgrades, AWatchedVideoGivesTheLevelFreeAndFlashesTheLevelUpText) {
  Parameters::AdsAvailable().SetValue(true);
  Manager::Coins().SetValue(0);
  Enter();
  ASSERT_TRUE(harness.Press("PumpsButton"));
  videos.Answer(Result::Success);
  EXPECT_EQ(Manager::Pumps().Value(), 2);
  // The level came from the video, so the balance stays at zero and does not go below it.
  EXPECT_EQ(Manager::Coins().Value(), 0);

  ParameterButton* pumps = Button(0);
  EXPECT_FLOAT_EQ(pumps->Highlight(), 1.0f);
  engine::GameObject* text = pumps->levelUp.Get();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Parent(), Find("Upgrades"))
      << "the level-up text sits beside the button, out of its wobble";
  auto* rect = text->GetComponent<engine::RectTransform>();
  // Taken before any frame runs, while the text is still at its resting height.
  const float rest = rect->anchoredPosition.y;
  harness.StepSeconds(0.5);
  EXPECT_GT(rect->anchoredPosition.y, rest + 40) << "it rises while the flash lasts";
  EXPECT_LT(pumps->Highlight(), 1.0f);
  EXPECT_FLOAT_EQ(text->GetComponent<engine::Text>()->color.a, pumps->Highlight());

  // Another rise starts again from the resting place.
  Manager::Pumps().SetValue(3);
  // Checked before the next frame: the text jumps back from half way up, so repeated rises do not
  // carry it further and further away.
  EXPECT_FLOAT_EQ(rect->anchoredPosition.y, rest);
  EXPECT_FLOAT_EQ(pumps->Highlight(), 1.0f);
  // The comparison with zero is exact, so the highlight has to end on 0 and not merely approach
  // it.
  ASSERT_TRUE(harness.StepUntil([&] { return pumps->Highlight() == 0; }, 60 * 30));
  // The text may return to its place only on the frame after the flash ends.
  harness.Step();
  EXPECT_FLOAT_EQ(rect->anchoredPosition.y, rest);
}

TEST_F(Upgrades, AVideoThatEndsAfterTheSceneIsGoneGrantsNothing) {
  Parameters::AdsAvailable().SetValue(true);
  Manager::Coins().SetValue(0);
  Enter();
  ASSERT_TRUE(harness.Press("PumpsButton"));
  engine::Object::Destroy(interface);
  // A frame passes after Destroy so that the buttons are gone before the answer comes.
  harness.Step();
  // The request outlives the button that made it, so its callback has to cope with a missing owner
  // and must not raise the level.
  videos.Answer(Result::Success);
  EXPECT_EQ(Manager::Pumps().Value(), 1);
}

}  // namespace
