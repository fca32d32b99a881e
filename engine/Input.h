#pragma once
// Pointer input. Hosts (the window, the bot, tests) queue pointer events from any point of a frame;
// the frame loop applies them in its input phase: the frame's button states change and the UI event
// system hit-tests the widgets and delivers press, click, drag and scroll events. Positions are in
// screen pixels with the origin at the bottom left. Main thread only.
#include <glm/glm.hpp>
#include <vector>

namespace engine {

enum class PointerAction { Down, Move, Up, Scroll };

struct PointerEvent {
  PointerAction action;
  glm::vec2 position;
  glm::vec2 scrollDelta{0.0f};
};

class Input {
 public:
  static void QueuePointer(const PointerEvent& event);
  static void PointerDown(glm::vec2 position) { QueuePointer({PointerAction::Down, position}); }
  static void PointerMove(glm::vec2 position) { QueuePointer({PointerAction::Move, position}); }
  static void PointerUp(glm::vec2 position) { QueuePointer({PointerAction::Up, position}); }
  static void Scroll(glm::vec2 position, glm::vec2 delta) {
    QueuePointer({PointerAction::Scroll, position, delta});
  }

  // The primary pointer during this frame (mouse button 0 / first touch).
  static bool GetMouseButtonDown(int button = 0) { return button == 0 && down_; }
  static bool GetMouseButton(int button = 0) { return button == 0 && held_; }
  static bool GetMouseButtonUp(int button = 0) { return button == 0 && up_; }
  static glm::vec2 MousePosition() { return position_; }
  // True when the last press landed on a widget that takes pointer input.
  static bool IsPointerOverUi() { return overUi_; }

  static void SetScreenSize(glm::vec2 size) { screenSize_ = size; }
  static glm::vec2 ScreenSize() { return screenSize_; }

  // Frame loop only.
  static void BeginFrame();
  static void DispatchPointerEvents();
  static void Reset();
  static void SetOverUi(bool over) { overUi_ = over; }

 private:
  static inline std::vector<PointerEvent> queue_, batch_;
  static inline bool down_ = false, held_ = false, up_ = false, overUi_ = false;
  static inline glm::vec2 position_{0.0f};
  static inline glm::vec2 screenSize_{1080.0f, 1920.0f};
};

}  // namespace engine
