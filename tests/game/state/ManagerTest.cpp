/*
 * Drives the game's economy through whole scenes: payments, upgrades, level-ups, booster offers,
 * spawning, game speed, remote parameters and stored progress. A test typically prepares worlds,
 * links or spawners, enters a world so that the scene loader builds a fresh manager, then pays or
 * steps the harness and reads the static state back. That state outlives a change of scene, while
 * delayed calls and event subscriptions go with the old manager, and several tests rest on the
 * difference. Spawners must be added before a world is entered, because the loader hands them to
 * the manager at load.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/Input.h"
#include "engine/Preferences.h"
#include "game/state/Manager.h"
#include "game/state/Numbers.h"
#include "tests/game/state/StateFixture.h"

namespace {

using namespace game::state;
using state_test::FakeSpawner;
using state_test::ManagerScene;

// [SECTION] Payments and prices

struct PaymentCase {
  const char* name;
  // One world is made per entry, so the length of the list is also the number of worlds.
  std::vector<float> factors;  // default factor per world
  int world;                   // index entered
  int prices;
  bool coinsBooster;
  // Needs a world after the entered one, since the test indexes the units with `world` + 1; leave
  // it false for the last world.
  bool nextWorldUnlocked;
  std::int64_t payment;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on
// failure instead of the raw bytes of the struct.
void PrintTo(const PaymentCase& c, std::ostream* os) {
  *os << c.name;
}

class Payments : public ManagerScene, public ::testing::WithParamInterface<PaymentCase> {};

// Expected pay is 200 at price level 1 or 2375 at level 30, times 50 per world index, times 2 with
// the coins booster, times the world's own factor while the next world is locked. For
// SecondWorldCoinsBooster that is 2375 × 50 × 2 = 237500.
TEST_P(Payments, EachPaymentFollowsPricesWorldAndBoosters) {
  const PaymentCase& c = GetParam();
  SetUpWorlds(c.factors);
  // Unlocks the entered world along with those before it. This matters in the last world: here it
  // pays 200 × 2500 = 500000 without its factor 4, whereas
  // FetchedFactorsAndShopIntervalOutliveTheScene enters a last world without unlocking it first
  // and expects the factor to count.
  for (int i = 0; i <= c.world; ++i)
    WorldsConfig::Instance().units[static_cast<std::size_t>(i)]->SetUnlocked(true);
  if (c.nextWorldUnlocked)
    WorldsConfig::Instance().units[static_cast<std::size_t>(c.world) + 1]->SetUnlocked(true);
  Enter(c.world);
  Manager::Prices().SetValue(c.prices);
  if (c.coinsBooster) Manager::CoinsBooster().Activate();

  Manager::Charge();
  EXPECT_EQ(Manager::Coins().Value(), c.payment);
  EXPECT_EQ(Manager::LevelCoins().Value(), c.payment);
  // One payment counts as one vehicle and 10 experience whatever it is worth: prices, world and
  // booster change only the coins.
  EXPECT_EQ(Manager::LevelVehicles().Value(), 1);
  EXPECT_EQ(Manager::Experience().Value(), 10.0f);
  EXPECT_EQ(Manager::Run().payments, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Manager, Payments,
    ::testing::Values(PaymentCase{"FirstWorld", {1, 1, 1}, 0, 1, false, false, 200},
                      PaymentCase{"FirstWorldTopPrices", {1, 1, 1}, 0, 30, false, false, 2375},
                      PaymentCase{"CoinsBooster", {1, 1, 1}, 0, 1, true, false, 400},
                      PaymentCase{"CoinsBoosterTopPrices", {1, 1, 1}, 0, 30, true, false, 4750},
                      PaymentCase{"SecondWorld", {1, 1, 1}, 1, 1, false, false, 10000},
                      PaymentCase{"SecondWorldTopPrices", {1, 1, 1}, 1, 30, false, false, 118750},
                      PaymentCase{"SecondWorldCoinsBooster", {1, 1, 1}, 1, 30, true, false, 237500},
                      PaymentCase{"FactorWhileNextLocked", {1.5f, 1, 1}, 0, 1, false, false, 300},
                      PaymentCase{"NoFactorOnceNextUnlocked", {1.5f, 1, 1}, 0, 1, false, true, 200},
                      PaymentCase{"LastWorldIgnoresItsFactor", {1, 1, 4}, 2, 1, false, false, 500000}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the world index is set and no scene is entered, as the price comes from static state. The
// table stops at 29, the last level that can still be upgraded.
TEST_F(ManagerScene, UpgradePricesGrowWithLevelAndFiftyfoldPerWorld) {
  const std::pair<int, std::int64_t> table[] = {{1, 500},   {2, 1000},   {3, 1500},   {4, 2500},  {5, 3500},
                                                {10, 8500}, {15, 14500}, {20, 21000}, {29, 33500}};
  for (int world : {0, 1, 2}) {
    Manager::World().SetValue(world);
    // 50 to the power of the world index. Level 29 in the third world then costs 33500 × 2500 =
    // 83750000.
    const std::int64_t factor = world == 0 ? 1 : world == 1 ? 50 : 2500;
    EXPECT_EQ(Manager::WorldsProgressFactor(), factor);
    for (auto [level, price] : table) {
      SCOPED_TRACE(testing::Message() << "world " << world << " level " << level);
      EXPECT_EQ(Manager::GetUpgradePrice(level), price * factor);
    }
  }
}

// [SECTION] Upgrades

TEST_F(ManagerScene, UpgradesTakeThePriceOfTheCurrentLevelOrChangeNothing) {
  Enter(0);
  struct Case {
    const char* what;
    int level;
    std::int64_t coins;
    bool free;
    int levelAfter;
    std::int64_t coinsAfter;
  };
  // The price belongs to the level being left: from level 4 it is 2500, so 3000 coins leave 500.
  // Level 30 refuses both kinds of upgrade without taking anything.
  const Case cases[] = {
      {"exactly affordable", 1, 500, false, 2, 0},
      {"one coin short", 1, 499, false, 1, 499},
      {"dearer level", 4, 3000, false, 5, 500},
      {"free", 7, 0, true, 8, 0},
      {"top level, paid", 30, 1000000, false, 30, 1000000},
      {"top level, free", 30, 0, true, 30, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Levels and coins are written anew for each function, because the upgrade before may have
    // changed them.
    for (auto upgrade : {&Manager::UpgradePumps, &Manager::UpgradeAdvertising, &Manager::UpgradePrices}) {
      Manager::Pumps().SetValue(c.level);
      Manager::Advertising().SetValue(c.level);
      Manager::Prices().SetValue(c.level);
      Manager::Coins().SetValue(c.coins);
      upgrade(c.free);
      EXPECT_EQ(Manager::Coins().Value(), c.coinsAfter);
      const int levels =
          Manager::Pumps().Value() + Manager::Advertising().Value() + Manager::Prices().Value();
      EXPECT_EQ(levels, 2 * c.level + c.levelAfter) << "exactly one parameter moves";
    }
  }
}

// [SECTION] Level-up cycle

TEST_F(ManagerScene, TenthPaymentOpensThePopupAfterThreeQuartersOfASecond) {
  Enter(0);
  for (int i = 0; i < 9; ++i)
    Manager::Charge();
  EXPECT_EQ(Manager::TargetLevel(), 1);
  Manager::Charge();
  EXPECT_EQ(Manager::Experience().Value(), 100.0f);
  EXPECT_EQ(Manager::TargetLevel(), 2);

  // Payments before the popup opens add coins only.
  Manager::Charge();
  // Eleven payments of 200 reach the player's coins, but the level's own count stopped at ten of
  // them when the bar filled.
  EXPECT_EQ(Manager::Coins().Value(), 2200);
  EXPECT_EQ(Manager::LevelCoins().Value(), 2000);
  EXPECT_EQ(Manager::Experience().Value(), 100.0f);

  // The delay is 0.75 s of real time, 45 frames at 60 per second, so frame 44 must not show the
  // popup yet.
  harness.StepSeconds(0.73);  // 44 frames
  EXPECT_EQ(levelUp.shows, 0);
  harness.StepSeconds(0.02);
  ASSERT_EQ(levelUp.shows, 1);
  EXPECT_EQ(levelUp.data, LevelData(1, 1000, 2000, 10));

  // A payment while the popup is open adds neither experience nor level coins.
  Manager::Charge();
  EXPECT_EQ(Manager::Coins().Value(), 2400);
  EXPECT_EQ(Manager::LevelCoins().Value(), 2000);
  EXPECT_EQ(Manager::LevelVehicles().Value(), 10);
  EXPECT_EQ(Manager::Experience().Value(), 100.0f);

  // Collecting sets the multiplier and then calls the hide callback; only after that is the reward
  // paid, the level raised and the level's counts cleared.
  levelUp.Collect(3);
  EXPECT_EQ(Manager::Coins().Value(), 2400 + 3 * 1000);
  EXPECT_EQ(Manager::Level().Value(), 2);
  EXPECT_EQ(Manager::LevelCoins().Value(), 0);
  EXPECT_EQ(Manager::LevelVehicles().Value(), 0);
  EXPECT_EQ(Manager::Run().levelUps, 1);

  // The multiplier was for that level only, and the next level starts collecting at once.
  for (int i = 0; i < 10; ++i)
    Manager::Charge();
  harness.StepSeconds(0.8);
  ASSERT_EQ(levelUp.shows, 2);
  levelUp.Collect(1);
  EXPECT_EQ(Manager::Level().Value(), 3);
  EXPECT_EQ(Manager::Coins().Value(), 5400 + 2000 + 1000);
}

// Payments a second apart, as vehicles pay in play: only the one that fills the bar schedules the
// popup, however long the others leave the scene running.
TEST_F(ManagerScene, PaymentsSpreadOverTimeOpenThePopupOnlyOnceTheBarIsFull) {
  Enter(0);
  for (int i = 0; i < 9; ++i) {
    Manager::Charge();
    harness.StepSeconds(1);
    ASSERT_EQ(levelUp.shows, 0) << "after payment " << i + 1 << " of 10";
  }
  // Equal values mean the bar is not full yet: nine payments make 90 of 100 experience. Filling it
  // puts the target one above the level.
  EXPECT_EQ(Manager::Level().Value(), Manager::TargetLevel());
  Manager::Charge();
  harness.StepSeconds(0.73);
  EXPECT_EQ(levelUp.shows, 0);
  harness.StepSeconds(0.02);
  ASSERT_EQ(levelUp.shows, 1);
  EXPECT_EQ(levelUp.data, LevelData(1, 1000, 2000, 10));
}

TEST_F(ManagerScene, ALevelUpPendingInAnotherWorldIsScheduledAgainByTheNextPayment) {
  WorldsConfig::Instance().units[1]->SetUnlocked(true);
  Enter(0);
  for (int i = 0; i < 10; ++i)
    Manager::Charge();
  Enter(1);  // before the popup opened: its delayed call went with the old scene
  harness.StepSeconds(1);
  EXPECT_EQ(levelUp.shows, 0);
  // The full bar is static state and came along to this world, so the payment finds it full, adds
  // no experience and schedules the popup anew.
  Manager::Charge();
  EXPECT_EQ(Manager::Experience().Value(), 100.0f);
  harness.StepSeconds(0.8);
  EXPECT_EQ(levelUp.shows, 1);
}

struct RewardCase {
  const char* name;
  std::vector<float> intervals;  // real seconds between spawns
  float reward;
};

void PrintTo(const RewardCase& c, std::ostream* os) {
  *os << c.name;
}

class ExperienceReward : public ManagerScene, public ::testing::WithParamInterface<RewardCase> {};

// 100 / (45 / average): about 45 s of real time per level, and never fewer than 10 vehicles.
TEST_P(ExperienceReward, FollowsTheAverageSpawnIntervalAfterALevelUp) {
  Enter(0);
  for (float x : GetParam().intervals)
    Manager::AvgSpawnInterval().Add(x);
  CompleteLevel();
  EXPECT_EQ(Manager::ExperienceReward().Value(), 10.0f) << "unchanged until the level is collected";
  levelUp.Collect(1);
  EXPECT_FLOAT_EQ(Manager::ExperienceReward().Value(), GetParam().reward);
  EXPECT_FLOAT_EQ(WorldsConfig::Instance().units[0]->ExperienceReward().Value(), GetParam().reward);
}

// Quick averages 1.5 and 3.0 to 2.25 s, so 45 s hold 20 vehicles and each earns 100 / 20 = 5. Slow
// would give 100 / 5 = 20 and is cut to 10. NoSamples ends at the same cap, because an average
// without samples reads as the largest float.
INSTANTIATE_TEST_SUITE_P(Manager, ExperienceReward,
                         ::testing::Values(RewardCase{"NoSamples", {}, 10.0f},
                                           RewardCase{"Quick", {1.5f, 3.0f}, 5.0f},
                                           RewardCase{"Slow", {9.0f}, 10.0f},
                                           RewardCase{"VeryQuick", {0.45f}, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerScene, RatingPromptComesOnItsLevelsAndTheInterstitialAfterEveryLevelUp) {
  Enter(0);
  for (int level = 2; level <= 13; ++level) {
    CompleteLevel();
    levelUp.Collect(1);
  }
  EXPECT_EQ(rateUs.shownAtLevel, (std::vector<int>{3, 8, 13}));
  EXPECT_EQ(services.interstitials, 12);
  EXPECT_EQ(crossPromo.shows, 12);
}

TEST_F(ManagerScene, ARatingIntervalBelowOneOffersNoPrompt) {
  // Level 3 would prompt with the fixture's interval of 5. An interval of 0 turns the prompt off,
  // while the interstitials go on.
  services.ratingInterval = 0;
  Enter(0);
  for (int level = 2; level <= 4; ++level) {
    CompleteLevel();
    levelUp.Collect(1);
  }
  EXPECT_TRUE(rateUs.shownAtLevel.empty());
  EXPECT_EQ(services.interstitials, 3);
}

TEST_F(ManagerScene, WithoutAPopupTheLevelIsCollectedAtOnce) {
  // Empty links leave the manager without a popup or services to call, so the level-up has to
  // finish by itself, with a multiplier of 1.
  Manager::SetLinks({});
  Enter(0);
  CompleteLevel();
  EXPECT_EQ(Manager::Level().Value(), 2);
  EXPECT_EQ(Manager::Coins().Value(), 2000 + 1000);
}

TEST_F(ManagerScene, VehicleTypesUnlockOnEnteringTheirWorldAndReachingTheirLevel) {
  auto& vehicles = VehiclesConfig::Instance().units;  // car (default), van (level 2), bus (3), jeep (world 1)
  WorldsConfig::Instance().units[1]->SetUnlocked(true);
  Enter(0);
  EXPECT_FALSE(vehicles[1]->Unlocked());
  EXPECT_FALSE(vehicles[3]->Unlocked());
  // Level 2 unlocks the van but not the bus, which waits for level 3. The jeep is bound to a
  // world, so only entering that world unlocks it.
  CompleteLevel();
  levelUp.Collect(1);
  EXPECT_TRUE(vehicles[1]->Unlocked());
  EXPECT_FALSE(vehicles[2]->Unlocked());
  Enter(1);
  EXPECT_TRUE(vehicles[3]->Unlocked());
  EXPECT_TRUE(vehicles[0]->Unlocked());
}

// [SECTION] Booster offers

class BoosterOffers : public ManagerScene {
 protected:
  // The base set-up must come first: it installs the scene loader and the links that entering a
  // world relies on.
  void SetUp() override {
    ManagerScene::SetUp();
    Enter(0);
  }
  void LevelUp() {
    CompleteLevel();
    levelUp.Collect(1);
  }
  std::vector<BoosterType> offers;
  Action hide;
  // Declared last so that it is destroyed first and unsubscribes before the members its handler
  // writes to are gone.
  state_test::Subscribed<BoosterType, Action> onOffer{Manager::OnBoosterPopup,
                                                      [this](BoosterType type, Action onHide) {
                                                        offers.push_back(type);
                                                        hide = std::move(onHide);
                                                      }};
};

TEST_F(BoosterOffers, ComeThirtySecondsAfterALevelUpOncePerLevel) {
  // Twice the 30 s wait passes, so only the missing level-up can be holding the offer back.
  harness.StepSeconds(60);
  EXPECT_TRUE(offers.empty()) << "no offer before the first level-up";
  LevelUp();
  harness.StepSeconds(29.9);
  EXPECT_TRUE(offers.empty());
  harness.StepSeconds(0.2);
  ASSERT_EQ(offers.size(), 1u);
  harness.StepSeconds(10);
  EXPECT_EQ(offers.size(), 1u) << "one at a time";

  const int interstitials = services.interstitials;
  hide();
  EXPECT_EQ(services.interstitials, interstitials + 1);
  harness.StepSeconds(120);
  EXPECT_EQ(offers.size(), 1u) << "none until the next level-up";

  LevelUp();
  harness.StepSeconds(30.1);
  EXPECT_EQ(offers.size(), 2u);
}

TEST_F(BoosterOffers, WaitWhileABoosterRunsOrItsVideoIsPending) {
  LevelUp();
  Manager::TimeBooster().Activate();
  harness.StepSeconds(60);
  EXPECT_TRUE(offers.empty());
  // Moving the wall clock on ends the booster. The pending video is set before another frame is
  // stepped, so no frame runs with neither holding the offer back. Once it clears, one frame is
  // enough, as the 30 s wait is long over.
  harness.AdvanceWallClock(std::chrono::seconds(121));
  boosterButtons.videoInvoked = true;
  harness.StepSeconds(5);
  EXPECT_TRUE(offers.empty());
  boosterButtons.videoInvoked = false;
  harness.Step();
  EXPECT_EQ(offers.size(), 1u);
}

TEST_F(BoosterOffers, NeverWhileALevelUpIsPending) {
  LevelUp();
  // The bar fills at 29.5 s and the popup opens at about 30.25 s, so the offer falls due at 30 s
  // while the popup is scheduled but not yet open. The later steps cover the open popup.
  harness.StepSeconds(29.5);
  for (int i = 0; i < 10; ++i)
    Manager::Charge();  // schedules the next popup
  harness.StepSeconds(1);
  EXPECT_TRUE(levelUp.active);
  harness.StepSeconds(5);
  EXPECT_TRUE(offers.empty());
}

// [SECTION] Spawning

TEST_F(ManagerScene, SpawnsFirstOnTheFirstFrameThenEveryFourToEightSecondsOfGameTime) {
  spawners.push_back(std::make_unique<FakeSpawner>());
  Enter(0);
  harness.Step();
  ASSERT_EQ(spawners[0]->executedAt.size(), 1u);
  EXPECT_EQ(Manager::AvgSpawnInterval().Value(), std::numeric_limits<float>::max()) << "first is not counted";

  // 120 real seconds are 180 game seconds, room for at least 22 gaps of 8 s. Asking for 10 spawns
  // keeps the loop below from passing on a nearly empty list.
  harness.StepSeconds(120);
  const auto& at = spawners[0]->executedAt;
  ASSERT_GE(at.size(), 10u);
  for (std::size_t i = 1; i < at.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(at[i] - at[i - 1], 4.0f);
    EXPECT_LE(at[i] - at[i - 1], 8.0f + 1.5f / 60);  // the wait ends on a frame boundary
  }
  // The average is in real seconds: game time runs 1.5 times faster.
  EXPECT_GT(Manager::AvgSpawnInterval().Value(), 4.0f / 1.5f - 0.1f);
  // Gaps of 4 to 8 game seconds are 2.67 to 5.33 real ones; the 0.1 leaves room for waits that end
  // on a frame boundary.
  EXPECT_LT(Manager::AvgSpawnInterval().Value(), 8.0f / 1.5f + 0.1f);
}

TEST_F(ManagerScene, TopAdvertisingSpawnsEveryHalfToOneSecond) {
  spawners.push_back(std::make_unique<FakeSpawner>());
  Enter(0);
  Manager::Advertising().SetValue(30);
  harness.StepSeconds(30);
  const auto& at = spawners[0]->executedAt;
  ASSERT_GE(at.size(), 30u);
  // Starts at 2, so the gap after the first spawn is not held to the short range.
  for (std::size_t i = 2; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 0.5f);
    EXPECT_LE(at[i] - at[i - 1], 1.0f + 1.5f / 60);
  }
}

TEST_F(ManagerScene, SpawnsOnlyThroughAvailableSpawnersAndRetriesEveryFrame) {
  for (int i = 0; i < 3; ++i)
    spawners.push_back(std::make_unique<FakeSpawner>());
  spawners[0]->available = false;
  spawners[2]->available = false;
  Enter(0);
  harness.StepSeconds(60);
  EXPECT_TRUE(spawners[0]->executedAt.empty());
  EXPECT_TRUE(spawners[2]->executedAt.empty());
  EXPECT_GE(spawners[1]->executedAt.size(), 5u);

  // None free: the next frame with a free one spawns at once.
  spawners[1]->available = false;
  // Twenty seconds outlast the longest wait, so a spawn is already due when a spawner frees up,
  // and one frame must be enough for it.
  harness.StepSeconds(20);
  spawners[2]->available = true;
  harness.Step();
  EXPECT_EQ(spawners[2]->executedAt.size(), 1u);
}

// [SECTION] Game speed

struct SpeedCase {
  const char* name;
  bool timeBooster;
  float base;
};

void PrintTo(const SpeedCase& c, std::ostream* os) {
  *os << c.name;
}

class GameSpeed : public ManagerScene, public ::testing::WithParamInterface<SpeedCase> {};

// The time booster doubles the base speed from 1.5 to 3, and a tap doubles whichever base holds,
// to 3 or 6.
TEST_P(GameSpeed, ATapDoublesTheSpeedWhichEasesBack) {
  if (GetParam().timeBooster) Manager::TimeBooster().Activate();
  Enter(0);
  EXPECT_EQ(engine::Time::TimeScale(), GetParam().base);
  harness.Step(10);
  EXPECT_EQ(engine::Time::TimeScale(), GetParam().base);

  engine::Input::PointerDown({500, 500});
  harness.Step();
  EXPECT_EQ(engine::Time::TimeScale(), 2 * GetParam().base);
  engine::Input::PointerUp({500, 500});
  float previous = engine::Time::TimeScale();
  // Two seconds of frames: the speed must not rise in any of them and must lose more than a tenth
  // in all, so from 3 it ends below 2.7.
  for (int i = 0; i < 120; ++i) {
    harness.Step();
    EXPECT_LE(engine::Time::TimeScale(), previous);
    previous = engine::Time::TimeScale();
  }
  EXPECT_LT(previous, 2 * GetParam().base * 0.9f);
  harness.StepSeconds(20);
  EXPECT_NEAR(engine::Time::TimeScale(), GetParam().base, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Manager, GameSpeed,
                         ::testing::Values(SpeedCase{"Base", false, 1.5f},
                                           SpeedCase{"TimeBooster", true, 3.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// [SECTION] Remote parameters and the shop video

TEST_F(ManagerScene, RemoteParametersApplyWhenTheyParse) {
  Enter(0);
  remoteConfig.values = {{"WORLD_FACTOR_1", "2.5"}, {"WORLD_FACTOR_2", "abc"}, {"SHOP_VIDEO_INTERVAL", "10"}};
  remoteConfig.fetched.Invoke();
  Manager::Charge();
  EXPECT_EQ(Manager::Coins().Value(), 500);

  // Values that are not numbers keep what was there.
  remoteConfig.values = {{"WORLD_FACTOR_1", "nan"}, {"SHOP_VIDEO_INTERVAL", ""}};
  remoteConfig.fetched.Invoke();
  Manager::Charge();
  EXPECT_EQ(Manager::Coins().Value(), 1000);

  harness.StepSeconds(9.9);
  EXPECT_FALSE(Manager::ShopVideoAvailable());
  harness.StepSeconds(0.2);
  EXPECT_TRUE(Manager::ShopVideoAvailable());
  // Two fetches, one subscription: handling the event must neither drop the handler nor add
  // another.
  EXPECT_EQ(remoteConfig.fetched.Count(), 1u);
}

// A run fetches once, at start-up: what the server said must still hold in every world travelled to.
TEST_F(ManagerScene, FetchedFactorsAndShopIntervalOutliveTheScene) {
  SetUpWorlds({1.0f, 1.0f, 1.5f});
  Enter(0);
  remoteConfig.values = {{"WORLD_FACTOR_1", "2.5"}, {"WORLD_FACTOR_2", "3"}, {"SHOP_VIDEO_INTERVAL", "10"}};
  remoteConfig.fetched.Invoke();
  remoteConfig.values.clear();  // the fetch is over; nothing is read again

  Enter(1);
  EXPECT_EQ(remoteConfig.fetched.Count(), 1u) << "the old scene's manager unsubscribed";
  Manager::Charge();
  EXPECT_EQ(Manager::Coins().Value(), 200 * 50 * 3) << "the second world's fetched factor";
  // Restarts the interval from now, so the 10 s are measured within this world.
  Manager::SetShopVideoTick(engine::Time::UnscaledTime());
  harness.StepSeconds(9.9);
  EXPECT_FALSE(Manager::ShopVideoAvailable());
  harness.StepSeconds(0.2);
  EXPECT_TRUE(Manager::ShopVideoAvailable()) << "the fetched interval, not 180 s";

  // Back in the first world, and a later fetch without the keys keeps them too.
  Enter(0);
  remoteConfig.fetched.Invoke();
  Manager::Coins().SetValue(0);
  Manager::Charge();
  EXPECT_EQ(Manager::Coins().Value(), 500);
  // A world the server did not name pays its authored factor.
  Enter(2);
  Manager::Coins().SetValue(0);
  Manager::Charge();
  // The factor 1.5 is written as 3 / 2 to stay in integers: 750000 coins.
  EXPECT_EQ(Manager::Coins().Value(), 200 * 2500 * 3 / 2);
}

TEST_F(ManagerScene, RemoteNumbersBeyondTheFloatRangeAreIgnored) {
  Enter(0);
  // The largest float is about 3.4e38, so both are well-formed numbers that a float cannot hold.
  // The payment stays at 200, from the authored factor 1.
  remoteConfig.values = {{"WORLD_FACTOR_1", "1e39"}, {"SHOP_VIDEO_INTERVAL", "-1e300"}};
  remoteConfig.fetched.Invoke();
  Manager::Charge();
  EXPECT_EQ(Manager::Coins().Value(), 200);
}

// Progress from a damaged or hand-edited store: the economy runs on without overflow (the sanitizer
// build checks the arithmetic) and each bad value is named once.
TEST_F(ManagerScene, HostileStoredProgressPlaysOnWithinRange) {
  // Written before the world is entered and before this test reads any of the values. The suffix 1
  // is the world's id, which is its index plus one.
  engine::PlayerPrefs::SetFloat("experience", std::numeric_limits<float>::infinity());
  engine::PlayerPrefs::SetInt("level", std::numeric_limits<int>::max());
  engine::PlayerPrefs::SetInt("level_vehicles", std::numeric_limits<int>::max());
  engine::PlayerPrefs::SetInt("world_pumps_1", std::numeric_limits<int>::min());
  engine::PlayerPrefs::SetFloat("world_experience_reward_1", std::numeric_limits<float>::quiet_NaN());
  Enter(0);
  EXPECT_EQ(Manager::Experience().Value(), 0.0f);  // infinity is no amount: the default
  EXPECT_EQ(Manager::Level().Value(), kMaxLevel);
  // With experience at 0 the target lies below the level, so the bar is not full and the payments
  // that follow still add experience.
  EXPECT_EQ(Manager::TargetLevel(), 1);
  EXPECT_EQ(Manager::Pumps().Value(), -kMaxStoredParameter);
  for (int i = 0; i < 20; ++i)
    Manager::Charge();
  // The limit holds for the value read from the store, and counting goes on above it, so the limit
  // has to leave room below the largest int.
  EXPECT_EQ(Manager::LevelVehicles().Value(), kMaxCount + 20);
  EXPECT_EQ(Manager::Experience().Value(), 200.0f);  // the reward read as its default, 10
  EXPECT_GT(Manager::Coins().Value(), 0);
}

TEST_F(ManagerScene, ShopVideoBecomesAvailableThreeMinutesAfterTheLastOne) {
  std::vector<bool> changes;
  // Subscribed before entering, so an event for the initial unavailable state would be recorded
  // too; the expected list has none.
  state_test::Subscribed onChange(Manager::OnShopVideoAvailabilityChange,
                                  [&](bool available) { changes.push_back(available); });
  Enter(0);
  harness.StepSeconds(179.9);
  EXPECT_FALSE(Manager::ShopVideoAvailable());
  harness.StepSeconds(0.2);
  EXPECT_TRUE(Manager::ShopVideoAvailable());
  Manager::SetShopVideoTick(engine::Time::UnscaledTime());
  harness.Step();
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(ManagerScene, CrossPromotionShowsOnTheFirstFrameAboveLevelOne) {
  Enter(0);
  harness.Step();
  EXPECT_EQ(crossPromo.shows, 0);
  Manager::Level().SetValue(2);
  // The promotion belongs to a scene's first frame, and the earlier scene spent its own at level
  // 1, so the world is entered again.
  Enter(0);
  harness.Step();
  EXPECT_EQ(crossPromo.shows, 1);
}

}  // namespace
