// The heap of coins in the station follows the player's coins, one falling coin per 20.
#include <gtest/gtest.h>

#include "engine/Time.h"
#include "game/simulation/coins/CoinPile.h"
#include "game/state/Manager.h"
#include "tests/game/coins/CoinsFixture.h"

namespace {

using game::simulation::CoinPile;
using game::state::Manager;

class Pile : public coins_test::CoinsScene {
 protected:
  // The pile is moved right after it is made and before any coin is shown; the position checks
  // below are relative to (2, 0, 3).
  CoinPile* MakePile(int size) {
    auto* object = Make("CoinPile", {{"model", "Coins/PileCoin"}, {"size", size}}, "Pile");
    object->SetPosition({2, 0, 3});
    return object->GetComponent<CoinPile>();
  }
  // Counts the objects switched on in the scene. This lags behind ActiveCount, which changes
  // together with the player's coins while each object waits for its delay.
  static int Visible(const CoinPile& pile) {
    int n = 0;
    for (const auto& item : pile.Pool())
      n += item.SceneObject()->ActiveSelf() ? 1 : 0;
    return n;
  }
};

TEST_F(Pile, OneCoinPerTwentyGainedOrSpent) {
  struct Case {
    const char* what;
    std::int64_t start;   // coins when the pile is made
    std::int64_t first;   // then the coins become this…
    std::int64_t second;  // …and then this
    int afterFirst, afterSecond;
  };
  // Each change is divided by 20 on its own and the remainder is dropped: 0 to 59 gives 2, and 59
  // to 78 is a gain of 19 and gives 0, although 78 / 20 would be 3. A gain of 1000 asks for 50 but
  // stops at the pool's 12; spending 40 from there leaves 10.
  const Case cases[] = {
      {"a gain of 59 adds 2, a gain of 19 none", 0, 59, 78, 2, 2},
      {"spending 45 removes 2", 0, 200, 155, 10, 8},
      {"spending 19 removes none", 0, 45, 26, 2, 2},
      {"a full heap ignores gains", 0, 1000, 2000, 12, 12},
      {"spending from a full heap removes coins", 0, 2000, 1960, 12, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the pile exists, so the jump from the previous case's coins is not counted as a
    // change.
    Manager::Coins().SetValue(c.start);
    CoinPile* pile = MakePile(12);
    ASSERT_EQ(pile->Pool().size(), 12u);
    EXPECT_EQ(Visible(*pile), 0) << "the heap starts empty and hidden";
    Manager::Coins().SetValue(c.first);
    EXPECT_EQ(pile->ActiveCount(), c.afterFirst);
    Manager::Coins().SetValue(c.second);
    EXPECT_EQ(pile->ActiveCount(), c.afterSecond);
    harness.StepSeconds(0.6);
    EXPECT_EQ(Visible(*pile), c.afterSecond) << "every coin appears or goes within half a second";
    engine::Object::Destroy(&pile->GetGameObject());
    // Lets the destruction take effect before the next case changes the coins.
    harness.Step();
  }
}

TEST_F(Pile, ShownCoinsAppearAfterTheirDelayAboveThePileAndFallOntoTheHeap) {
  Manager::Coins().SetValue(0);
  CoinPile* pile = MakePile(5);
  // 100 / 20 is 5, exactly the size of this pool.
  Manager::Coins().SetValue(100);
  ASSERT_EQ(pile->ActiveCount(), 5);
  for (const auto& item : pile->Pool()) {
    // Read before any step, so these are the starting points: up to 0.35 to the side and 0.25 in
    // depth around the pile, one unit above it.
    const glm::vec3 p = item.SceneObject()->Position();
    EXPECT_NEAR(p.x, 2, 0.35f + 1e-4f);
    EXPECT_FLOAT_EQ(p.y, 1);
    EXPECT_NEAR(p.z, 3, 0.25f + 1e-4f);
  }
  harness.StepSeconds(4);
  EXPECT_EQ(Visible(*pile), 5);
  for (const auto& item : pile->Pool())
    EXPECT_LT(item.SceneObject()->Position().y, 0.6f) << "settled on the ground";

  // Delays run on game time: with the game stopped, nothing appears.
  Manager::Coins().SetValue(0);
  engine::Time::SetTimeScale(0);
  harness.StepSeconds(1);
  EXPECT_EQ(pile->ActiveCount(), 0);
  // Taken while time stands still, because the steps below remove the coins.
  const int stillThere = Visible(*pile);
  engine::Time::SetTimeScale(1);
  harness.StepSeconds(0.6);
  EXPECT_EQ(Visible(*pile), 0);
  EXPECT_EQ(stillThere, 5) << "coins waiting to go still wait at time scale 0";
}

}  // namespace
