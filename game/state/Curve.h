#pragma once
// A designer's curve: keys of (time, value), evaluated by straight lines between neighbouring keys and
// held flat before the first and after the last. Used for pop and scale animations.
#include <vector>

namespace game::state {

struct Curve {
  struct Key {
    float time = 0;
    float value = 0;
  };
  // Sorted by time.
  std::vector<Key> keys;

  // 0 for a curve without keys.
  float Evaluate(float time) const;
};

}  // namespace game::state
