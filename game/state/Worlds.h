#pragma once
// The worlds of the game, in world order, and the persistent state of each: its three station
// parameters, its experience per vehicle, its unlock flag and its average spawn interval. The world at
// index i has id i + 1, and id is also its scene number. Main thread only.
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/Result.h"
#include "game/state/Average.h"
#include "game/state/Config.h"
#include "game/state/Data.h"

namespace game::state {

class WorldData : public Config {
 public:
  static constexpr std::string_view ExperiencePrefix = "world_experience_reward_";
  static constexpr std::string_view PumpsPrefix = "world_pumps_";
  static constexpr std::string_view AdvertisingPrefix = "world_advertising_";
  static constexpr std::string_view PricesPrefix = "world_prices_";
  static constexpr std::string_view DataPrefix = "world_unlocked_";
  static constexpr std::string_view AvgSpawnIntervalPrefix = "world_avg_spawn_interval_";
  static constexpr int AvgSpawnIntervalCapacity = 5;
  static constexpr int MinParameter = 1;
  static constexpr int MaxParameter = 30;

  // Raised with the world's id when the player buys it.
  static inline engine::Event<int> OnUnlock;

  // Designer data.
  float defaultFactor = 1;  // earnings factor while the next world is still locked
  int id = 0;
  std::int64_t price = 0;
  std::string name;  // localization key
  std::string icon;
  glm::vec4 wheelParticleColor{1.0f};
  bool wheelParticleContinuous = false;
  glm::vec2 levelUpOffset{0.0f};

  bool Unlocked() { return UnlockData().Value(); }
  void SetUnlocked(bool unlocked) { UnlockData().SetValue(unlocked); }

  // The holders, made on first use from the id and kept for the record's life.
  Property<bool>& UnlockData();
  Property<float>& ExperienceReward();
  Property<int>& Pumps();
  Property<int>& Advertising();
  Property<int>& Prices();
  Average& AvgSpawnInterval();

  // Buys the world when the player's coins cover the price; otherwise changes nothing.
  void Unlock(bool& success);

 private:
  std::string Key(std::string_view prefix) const { return std::string(prefix) + std::to_string(id); }

  std::unique_ptr<Property<float>> _experienceReward;
  std::unique_ptr<Property<int>> _pumps;
  std::unique_ptr<Property<int>> _advertising;
  std::unique_ptr<Property<int>> _prices;
  std::unique_ptr<Property<bool>> _unlockData;
  std::unique_ptr<Average> _avgSpawnInterval;
};

class WorldsConfig : public Config {
 public:
  static constexpr const char* ResourceName = "Game/Worlds.json";
  // Prices grow 50-fold per world; past nine worlds the dearest upgrades leave the 64-bit range.
  static constexpr std::size_t MaxWorlds = 9;

  std::vector<std::unique_ptr<WorldData>> units;

  // The record of the application, loaded from ResourceName on first use. When the resource is
  // missing or invalid, an error is logged and the record has no worlds; the host checks for that at
  // start-up.
  static WorldsConfig& Instance();
  // Replaces the record (tests, or a host with its own content); null makes the next Instance load.
  static void SetInstance(std::unique_ptr<WorldsConfig> config);

  // Parses and checks a record: at least one world, at most MaxWorlds, ids 1, 2, … in order. Fails, saying
  // why, when the text does not make a valid record.
  static engine::Result<std::unique_ptr<WorldsConfig>> FromJson(std::string_view json);
  // One world that would come after the last (a world that arrived later, in a bundle): its id is the
  // next one, its price no lower than the last world's, and there is room for it. The caller appends
  // it to `units` once everything else it needs is in place.
  engine::Result<std::unique_ptr<WorldData>> ReadNextWorld(std::string_view json) const;
};

}  // namespace game::state
