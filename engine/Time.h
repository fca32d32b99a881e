#pragma once
// Clocks. The frame loop reads one injectable Clock (real for play, manual for tests) and derives
// the scaled and unscaled frame clocks from it. Boosters and other device-time logic read the
// WallClock, which tests can set (including moving it backwards, as a player changing the device
// clock would). Main thread only.
#include <chrono>
#include <cstdint>

namespace engine {

// Monotonic seconds for the frame loop.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Seconds() = 0;
};

class SteadyClock final : public Clock {
 public:
  double Seconds() override;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class ManualClock final : public Clock {
 public:
  double Seconds() override { return now_; }
  void Advance(double seconds) { now_ += seconds; }

 private:
  double now_ = 0;
};

class Time {
 public:
  // Scaled game time: advances by the unscaled frame time multiplied by the time scale.
  static float time() { return static_cast<float>(time_); }
  static double TimeAsDouble() { return time_; }
  static float DeltaTime() { return static_cast<float>(deltaTime_); }
  // Real time since start-up, unaffected by the time scale.
  static float UnscaledTime() { return static_cast<float>(unscaledTime_); }
  static double UnscaledTimeAsDouble() { return unscaledTime_; }
  static float UnscaledDeltaTime() { return static_cast<float>(unscaledDeltaTime_); }
  static float TimeScale() { return static_cast<float>(timeScale_); }
  static void SetTimeScale(float scale) { timeScale_ = scale < 0 ? 0 : scale; }
  static std::int64_t FrameCount() { return frameCount_; }

  // Called by the frame loop only.
  static void BeginFrame(double unscaledDelta);
  static void Reset();

 private:
  static inline double time_ = 0, deltaTime_ = 0, unscaledTime_ = 0, unscaledDeltaTime_ = 0;
  static inline double timeScale_ = 1;
  static inline std::int64_t frameCount_ = 0;
};

// Device wall clock (system time). Real by default; tests and the headless host pin it and move it.
class WallClock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  static TimePoint Now() { return mode_ == Mode::System ? std::chrono::system_clock::now() : pinned_; }
  // Unix time in whole seconds, the form stored in preferences.
  static std::int64_t UnixSeconds();

  static void Set(TimePoint t);
  static void Advance(std::chrono::duration<double> d);
  // Back to the real system clock.
  static void UseSystem();
  // A pinned wall clock that advances with the frame loop's unscaled time (headless runs).
  static void FollowFrames(TimePoint start);
  static void OnFrame(double unscaledDelta);

 private:
  enum class Mode { System, Pinned, FollowFrames };
  static inline Mode mode_ = Mode::System;
  static inline TimePoint pinned_{};
};

}  // namespace engine
