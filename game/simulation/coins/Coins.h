#pragma once
// The coin counter of the interface. It follows Manager::Coins: each new amount is counted towards
// smoothly (a fifth of the remaining distance per 1/5 s, in whole coins) while the counter pulses,
// and the count snaps to the amount once it is within a tenth of the jump. Runs on unscaled time. The
// label is formatted only when its text changes, so a resting counter costs nothing; while
// Display::Visible() is false the count stands at the amount and nothing is formatted.
// Main thread only.
#include <cstdint>

#include "engine/Ui.h"
#include "game/ui/toolkit/BaseObject.h"

namespace game::simulation {

class Coins : public ui::BaseObject {
 public:
  // The amount shown; writing a different amount shows it at once.
  std::int64_t Value() const { return _value; }
  void SetValue(std::int64_t amount);
  std::int64_t TargetValue() const { return _targetValue; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnCoinsChange(std::int64_t amount);
  void ShowValue();

  engine::Weak<engine::Text> _label;
  std::int64_t _labelKey = 0;  // Formats::CurrencyKey of the text on the label
  bool _labelKeyValid = false;
  bool _labelStale = false;  // the label is behind the amount (the display was off)
  std::uint64_t _shownCount = 0;
  std::int64_t _value = -1;
  std::int64_t _targetValue = 0;
  double _tolerance = 0;
  bool _subscribed = false;
};

}  // namespace game::simulation
