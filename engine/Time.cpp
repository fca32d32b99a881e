/*
 * Turns each frame's delta into scaled and unscaled time, and keeps a wall clock that reads the
 * system, holds a set time or moves with the frames. The state is static and shared; mode_ decides
 * whether pinned_ counts.
 */
#include "engine/Time.h"

namespace engine {

double SteadyClock::Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Time::BeginFrame(double unscaledDelta) {
  if (unscaledDelta < 0) unscaledDelta = 0;
  unscaledDeltaTime_ = unscaledDelta;
  unscaledTime_ += unscaledDelta;
  deltaTime_ = unscaledDelta * timeScale_;
  time_ += deltaTime_;
  ++frameCount_;
}

void Time::Reset() {
  time_ = deltaTime_ = unscaledTime_ = unscaledDeltaTime_ = 0;
  timeScale_ = 1;
  frameCount_ = 0;
}

std::int64_t WallClock::UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
}

void WallClock::Set(TimePoint t) {
  mode_ = Mode::Pinned;
  pinned_ = t;
}

void WallClock::Advance(std::chrono::duration<double> d) {
  // In System mode pinned_ may be old, so it is first set to the present moment; in FollowFrames
  // the step is added and the mode stays.
  if (mode_ == Mode::System) Set(std::chrono::system_clock::now());
  pinned_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

void WallClock::UseSystem() {
  mode_ = Mode::System;
}

void WallClock::FollowFrames(TimePoint start) {
  mode_ = Mode::FollowFrames;
  pinned_ = start;
}

void WallClock::OnFrame(double unscaledDelta) {
  if (mode_ == Mode::FollowFrames)
    pinned_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(unscaledDelta));
}

}  // namespace engine
