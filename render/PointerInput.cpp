/*
 * Reduces mouse and touch to a single pointer with matched presses and releases. Translate filters
 * each event against the held flags, converts its position to engine pixels and remembers it in
 * last_, which the wheel then reuses. SetSizes must follow window size changes, or positions are
 * scaled by the old sizes.
 */
#include "render/PointerInput.h"

namespace render {

void PointerTranslator::SetSizes(glm::ivec2 window, glm::ivec2 pixels) {
  // At least 1 each way, so a zero size cannot cause a division by zero in FromWindow.
  window_ = glm::max(glm::vec2(window), glm::vec2(1.0f));
  pixels_ = glm::max(glm::vec2(pixels), glm::vec2(1.0f));
}

glm::vec2 PointerTranslator::FromWindow(float x, float y) const {
  // Integer window coordinates name a pixel; its centre is where the pointer is.
  const glm::vec2 scale = pixels_ / window_;
  // With an 800 × 600 window over 1600 × 1200 pixels, the mouse at (0, 0) becomes (1, 1199).
  return {(x + 0.5f) * scale.x, pixels_.y - (y + 0.5f) * scale.y};
}

glm::vec2 PointerTranslator::FromFinger(float x, float y) const {
  // Fractions need no window size: y 0.25 from the top of 1200 pixels gives 900 from the bottom.
  return {x * pixels_.x, (1.0f - y) * pixels_.y};
}

std::optional<engine::PointerEvent> PointerTranslator::Translate(const SDL_Event& e) {
  using engine::PointerAction;
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return std::nullopt;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // A press refused while a finger is held leaves mouseHeld_ false, so its later release is
      // dropped here too.
      if (down == mouseHeld_ || fingerHeld_) return std::nullopt;  // no press without release, one pointer
      mouseHeld_ = down;
      last_ = FromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      return engine::PointerEvent{down ? PointerAction::Down : PointerAction::Up, last_};
    }
    case SDL_MOUSEMOTION: {
      if (e.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      // Stored even when hovering, so a wheel turn without a press still scrolls under the mouse.
      last_ = FromWindow(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
      // Hovering means nothing to the widgets; only drags are sent.
      if (!mouseHeld_) return std::nullopt;
      return engine::PointerEvent{PointerAction::Move, last_};
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      return engine::PointerEvent{PointerAction::Scroll, last_,
                                  glm::vec2(e.wheel.preciseX, e.wheel.preciseY) * flip};
    }
    case SDL_FINGERDOWN: {
      if (fingerHeld_ || mouseHeld_) return std::nullopt;
      fingerHeld_ = true;
      finger_ = e.tfinger.fingerId;
      last_ = FromFinger(e.tfinger.x, e.tfinger.y);
      return engine::PointerEvent{PointerAction::Down, last_};
    }
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // A second finger never takes over: after the first lifts, its moves stay ignored until a
      // new finger down.
      if (!fingerHeld_ || e.tfinger.fingerId != finger_) return std::nullopt;
      last_ = FromFinger(e.tfinger.x, e.tfinger.y);
      if (e.type == SDL_FINGERMOTION) return engine::PointerEvent{PointerAction::Move, last_};
      fingerHeld_ = false;
      return engine::PointerEvent{PointerAction::Up, last_};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace render
