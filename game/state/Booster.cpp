#include "game/state/Booster.h"

#include <algorithm>
#include <chrono>

namespace game::state {

float Booster::TimeSinceTick() const {
  // In double seconds: the difference from the earliest representable date would overflow the
  // clock's own integer ticks.
  using Seconds = std::chrono::duration<double>;
  const double now = std::chrono::duration_cast<Seconds>(engine::WallClock::Now().time_since_epoch()).count();
  const double tick = std::chrono::duration_cast<Seconds>(_tick.time_since_epoch()).count();
  return static_cast<float>(now - tick);
}

float Booster::TimeLeft() const {
  return std::clamp(Duration - TimeSinceTick(), 0.0f, Duration);
}

void Booster::Activate() {
  _tick = engine::WallClock::Now();
}

}  // namespace game::state
