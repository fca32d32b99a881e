#pragma once
// An answer to every tap on the station (a tap anywhere but on a control speeds the game up): a
// ring spreads from the finger and a fast-forward mark rises and fades. The rings are the children
// of this component's object, reused in turn, so a tap allocates nothing. Display-only: headless
// runs skip it, and it changes nothing the game reads. Main thread only.
#include <vector>

#include "engine/Ui.h"
#include "game/ui/toolkit/BaseObject.h"

namespace game::ui {

class TapFeedback : public BaseObject {
 public:
  static constexpr float Lifetime = 0.45f;  // seconds of unscaled time a ring shows
  static constexpr float StartScale = 0.35f, EndScale = 1.3f;
  static constexpr float Rise = 70.0f;  // canvas units the mark rises over a ring's life

  // How many taps have been answered since the scene started.
  int Taps() const { return _taps; }

 protected:
  void Awake() override;
  void Update() override;
  bool DisplayOnly() const override { return true; }

 private:
  struct Ring {
    engine::Weak<engine::RectTransform> rect;
    engine::Weak<engine::RectTransform> mark;  // its first child, when it has one
    float start = -1;                          // unscaled time of its tap; negative: idle
    float alpha = 1, markAlpha = 1;            // the resting alphas from the template
  };
  void Play(Ring& ring, glm::vec2 canvasPosition, float now);

  std::vector<Ring> _rings;
  std::size_t _next = 0;
  int _taps = 0;
};

}  // namespace game::ui
