#pragma once
// What the player did through the screens in this run, for the host's report. Main thread only.
#include <cstdint>

namespace game::ui {

struct RunStats {
  std::int64_t boostersActivated = 0;  // boosters started from a button or an offer
  std::int64_t ratePrompts = 0;        // rating prompts shown
  std::int64_t worldTravels = 0;       // world scenes requested from a world button
};

inline RunStats& Stats() {
  static RunStats stats;
  return stats;
}

}  // namespace game::ui
