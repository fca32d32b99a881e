#pragma once
// What the player did through the screens in one run, for the report. The composition root's run
// context owns it and hands it over with UseRun before the first scene; without one nothing is
// counted. Main thread only.
#include <cstdint>
#include <nlohmann/json.hpp>

namespace game::ui {

struct RunStats {
  std::int64_t boostersActivated = 0;  // boosters started from a button or an offer
  std::int64_t ratePrompts = 0;        // rating prompts shown
  std::int64_t worldTravels = 0;       // world scenes requested from a world button
  std::int64_t videosRequested = 0;    // video requests that reached a service (not dropped)
  std::int64_t videosSucceeded = 0;    // video requests that ended in Result::Success
  // "boosters_activated", "rate_prompts", "videos_requested", "videos_succeeded".
  nlohmann::json ToJson() const;
};

// Where the screens count; null counts nothing.
void UseRun(RunStats* stats);
// Adds one to `field` of the run's counts, when there is a run.
void Count(std::int64_t RunStats::*field);

}  // namespace game::ui
