#pragma once
// What the level-up popup shows for a completed level.
#include <cstdint>

namespace game::state {

struct LevelData {
  std::int64_t reward = 0;  // coins offered for the completed level
  std::int64_t coins = 0;   // coins earned in the level
  int value = 0;            // the level completed
  int vehicles = 0;         // vehicles served in the level

  LevelData() = default;
  LevelData(int value, std::int64_t reward, std::int64_t coins, int vehicles)
      : reward(reward), coins(coins), value(value), vehicles(vehicles) {}

  bool operator==(const LevelData&) const = default;
};

}  // namespace game::state
