#pragma once
// Turns SDL mouse, touch and wheel events into the engine's pointer events, so the window feeds the
// same hit-testing the bot and the tests use.
//
// Engine screen positions are drawable pixels with the origin at the bottom left; SDL reports the
// mouse in window coordinates from the top left (fewer than the pixels on high-DPI screens) and
// fingers as fractions of the window. The primary pointer is the left mouse button or the first
// finger down; other buttons and fingers are ignored, as are the mouse events SDL synthesises from
// touches (the touch itself is already translated). Main thread only.
#include <SDL2/SDL.h>

#include <glm/glm.hpp>
#include <optional>

#include "engine/Input.h"

namespace render {

class PointerTranslator {
 public:
  // `window` in SDL window coordinates, `pixels` the drawable size the engine sees.
  void SetSizes(glm::ivec2 window, glm::ivec2 pixels);
  // The engine pointer event for this SDL event, if it is pointer input that counts.
  std::optional<engine::PointerEvent> Translate(const SDL_Event& event);

 private:
  glm::vec2 FromWindow(float x, float y) const;
  glm::vec2 FromFinger(float x, float y) const;

  glm::vec2 window_{1.0f}, pixels_{1.0f};
  glm::vec2 last_{0.0f};  // where the wheel scrolls
  bool mouseHeld_ = false;
  bool fingerHeld_ = false;
  SDL_FingerID finger_ = 0;
};

}  // namespace render
