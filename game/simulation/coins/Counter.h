#pragma once
// A small numeric badge (levels affordable in a row, new vehicle types) that pops when it appears.
//
//   counter->SetValue(3, 0.2f);  // shows "3" and pops 0.2 s later
//   counter->SetValue(0, 0);     // hides the badge
//
// The badge is its own object: shown for values above 0, hidden otherwise. It pops when it appears,
// and on every later change too when `repeatablePop` is set. The text is formatted only when the
// value changes. Main thread only.
#include <optional>

#include "engine/Ui.h"
#include "game/ui/toolkit/Pop.h"

namespace game::simulation {

class Counter : public ui::Pop {
 public:
  // --- designer data
  engine::Weak<engine::Text> label;
  bool repeatablePop = false;

  void SetValue(int value, float animationDelay);
  // The value shown last; empty before the first SetValue.
  std::optional<int> Value() const { return _value; }
  bool Shown() const { return GetGameObject().ActiveSelf(); }

 private:
  std::optional<int> _value;
};

}  // namespace game::simulation
