#pragma once
// The upgrades panel: the three ParameterButtons, in the order Pumps, Advertising, Prices (each at
// the position of its type). It redraws them on every change of the coins or of a parameter. Once the
// player has been able to afford any upgrade (remembered for good under "ads_available"), one button
// among those the coins do not cover offers its next level for a rewarded video; after each press the
// offer moves on to the first such button after the one pressed, wrapping round. Main thread only.
#include <array>
#include <cstdint>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "game/state/Data.h"
#include "game/ui/ParameterButton.h"

namespace game::ui {

class Parameters : public engine::Component {
 public:
  static constexpr const char* AdsAvailableKey = "ads_available";

  // --- designer data: position i holds the button of type i
  std::array<engine::Weak<ParameterButton>, 3> buttons;

  // Redraws every button; `changedButtonIndex` is the position whose level just rose, or −1.
  void Refresh(int changedButtonIndex);

  // Whether the player has ever been able to afford an upgrade; persistent, never set back.
  static state::Property<bool>& AdsAvailable();

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  void OnCoinsChange(std::int64_t) { Refresh(-1); }
  void OnPumpsChange(int) { Refresh(0); }
  void OnAdvertisingChange(int) { Refresh(1); }
  void OnPricesChange(int) { Refresh(2); }

  // The holders subscribed to, so the same ones are left when the panel goes.
  state::Property<int>* _pumps = nullptr;
  state::Property<int>* _advertising = nullptr;
  state::Property<int>* _prices = nullptr;
  bool _subscribed = false;
};

}  // namespace game::ui
