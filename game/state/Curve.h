#pragma once
// An animation curve as designers author it: keyframes of (time, value, in tangent, out tangent),
// evaluated with cubic Hermite interpolation between neighbouring keys. Outside the keys the curve
// holds the first or last value. Evaluating never allocates, so pops and shakes can sample it every
// frame.
#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace game::state {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;   // slope arriving at this key
  float outTangent = 0;  // slope leaving this key
};

class Curve {
 public:
  Curve() = default;
  // Keys in any order; they are kept sorted by time.
  explicit Curve(std::vector<Keyframe> keys);

  float Evaluate(float time) const;
  const std::vector<Keyframe>& Keys() const { return _keys; }
  bool Empty() const { return _keys.empty(); }

 private:
  std::vector<Keyframe> _keys;
};

// JSON form: an array of keys, each {"time", "value", "inTangent", "outTangent"}; tangents default
// to 0 (a flat key). Throws nlohmann::json::exception on a malformed key.
void from_json(const nlohmann::json& j, Keyframe& key);
void from_json(const nlohmann::json& j, Curve& curve);

}  // namespace game::state
