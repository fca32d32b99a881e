// Coins that fly: from a paying vehicle to the coin icon (CoinPool), and from a collect button to the
// counter (RewardAnimation).
#include <gtest/gtest.h>

#include "engine/Display.h"
#include "engine/Rendering.h"
#include "engine/Time.h"
#include "engine/Ui.h"
#include "game/simulation/coins/CoinPool.h"
#include "game/simulation/coins/RewardAnimation.h"
#include "game/ui/toolkit/CanvasSpace.h"
#include "tests/game/coins/CoinsFixture.h"

namespace {

using game::simulation::CoinPool;
using game::simulation::RewardAnimation;

// Checks two pools of flying coins against one icon on a canvas. CoinPool coins start at a world
// position and head for the world point that the camera projects onto the icon, while
// RewardAnimation coins start inside a button's rectangle and stay in canvas space. In both, Show
// returns how many coins it could start, stepping the harness moves them, and finished coins
// become inactive and stay in the pool. SetUp builds the camera, canvas and icon before a test
// makes either component.
class FlyingCoins : public coins_test::CoinsScene {
 protected:
  // A camera at (0, 10, -10) looking down the z axis, and a canvas with the coin icon at the top.
  void SetUp() override {
    // The base step comes first because it registers the component types and loads the templates
    // that Make relies on.
    CoinsScene::SetUp();
    auto* camera = engine::GameObject::Create("Camera");
    camera->SetPosition({0, 10, -10});
    camera->AddComponent<engine::Camera>();
    canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    icon = Widget("CoinIcon", {540, 1800}, {96, 96});
  }

  engine::GameObject* Widget(const std::string& name, glm::vec2 at, glm::vec2 size) {
    auto* go = engine::GameObject::Create(name, canvas);
    auto* rect = go->AddComponent<engine::RectTransform>();
    // With both anchors on the canvas's (0, 0) corner, `at` is a plain canvas position, so tests
    // can expect the icon at the same (540, 1800) it was made with.
    rect->anchorMin = rect->anchorMax = {0, 0};
    rect->anchoredPosition = at;
    rect->sizeDelta = size;
    go->AddComponent<engine::Image>();
    return go;
  }

  CoinPool* MakePool(int size) {
    // The pool is given its target by name, so "CoinIcon" has to match the widget made in SetUp.
    return Make("CoinPool",
                {{"model", "Coins/FlyingCoin"},
                 {"size", size},
                 {"targetName", "CoinIcon"},
                 {"popCurve", "pop"}},
                "CoinPool")
        ->GetComponent<CoinPool>();
  }

  // Has to be set before Widget is called, since every widget is created as its child.
  engine::GameObject* canvas = nullptr;
  engine::GameObject* icon = nullptr;
};

TEST_F(FlyingCoins, PoolStartsOnlyItsFreeCoins) {
  CoinPool* pool = MakePool(10);
  EXPECT_EQ(CoinPool::Instance(), pool);
  // No frame is stepped between these calls, so no coin can come back and the free count goes 10,
  // 4, 0.
  EXPECT_EQ(pool->Show({0, 0, 0}, 6), 6);
  EXPECT_EQ(pool->Show({0, 0, 0}, 10), 4) << "10 asked for, 4 free";
  EXPECT_EQ(pool->Show({0, 0, 0}, 10), 0);
  EXPECT_EQ(pool->ActiveCount(), 10);
}

// Coins in the air stop once frames stop being drawn, every time, and none start while nobody looks.
TEST_F(FlyingCoins, HeadlessFramesStopTheCoinsInTheAir) {
  CoinPool* pool = MakePool(10);
  // The second round shows that becoming visible again lets coins start, and that the stop works
  // more than once. It asks for 4 coins instead of 3, so the two rounds differ.
  for (int round = 0; round < 2; ++round) {
    harness.Step();
    ASSERT_EQ(pool->Show({0, 0, 0}, 3 + round), 3 + round);
    engine::Display::SetVisible(false);
    harness.Step();
    EXPECT_EQ(pool->ActiveCount(), 0) << "round " << round;
    // All ten coins are free here, so the 0 comes from the hidden display and not from an empty
    // pool.
    EXPECT_EQ(pool->Show({0, 0, 0}, 3), 0);
    harness.Step();
    engine::Display::SetVisible(true);
  }
}

TEST_F(FlyingCoins, PoolCoinsFlyToTheWorldPointUnderTheIconOnRealTimeAndComeBack) {
  CoinPool* pool = MakePool(10);
  engine::Time::SetTimeScale(4);  // the game speed does not hurry the flight
  harness.Step();
  const glm::vec3 target = pool->TargetPosition();
  auto* camera = engine::Camera::Main();
  const glm::vec3 onScreen = camera->WorldToScreenPoint(target);
  EXPECT_NEAR(onScreen.x, 540, 1);
  EXPECT_NEAR(onScreen.y, 1800, 1);
  // The z of a screen point is its depth from the camera, so the target lies at a fixed distance
  // in front of it, under the icon.
  EXPECT_NEAR(onScreen.z, CoinPool::TargetDistance, 1e-3);

  const glm::vec3 vehicle(3, 0, 8);
  ASSERT_EQ(pool->Show(vehicle, 10), 10);
  for (const auto& item : pool->Pool()) {
    // Coins are scattered up to half a unit around the vehicle; the extra 1e-4 only absorbs
    // rounding.
    EXPECT_LE(glm::distance(item.SceneObject()->Position(), vehicle), 0.5f + 1e-4f);
    EXPECT_FLOAT_EQ(item.Alpha(), 1);
  }
  // After the longest wait and the third of a second of pop, every coin is out and on its way.
  harness.StepSeconds(0.9);
  for (const auto& item : pool->Pool()) {
    EXPECT_TRUE(item.SceneObject()->ActiveSelf());
    EXPECT_LT(glm::distance(item.SceneObject()->Position(), target), glm::distance(vehicle, target));
  }
  ASSERT_TRUE(harness.StepUntil([&] { return pool->ActiveCount() == 0; }, 60 * 4));
  for (const auto& item : pool->Pool())
    EXPECT_FALSE(item.SceneObject()->ActiveSelf());
  EXPECT_EQ(pool->Show(vehicle, 3), 3) << "returned coins fly again";
  // A finished flight leaves its coin faded out, so Show has to restore full alpha before the coin
  // is used again.
  EXPECT_FLOAT_EQ(pool->Pool().front().Alpha(), 1);
}

TEST_F(FlyingCoins, EachPoolCoinFadesAlone) {
  CoinPool* pool = MakePool(2);
  pool->Show({0, 0, 0}, 1);
  harness.StepUntil([&] { return pool->ActiveCount() == 0; }, 60 * 4);
  // Alpha is read after the coin has returned: it keeps its faded value until it is shown again.
  EXPECT_LT(pool->Pool()[0].Alpha(), 0.01f);
  EXPECT_FLOAT_EQ(pool->Pool()[1].Alpha(), 1) << "the coins do not share their material";
}

TEST_F(FlyingCoins, RewardCoinsStartInsideTheSourceArriveAtTheTargetAndGoBack) {
  auto* button = Widget("Button", {300, 400}, {400, 150});
  auto* animation = Make("RewardAnimation", {{"model", "UI/RewardCoin"}, {"size", 8}}, "Reward");
  // Make leaves the object at the scene root, but these coins are placed and measured in canvas
  // space, so it moves under the canvas before Show.
  animation->SetParent(canvas);
  auto* coins = animation->GetComponent<RewardAnimation>();
  coins->target = icon->GetComponent<engine::RectTransform>();

  EXPECT_EQ(coins->Show(button->GetComponent<engine::RectTransform>(), 5), 5);
  EXPECT_EQ(coins->Show(button->GetComponent<engine::RectTransform>(), 5), 3) << "the pool holds 8";
  const engine::Rect source = button->GetComponent<engine::RectTransform>()->WorldRect();
  for (const auto& item : coins->Pool()) {
    auto* coin = item.SceneObject();
    const glm::vec2 at = game::ui::CanvasPosition(*coin->GetComponent<engine::RectTransform>());
    // Starting points keep a tenth of the button's size clear on each side: for 400 by 150 that is
    // 40 and 15, leaving a 320 by 120 area.
    EXPECT_GE(at.x, source.min.x + 0.1f * source.size.x - 1e-3f);
    EXPECT_LE(at.x, source.min.x + 0.9f * source.size.x + 1e-3f);
    EXPECT_GE(at.y, source.min.y + 0.1f * source.size.y - 1e-3f);
    EXPECT_LE(at.y, source.min.y + 0.9f * source.size.y + 1e-3f);
    EXPECT_FLOAT_EQ(coin->LocalScale().x, 2);
    EXPECT_FALSE(coin->ActiveSelf()) << "shown from the next frame on, 0.01 s apart";
  }
  harness.Step();
  EXPECT_TRUE(coins->Pool()[0].SceneObject()->ActiveSelf());
  // At 0.01 s apart all eight coins are out well before 0.2 s, which leaves them time to shrink
  // from scale 2 to about 1.
  harness.StepSeconds(0.2);
  for (const auto& item : coins->Pool())
    EXPECT_NEAR(item.SceneObject()->LocalScale().x, 1, 0.05f);
  ASSERT_TRUE(harness.StepUntil([&] { return coins->AnimatingCount() == 0; }, 60 * 5));
  for (const auto& item : coins->Pool()) {
    EXPECT_FALSE(item.SceneObject()->ActiveSelf());
    // An inactive coin keeps its last position, so the arrival point can still be read after the
    // flight.
    EXPECT_LT(
        glm::distance(game::ui::CanvasPosition(*item.SceneObject()->GetComponent<engine::RectTransform>()),
                      glm::vec2(540, 1800)),
        0.1f);
  }
}

}  // namespace
