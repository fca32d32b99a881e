#pragma once
// Shared timing of the looping attention animations (Pop, Shake).
#include <algorithm>

namespace game::ui::detail {

// Normalised time of a pulse that starts at `tick`: 0 before the start, 1 once `duration` has passed.
// A zero duration jumps straight to the end rather than dividing by zero.
inline float PulseFraction(double now, double tick, float duration) {
  if (duration <= 0) return now >= tick ? 1.0f : 0.0f;
  return std::clamp(static_cast<float>((now - tick) / duration), 0.0f, 1.0f);
}

}  // namespace game::ui::detail
