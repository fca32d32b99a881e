#include "game/state/Curve.h"

#include <algorithm>

namespace game::state {

float Curve::Evaluate(float time) const {
  if (keys.empty()) return 0;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  auto next =
      std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Key& k) { return t < k.time; });
  auto prev = next - 1;
  const float span = next->time - prev->time;
  if (span <= 0) return next->value;
  return prev->value + (next->value - prev->value) * ((time - prev->time) / span);
}

}  // namespace game::state
