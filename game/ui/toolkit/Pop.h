#pragma once
// A scale pulse of its object: scale = 1 + popCurve(t) × popAmplitude over popDuration seconds of
// unscaled time, repeated every popInterval seconds (counted from the start of the previous pop) or
// played once when popInterval ≤ 0. At rest the scale is 1. Disabling the object or pausing the app
// stops the pop. Main thread only.
#include <optional>

#include "game/state/Curve.h"
#include "game/ui/toolkit/BaseObject.h"
#include "game/ui/toolkit/UiStyles.h"

namespace game::ui {

class Pop : public BaseObject {
 public:
  // --- designer data
  state::Curve popCurve;  // value over normalised time 0–1; 0 at both ends returns to rest smoothly
  float popAmplitude = 0;
  float popDuration = 0;  // seconds
  float popInterval = 0;  // seconds between starts; ≤ 0 plays once

  void ApplyStyle(const PopStyle& style);

  // Starts a pop `delay` seconds from now; ignored while one is playing (or waiting to start).
  void PlayAnimation(float delay = 0);
  void StopAnimation() { _tick.reset(); }
  bool IsPlaying() const { return _tick.has_value(); }

 protected:
  void Update() override;
  void OnDisable() override { StopAnimation(); }
  void OnApplicationPause(bool paused) override;

  std::optional<double> _tick;  // unscaled time at which the current pop starts
  float _delay = 0;             // delay of the last start
};

}  // namespace game::ui
