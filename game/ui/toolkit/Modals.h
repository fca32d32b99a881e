#pragma once
// One popup at a time. Panels marked `modal` (the level-up, the booster offers, the rating prompt and
// the screens the player opens: vehicles, shop, settings) are the popups; whatever the game opens by
// itself goes through Modals::Open, which opens it at once when no popup is up and otherwise keeps it
// until every popup has closed, first asked first opened. Screens the player opens with a button open
// at once: their buttons lie under every popup, so no popup is up when they are pressed.
//
//   Modals::Open(popup, [popup] { popup.SetActive(true); });
//
// A queued opening whose panel is gone (its scene was unloaded) is dropped; the panel's own clean-up
// tells its caller. Idle, nothing here runs; main thread only.
#include <vector>

#include "engine/Object.h"
#include "game/ui/toolkit/Action.h"

namespace game::ui {

class Panel;

class Modals {
 public:
  // Runs `open` now when no popup is up (and nothing asked earlier is still waiting), otherwise once
  // the popups before it have closed.
  static void Open(Panel& panel, Action open);
  // A modal panel is shown, or fading in or out.
  static bool AnyUp();
  // An opening of this panel is waiting.
  static bool Waiting(const Panel& panel);

  // Panels call these: a modal panel joins when created (it leaves when destroyed) and says when it
  // has finished hiding, so the next waiting opening can run.
  static void Add(Panel& panel);
  static void Closed();

 private:
  struct Entry {
    engine::Weak<Panel> panel;
    Action open;
  };
  static void Advance();

  static inline std::vector<engine::Weak<Panel>> _panels;
  // A vector, not a deque: openings pass through one or two at a time, and a deque takes and gives
  // back a block of the heap whenever its openings cross one.
  static inline std::vector<Entry> _waiting;
  static inline bool _advancing = false;
};

}  // namespace game::ui
