#pragma once
// The one seedable random source of the game. Float ranges include both ends; integer ranges
// exclude the upper end (Range(0, 3) yields 0, 1 or 2). A given seed gives the same sequence on
// every machine: the generator and the conversions are our own, not the standard distributions.
#include <cstdint>

namespace engine {

// One stream of draws: the generator and the conversions both Random and DisplayRandom use.
class RandomStream {
 public:
  void InitState(std::uint64_t seed) { state_ = seed ^ 0x9E3779B97F4A7C15ull; }
  float Range(float minInclusive, float maxInclusive);
  int Range(int minInclusive, int maxExclusive);
  float Value();
  // The generator's state, read without drawing.
  std::uint64_t State() const { return state_; }

 private:
  std::uint64_t Next();
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

class Random {
 public:
  static void InitState(std::uint64_t seed) { stream_.InitState(seed); }
  static float Range(float minInclusive, float maxInclusive) {
    return stream_.Range(minInclusive, maxInclusive);
  }
  static int Range(int minInclusive, int maxExclusive) { return stream_.Range(minInclusive, maxExclusive); }
  // Uniform in [0, 1].
  static float Value() { return stream_.Value(); }
  // The game stream's state, read without drawing: a seed for a stream of its own that must replay
  // with the game's seed without changing the game's sequence.
  static std::uint64_t State() { return stream_.State(); }

 private:
  static inline RandomStream stream_;
};

// The draws of display-only work: particles, wobbles, coin flights and the coin pile, anything that
// only changes what a frame looks like. Its own stream, seeded from the run's seed, so drawing frames
// or not (see Display) never moves the game's own draws. Game logic never reads it.
class DisplayRandom {
 public:
  static void InitState(std::uint64_t seed) {
    stream_.InitState(seed * 0xD1B54A32D192ED03ull + 0x2545F4914F6CDD1Dull);
  }
  static float Range(float minInclusive, float maxInclusive) {
    return stream_.Range(minInclusive, maxInclusive);
  }
  static int Range(int minInclusive, int maxExclusive) { return stream_.Range(minInclusive, maxExclusive); }
  static float Value() { return stream_.Value(); }

 private:
  static inline RandomStream stream_;
};

}  // namespace engine
