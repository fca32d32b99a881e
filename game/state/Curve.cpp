/*
 * Sorts keyframes once on construction, so evaluation can clamp outside the key range and
 * binary-search the segment within it; JSON arrays pass through the same constructor and so need
 * not be ordered.
 */
#include "game/state/Curve.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "game/state/Numbers.h"

namespace game::state {

// The sort is stable, so keys sharing a time keep their given order, and that order decides which
// value the curve jumps to there.
Curve::Curve(std::vector<Keyframe> keys) : _keys(std::move(keys)) {
  std::stable_sort(_keys.begin(), _keys.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

float Curve::Evaluate(float time) const {
  if (_keys.empty()) return 0;
  if (time <= _keys.front().time) return _keys.front().value;
  if (time >= _keys.back().time) return _keys.back().value;
  // The first key strictly after `time`; the one before it starts the segment.
  const auto next = std::upper_bound(_keys.begin(), _keys.end(), time,
                                     [](float t, const Keyframe& k) { return t < k.time; });
  // The two range checks above ensure that next is neither the first key nor the end.
  const Keyframe& a = *(next - 1);
  const Keyframe& b = *next;
  const float span = b.time - a.time;
  if (span <= 0) return b.value;
  const float s = (time - a.time) / span;
  // Halfway with flat tangents, h00 and h01 are both 0.5, giving the average of the two values.
  const float s2 = s * s, s3 = s2 * s;
  const float h00 = 2 * s3 - 3 * s2 + 1;
  const float h10 = s3 - 2 * s2 + s;
  const float h01 = -2 * s3 + 3 * s2;
  const float h11 = s3 - s2;
  // Tangents are slopes per unit of time, so they scale with the segment's length.
  return h00 * a.value + h10 * span * a.outTangent + h01 * b.value + h11 * span * b.inTangent;
}

void from_json(const nlohmann::json& j, Keyframe& key) {
  key.time = engine::RequireNumber<float>(j.at("time"), "time");
  key.value = engine::RequireNumber<float>(j.at("value"), "value");
  key.inTangent = OptionalNumber(j, "inTangent", 0.0f);
  key.outTangent = OptionalNumber(j, "outTangent", 0.0f);
}

void from_json(const nlohmann::json& j, Curve& curve) {
  curve = Curve(j.get<std::vector<Keyframe>>());
}

}  // namespace game::state
