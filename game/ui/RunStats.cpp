/*
 * Keeps a borrowed pointer to the current run's counters; Count adds one to the chosen member
 * through it.
 */
#include "game/ui/RunStats.h"

namespace game::ui {

namespace {
// Not owned here, so UseRun(nullptr) must come before the counters are destroyed.
RunStats* g_stats = nullptr;
}  // namespace

nlohmann::json RunStats::ToJson() const {
  return {{"boosters_activated", boostersActivated},
          {"rate_prompts", ratePrompts},
          {"videos_requested", videosRequested},
          {"videos_succeeded", videosSucceeded}};
}

void UseRun(RunStats* stats) {
  g_stats = stats;
}

void Count(std::int64_t RunStats::*field) {
  if (g_stats) ++(g_stats->*field);
}

}  // namespace game::ui
