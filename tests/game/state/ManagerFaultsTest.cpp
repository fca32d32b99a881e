// Faults of the game manager that were mended: remote factors at or below zero, a level-up lost when
// its world's scene is loaded again, level-bound vehicle types below the player's level.
#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "tests/game/state/StateFixture.h"

namespace {

using namespace game::state;
using state_test::ManagerScene;

TEST_F(ManagerScene, RemoteWorldFactorsAtOrBelowZeroAreRefusedWithAWarning) {
  std::vector<std::string> warnings;
  auto previous = engine::Debug::SetSink([&](engine::LogType type, std::string_view line) {
    if (type == engine::LogType::Warning) warnings.emplace_back(line);
  });
  Enter(0);
  for (const char* bad : {"-1", "0", "-0.0", "-1e9"}) {
    SCOPED_TRACE(bad);
    warnings.clear();
    const auto before = Manager::Coins().Value();
    remoteConfig.values = {{"WORLD_FACTOR_1", bad}};
    remoteConfig.fetched.Invoke();
    Manager::Charge();
    // The authored factor 1 holds: a payment still pays 200, and the level reward stays positive.
    EXPECT_EQ(Manager::Coins().Value() - before, 200);
    EXPECT_GT(Manager::LevelReward(), 0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("WORLD_FACTOR_1"), std::string::npos);
  }
  // A positive one still applies.
  remoteConfig.values = {{"WORLD_FACTOR_1", "0.5"}};
  remoteConfig.fetched.Invoke();
  const auto before = Manager::Coins().Value();
  Manager::Charge();
  EXPECT_EQ(Manager::Coins().Value() - before, 100);
  engine::Debug::SetSink(previous);
}

TEST_F(ManagerScene, ReloadingTheWorldWhileALevelUpIsScheduledStillOpensIt) {
  Enter(0);
  while (Manager::Level().Value() >= Manager::TargetLevel())
    Manager::Charge();
  ASSERT_EQ(levelUp.shows, 0) << "scheduled, not yet shown";
  // The same world's scene again before the delay ran out: the delayed call dies with the old manager.
  Enter(0);
  harness.StepSeconds(Manager::LevelUpDelay + 0.1);
  EXPECT_EQ(levelUp.shows, 0);
  // The next payment schedules it again, and it opens.
  Manager::Charge();
  harness.StepSeconds(Manager::LevelUpDelay + 0.1);
  ASSERT_EQ(levelUp.shows, 1);
  levelUp.Collect(1);
  EXPECT_EQ(Manager::Level().Value(), 2);
  // Experience flows again.
  const float experience = Manager::Experience().Value();
  Manager::Charge();
  EXPECT_GT(Manager::Experience().Value(), experience);
}

TEST_F(ManagerScene, LevelBoundTypesBelowThePlayersLevelUnlockOnEntering) {
  // A player at level 5 whose content gained types for levels 2 and 3 (unlocked never before).
  Manager::Level().SetValue(5);
  Manager::Experience().SetValue(400);
  int unlocks = 0;
  state_test::Subscribed onUnlock(VehicleData::OnUnlock, [&](int) { ++unlocks; });
  Enter(0);
  auto& units = VehiclesConfig::Instance().units;
  EXPECT_TRUE(units[1]->Unlocked()) << "level 2 type";
  EXPECT_TRUE(units[2]->Unlocked()) << "level 3 type";
  EXPECT_FALSE(units[3]->Unlocked()) << "the world-bound type waits for its world";
  EXPECT_EQ(unlocks, 2);
  // Entering again changes nothing, so no event fires twice.
  Enter(0);
  EXPECT_EQ(unlocks, 2);
}

}  // namespace
