#pragma once
// A player for headless runs. It only acts the way a player can: it presses widgets through the
// engine's pointer input (down in one frame, up in the next), after checking that the press would
// land on the widget. It reads what the screen shows — prices, levels, coins — from the game state.
//   none    presses nothing
//   greedy  closes alerts and the rating prompt; takes the level-up multiplier video and booster
//           offers when videos can be watched (else collects plainly and declines); buys and travels to
//           the next world once its own world is maxed and it can afford it; starts boosters from
//           their buttons; opens and closes the vehicles list and the shop now and then (watching the
//           shop's free-coins video when it can); otherwise buys the cheapest affordable upgrade
// Main thread only; call BeforeFrame before every frame.
#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "engine/GameObject.h"

namespace app {

enum class BotKind { None, Greedy };

class Bot {
 public:
  // `videosWatchable`: the videos the bot asks for end as watched (it takes the video offers then).
  explicit Bot(BotKind kind, bool videosWatchable = true) : kind_(kind), videos_(videosWatchable) {}
  void BeforeFrame();

  static bool Parse(const std::string& name, BotKind& kind);

 private:
  // A widget by name, or by "Name/child/path" below the first object of that name; looked up again
  // only once the one found before is gone (a scene change).
  struct Widget {
    const char* name;
    engine::Weak<engine::GameObject> object;
    engine::GameObject* Get();
  };
  bool TryPress(Widget& widget);
  bool PressCheapestUpgrade();
  bool Visible(Widget& widget);
  bool Decide();

  Widget collect_{"CollectButton", {}}, multiply_{"MultiplyButton", {}};
  Widget pumps_{"PumpsButton", {}}, advertising_{"AdvertisingButton", {}}, prices_{"PricesButton", {}};
  Widget alertOk_{"Alert/Window/OK", {}}, rateLater_{"RateUs/Window/Later", {}};
  Widget timeAccept_{"TimeBoosterPopup/Window/Accept", {}}, timeClose_{"TimeBoosterPopup/Window/Close", {}};
  Widget coinsAccept_{"CoinsBoosterPopup/Window/Accept", {}}, coinsClose_{"CoinsBoosterPopup/Window/Close", {}};
  Widget timeButton_{"TimeBoosterButton", {}}, coinsButton_{"CoinsBoosterButton", {}};
  Widget nextWorld_{"NextWorld", {}};
  Widget vehiclesButton_{"VehiclesButton", {}}, vehiclesClose_{"VehiclesList/Window/Close", {}};
  Widget shopButton_{"ShopButton", {}}, shopVideo_{"ShopScreen/Window/Video", {}}, shopClose_{"ShopScreen/Window/Close", {}};

  BotKind kind_;
  bool videos_;
  bool releasePending_ = false;
  glm::vec2 at_{0.0f};
  int cooldown_ = 0;
  bool multiplied_ = false;    // asked for the multiplier video in the popup now open
  double browseSince_ = -1;    // real time a browsing screen (vehicles list, shop) was first seen open
  double lastVehicles_ = 0;    // real time the bot last opened the vehicles list
  double lastShop_ = 0;        // and the shop
  double videosFrom_ = 0;      // real time from which the bot asks for videos again after an alert
};

}  // namespace app
