#pragma once
// The test harness every scene test builds on: a fresh engine on a manual clock, a seeded random
// source, a pinned wall clock and a temporary data folder that is removed afterwards. Frames are
// stepped with an exact dt; widgets are pressed through the real pointer path.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "engine/Time.h"

namespace testing_support {

struct HarnessOptions {
  std::uint64_t seed = 1;
  glm::vec2 screenSize{1080.0f, 1920.0f};
  // 2026-01-01T00:00:00Z, a fixed day so wall-clock logic is reproducible.
  engine::WallClock::TimePoint wallClock = engine::WallClock::TimePoint(std::chrono::seconds(1767225600));
};

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  static constexpr double kFrame = 1.0 / 60.0;

  // Steps `frames` frames of exactly `dt` unscaled seconds each.
  void Step(int frames = 1, double dt = kFrame);
  // Steps whole frames of `dt` until `seconds` of unscaled time have passed.
  void StepSeconds(double seconds, double dt = kFrame);
  // Steps until the condition holds; false if it did not within `maxFrames`.
  bool StepUntil(const std::function<bool()>& condition, int maxFrames = 100000, double dt = kFrame);

  // Presses and releases the pointer at the centre of the widget, one frame each, through the event
  // system. False when the press would land on something else (hidden, covered, inactive).
  bool Press(engine::GameObject* widget);
  bool Press(const std::string& objectName);

  void SetWallClock(engine::WallClock::TimePoint t) { engine::WallClock::Set(t); }
  void AdvanceWallClock(std::chrono::duration<double> d) { engine::WallClock::Advance(d); }

  const std::filesystem::path& DataDir() const { return dataDir_; }
  engine::ManualClock& Clock() { return clock_; }

 private:
  engine::ManualClock clock_;
  std::filesystem::path dataDir_;
};

}  // namespace testing_support
