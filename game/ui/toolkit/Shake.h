#pragma once
// A rotation wobble about Z: angle = shakeCurve(t) × amplitude over `duration` seconds of unscaled
// time, repeated every `interval` seconds from the start of the previous wobble. An interval of 0
// holds the last pose until StopAnimation. At rest the rotation is identity. Unlike Pop, disabling
// the object does not stop a shake; pausing the app does. Buttons that wobble for attention derive
// from it and set amplitude, duration and interval in code. Main thread only.
#include <optional>

#include "game/state/Curve.h"
#include "game/ui/toolkit/BaseObject.h"

namespace game::ui {

class Shake : public BaseObject {
 public:
  // --- designer data
  state::Curve shakeCurve;

  void InitializeAnimation(float amplitude, float duration, float interval);
  void PlayAnimation(float delay = 0);
  void StopAnimation() { _tick.reset(); }
  bool IsPlaying() const { return _tick.has_value(); }

 protected:
  void Update() override;
  void OnApplicationPause(bool paused) override;

  float _amplitude = 0;  // degrees
  float _duration = 0;   // seconds
  float _interval = 0;   // seconds
  std::optional<double> _tick;
  float _delay = 0;
};

}  // namespace game::ui
