/*
 * Keeps the upgrade buttons in step with the coins and levels, and decides which one offers a
 * video. The change handlers all lead to Refresh, which looks at the buttons once to find the
 * starting point and once more to redraw them.
 */
#include "game/ui/Parameters.h"

#include "game/state/Manager.h"

namespace game::ui {

using state::Manager;

state::Property<bool>& Parameters::AdsAvailable() {
  static state::Property<bool> adsAvailable(AdsAvailableKey, false);
  return adsAvailable;
}

void Parameters::Start() {
  Refresh(-1);
  Manager::Coins().OnValueChange.Add(this, &Parameters::OnCoinsChange);
  _pumps = &Manager::Pumps();
  _advertising = &Manager::Advertising();
  _prices = &Manager::Prices();
  _pumps->OnValueChange.Add(this, &Parameters::OnPumpsChange);
  _advertising->OnValueChange.Add(this, &Parameters::OnAdvertisingChange);
  _prices->OnValueChange.Add(this, &Parameters::OnPricesChange);
  _subscribed = true;
}

void Parameters::OnDestroy() {
  if (!_subscribed) return;
  Manager::Coins().OnValueChange.Remove(this, &Parameters::OnCoinsChange);
  _pumps->OnValueChange.Remove(this, &Parameters::OnPumpsChange);
  _advertising->OnValueChange.Remove(this, &Parameters::OnAdvertisingChange);
  _prices->OnValueChange.Remove(this, &Parameters::OnPricesChange);
  _subscribed = false;
}

// The scan for the offer starts after the button pressed last: if that was 1 of 3, start is 2 and
// the order is 2, 0, 1. Empty slots are skipped.
void Parameters::Refresh(int changedButtonIndex) {
  const int count = static_cast<int>(buttons.size());
  int start = 0;
  bool anyAffordable = false;
  for (int i = 0; i < count; ++i) {
    ParameterButton* button = buttons[static_cast<std::size_t>(i)].Get();
    if (!button) continue;
    if (button->RecentlyClicked()) start = (i + 1) % count;
    if (button->Affordable()) anyAffordable = true;
  }
  if (anyAffordable) AdsAvailable().SetValue(true);

  // Starting as true blocks the offer; otherwise the first unaffordable button in scan order takes
  // it and sets this for the rest.
  bool offered = !AdsAvailable().Value();  // before the first affordable upgrade nobody offers
  for (int k = 0; k < count; ++k) {
    const int i = (start + k) % count;
    ParameterButton* button = buttons[static_cast<std::size_t>(i)].Get();
    if (!button) continue;
    const bool ads = !offered && !button->Affordable();
    if (ads) offered = true;
    button->Refresh(i == changedButtonIndex, ads);
  }
}

}  // namespace game::ui
