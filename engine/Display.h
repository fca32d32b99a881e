#pragma once
// Whether the frames from now on will be seen, for display-only work: particles, wheel spin, body
// pitch, coin flights and the coin pile, label texts. A window shows every frame; a headless run
// shows none unless a screenshot (or another picture of the screen) is due soon, and then the host
// turns the display on a little before it, so what is drawn has time to settle.
//
// The rule for display-only work:
//   - draw its randomness from DisplayRandom (engine/Random.h), never from Random;
//   - when Display::Visible() is false, do nothing that costs: no particles, no formatting, no
//     flights; keep only the game's own state;
//   - when it turns true again, catch up from the game's state (Display::ShownCount tells that it did).
// The game's outcome for a seed is then the same whether frames are drawn or not. Main thread only.
#include <cstdint>

namespace engine {

class Display {
 public:
  static bool Visible() { return visible_; }
  // The host's switch; true after Engine::Init.
  static void SetVisible(bool visible) {
    if (visible && !visible_) ++shown_;
    visible_ = visible;
  }
  // Bumped each time the display turns on: display-only work that skipped frames compares it with
  // the value it saw last to know it must catch up.
  static std::uint64_t ShownCount() { return shown_; }

 private:
  static inline bool visible_ = true;
  static inline std::uint64_t shown_ = 0;
};

}  // namespace engine
