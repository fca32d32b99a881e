#pragma once
// A timed booster: active for 120 s of device wall-clock time after Activate. Game speed and pauses do
// not change it; moving the device clock does, which is accepted. Held in memory only, so a restart
// ends a running booster. Main thread only.
#include "engine/Time.h"

namespace game::state {

enum class BoosterType { Time = 0, Coins = 1 };

class Booster {
 public:
  static constexpr float Duration = 120;

  // Seconds since the last Activate; huge for a booster never started, negative when the clock was
  // moved back past the start.
  float TimeSinceTick() const;
  // In [0, Duration].
  float TimeLeft() const;
  bool Active() const { return TimeLeft() > 0; }
  // Starting a running booster restarts its full duration.
  void Activate();

 private:
  engine::WallClock::TimePoint _tick = engine::WallClock::TimePoint::min();
};

}  // namespace game::state
