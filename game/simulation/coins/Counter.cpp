#include "game/simulation/coins/Counter.h"

#include "game/state/Formats.h"

namespace game::simulation {

void Counter::SetValue(int value, float animationDelay) {
  if (_value == value) return;
  const bool wasShown = Shown();
  GetGameObject().SetActive(value > 0);
  if (auto* text = label.Get()) text->SetText(state::Formats::Format(value, state::Formats::N0));
  _value = value;
  if (Shown() && (!wasShown || repeatablePop)) {
    // A pop already under way keeps running rather than restarting.
    PlayAnimation(animationDelay);
  } else if (!Shown()) {
    StopAnimation();
  }
}

}  // namespace game::simulation
