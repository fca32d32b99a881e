#pragma once
// The one seedable random source of the game. Float ranges include both ends; integer ranges
// exclude the upper end (Range(0, 3) yields 0, 1 or 2). A given seed gives the same sequence on
// every machine: the generator and the conversions are our own, not the standard distributions.
#include <cstdint>

namespace engine {

class Random {
 public:
  static void InitState(std::uint64_t seed);
  static float Range(float minInclusive, float maxInclusive);
  static int Range(int minInclusive, int maxExclusive);
  // Uniform in [0, 1].
  static float Value();
  // The generator's state, read without drawing: a seed for a stream of its own that must replay
  // with the game's seed without changing the game's sequence.
  static std::uint64_t State() { return state_; }

 private:
  static std::uint64_t Next();
  static inline std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace engine
