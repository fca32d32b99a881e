#pragma once
// A world scene with one game manager, on the test harness, with stand-ins for the parts the manager
// calls out to. Worlds and vehicles come from small records made here, so the numbers in the tests do
// not move when designers retune the content.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/SceneManager.h"
#include "game/state/Manager.h"
#include "game/state/Vehicles.h"
#include "game/state/Worlds.h"
#include "tests/game/GameRun.h"
#include "tests/support/Harness.h"

namespace state_test {

using namespace game::state;

// Subscribes to a static event for the life of the scope, as components do for their own life.
template <class... Args>
class Subscribed {
 public:
  Subscribed(engine::Event<Args...>& event, typename engine::Event<Args...>::Handler handler)
      : event_(event), id_(event.Add(std::move(handler))) {}
  ~Subscribed() { event_.Remove(id_); }
  Subscribed(const Subscribed&) = delete;
  Subscribed& operator=(const Subscribed&) = delete;

 private:
  engine::Event<Args...>& event_;
  engine::Subscription id_;
};

// One world per factor, ids 1…, prices 1000, 2000, …
inline std::unique_ptr<WorldsConfig> MakeWorlds(const std::vector<float>& factors) {
  std::string json = R"({"units": [)";
  for (std::size_t i = 0; i < factors.size(); ++i) {
    if (i) json += ",";
    json += R"({"id": )" + std::to_string(i + 1) + R"(, "name": "w", "price": )" +
            std::to_string((i + 1) * 1000) + R"(, "defaultFactor": )" + std::to_string(factors[i]) +
            R"(, "wheelParticleColor": "#FFFFFF", "levelUpOffset": [0, 0]})";
  }
  json += "]}";
  auto worlds = WorldsConfig::FromJson(json);
  EXPECT_TRUE(worlds) << worlds.Reason();
  return std::move(worlds).ValueOr(nullptr);
}

// A default type, one unlocked at level 2, one at level 3, and one by entering world index 1.
inline std::unique_ptr<VehiclesConfig> MakeVehicles() {
  auto vehicles = VehiclesConfig::FromJson(R"({"colors": ["#FF0000", "#00FF00"], "units": [
      {"name": "car", "model": "m", "color": "#FFFFFF", "analyticsId": 1},
      {"name": "van", "model": "m", "color": "#FFFFFF", "analyticsId": 2, "level": 2},
      {"name": "bus", "model": "m", "color": "#FFFFFF", "analyticsId": 3, "level": 3},
      {"name": "jeep", "model": "m", "color": "#FFFFFF", "analyticsId": 4, "world": 1}]})");
  EXPECT_TRUE(vehicles) << vehicles.Reason();
  return std::move(vehicles).ValueOr(nullptr);
}

class FakeLevelUp : public ILevelUp {
 public:
  bool active = false;
  int shows = 0;
  LevelData data;
  Action onHide;
  bool Active() const override { return active; }
  bool AnimInProgress() const override { return false; }
  void Show(const LevelData& d, Action hide) override {
    ++shows;
    data = d;
    onHide = std::move(hide);
    active = true;
  }
  // The player collects with this multiplier and the popup closes.
  void Collect(int multiplier) {
    Manager::SetMultiplier(multiplier);
    active = false;
    Action hide = std::move(onHide);
    onHide = nullptr;
    if (hide) hide();
  }
};

class FakeRateUs : public IRateUs {
 public:
  std::vector<int> shownAtLevel;
  void Show(Action onHide) override {
    shownAtLevel.push_back(Manager::Level().Value());
    if (onHide) onHide();
  }
};

class FakeServices : public IServices {
 public:
  int ratingLevel = 3;
  int ratingInterval = 5;
  int interstitials = 0;
  int RatingLevel() const override { return ratingLevel; }
  int RatingInterval() const override { return ratingInterval; }
  void ShowInterstitial(InterstitialSite) override { ++interstitials; }
  bool ReviewMode() const override { return false; }
  bool RatingEnabled() const override { return true; }
  void ShowRateUs() override {}
};

class FakeCrossPromo : public ICrossPromo {
 public:
  int shows = 0;
  void Show() override { ++shows; }
};

class FakeRemoteConfig : public IRemoteConfig {
 public:
  std::map<std::string, std::string, std::less<>> values;
  engine::Event<> fetched;
  engine::Event<>& FetchedSuccessfully() override { return fetched; }
  std::string GetValueForKey(std::string_view key) const override {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
};

class FakeBoosterButtons : public IBoosterButtons {
 public:
  bool videoInvoked = false;
  bool VideoInvoked() const override { return videoInvoked; }
};

class FakeSpawner : public ISpawner {
 public:
  bool available = true;
  std::vector<float> executedAt;  // scaled game time of each Execute
  bool Available() const override { return available; }
  void Execute() override { executedAt.push_back(engine::Time::time()); }
};

class ManagerScene : public ::testing::Test {
 protected:
  // Worlds with these default factors; the first world is the only one unlocked.
  void SetUpWorlds(const std::vector<float>& factors) {
    WorldsConfig::SetInstance(MakeWorlds(factors));
    VehiclesConfig::SetInstance(MakeVehicles());
    engine::SceneManager::SetLoader(
        [this](int index) {
          if (index == 0) return true;
          auto* object = engine::GameObject::Create("Manager");
          auto* manager = object->AddComponent<Manager>();
          for (auto& spawner : spawners)
            manager->spawners.push_back(spawner.get());
          return true;
        },
        1 + static_cast<int>(factors.size()));
  }

  void SetUp() override {
    SetUpWorlds({1.0f, 1.0f, 1.0f});
    Manager::SetLinks(links);
  }

  // Loads the scene of this world index, as travelling there does.
  void Enter(int world) { ASSERT_TRUE(engine::SceneManager::LoadSceneImmediate(world + 1)); }

  // Pays until the bar is full, then waits for the popup to be asked for.
  void CompleteLevel() {
    while (Manager::Level().Value() >= Manager::TargetLevel())
      Manager::Charge();
    harness.StepSeconds(Manager::LevelUpDelay + 0.05);
  }

  FakeLevelUp levelUp;
  FakeRateUs rateUs;
  FakeServices services;
  FakeCrossPromo crossPromo;
  FakeRemoteConfig remoteConfig;
  FakeBoosterButtons boosterButtons;
  ManagerLinks links{&levelUp, &rateUs, &services, &crossPromo, &remoteConfig, &boosterButtons};
  std::vector<std::unique_ptr<FakeSpawner>> spawners;
  // Last, so the scene is torn down while the stand-ins it points to still exist.
  // The run the program's context would own, before the harness so it outlives the scene.
  game_tests::GameRun run;
  testing_support::Harness harness;
};

}  // namespace state_test
