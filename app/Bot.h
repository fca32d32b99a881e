#pragma once
// A player for headless runs. It only acts the way a player can: it presses widgets through the
// engine's pointer input (down in one frame, up in the next), after checking that the press would
// land on the widget. It reads what the screen shows — prices, levels, coins — from the game state.
// The player types are small policies over the greedy one:
//   none       presses nothing
//   greedy     closes alerts and the rating prompt; takes the level-up multiplier video and booster
//              offers when videos can be watched (else collects plainly and declines); buys and travels
//              to the next world once its own world is maxed and it can afford it; starts boosters from
//              their buttons; opens and closes the vehicles list and the shop now and then (watching
//              the shop's free-coins video when it can); otherwise buys the cheapest affordable upgrade
//   session    plays as greedy for 5 to 15 minutes, then leaves for 1 to 3 hours (TakeAbsence) and
//              comes back, again and again
//   ad-averse  as greedy, but never takes a video and closes every full-screen advert at once
//   casual     as greedy, but looks at the screen only every 10 to 30 s (pressing while there is
//              something to press), never browses the vehicles list or the shop, and one time in four
//              overlooks the level-up popup at a look
// Where nobody else answers the device (a window: Device::IsInteractive), every type but none also
// does what the device's own screens ask of a player: it accepts the privacy popup, and it closes a
// full-screen advert once the card's countdown is over (the ad-averse player at once). Headless, the
// device profile answers those.
// Its own choices (session lengths, pauses, misses) come from a stream of its own seeded by the run's
// seed, so a seed replays exactly and the game's random sequence is left alone.
// Main thread only; call BeforeFrame before every frame.
#include <cstdint>
#include <glm/glm.hpp>
#include <string>

#include "engine/GameObject.h"
#include "engine/Random.h"

namespace app {

enum class BotKind { None, Greedy, Session, AdAverse, Casual };

class Bot {
 public:
  // `videosWatchable`: the videos the bot asks for end as watched (it takes the video offers then).
  explicit Bot(BotKind kind, bool videosWatchable = true, std::uint64_t seed = 1);
  void BeforeFrame();
  // The session player closes the app here: the seconds it stays away (whole seconds), else 0. Asked
  // once a frame by a headless host, which pauses the app for that long; the next session starts with
  // the next frame.
  double TakeAbsence();
  BotKind Kind() const { return kind_; }

  static bool Parse(const std::string& name, BotKind& kind);
  static const char* Name(BotKind kind);
  // Every name Parse takes, "|"-separated, for help texts.
  static const std::string& Names();

 private:
  // A widget by name, or by "Name/child/path" below the first object of that name; looked up again
  // only once the one found before is gone (a scene change).
  struct Widget {
    const char* name;
    engine::Weak<engine::GameObject> object;
    engine::GameObject* Get();
  };
  bool TryPress(Widget& widget);
  // In a window: the privacy popup's accept, an advert's close once its countdown is over.
  bool AnswerDevice();
  bool PressCheapestUpgrade();
  bool Visible(Widget& widget);
  bool Decide();
  // Uniform in [from, to], from the bot's own stream.
  double Draw(double from, double to);

  Widget collect_{"CollectButton", {}}, multiply_{"MultiplyButton", {}};
  Widget pumps_{"PumpsButton", {}}, advertising_{"AdvertisingButton", {}}, prices_{"PricesButton", {}};
  Widget alertOk_{"Alert/Window/OK", {}}, rateLater_{"RateUs/Window/Later", {}};
  Widget timeAccept_{"TimeBoosterPopup/Window/Accept", {}}, timeClose_{"TimeBoosterPopup/Window/Close", {}};
  Widget coinsAccept_{"CoinsBoosterPopup/Window/Accept", {}},
      coinsClose_{"CoinsBoosterPopup/Window/Close", {}};
  Widget timeButton_{"TimeBoosterButton", {}}, coinsButton_{"CoinsBoosterButton", {}};
  Widget nextWorld_{"NextWorld", {}};
  Widget vehiclesButton_{"VehiclesButton", {}}, vehiclesClose_{"VehiclesList/Window/Close", {}};
  Widget shopButton_{"ShopButton", {}}, shopVideo_{"ShopScreen/Window/Video", {}},
      shopClose_{"ShopScreen/Window/Close", {}};
  // The close button of a full-screen advert (the network's or the publisher's own).
  Widget advertClose_{"AdvertCard/AdvertCardClose", {}};
  Widget advertCountdown_{"AdvertCard/AdvertCardCountdown", {}};
  Widget privacyAccept_{"PrivacyPopupDialog/Panel/PrivacyPopupAccept", {}};

  BotKind kind_;
  bool videos_;
  bool releasePending_ = false;
  glm::vec2 at_{0.0f};
  int cooldown_ = 0;  // sixtieths of a second of real time before the next decision
  bool multiplied_ = false;  // asked for the multiplier video in the popup now open
  double browseSince_ = -1;  // real time a browsing screen (vehicles list, shop) was first seen open
  double lastVehicles_ = 0;  // real time the bot last opened the vehicles list
  double lastShop_ = 0;      // and the shop
  double videosFrom_ = 0;    // real time from which the bot asks for videos again after an alert
  engine::RandomStream random_;
  double nextLook_ = 0;      // casual: real time of the next look at the screen
  bool looking_ = false;     // casual: in a look, pressing what there is
  double sessionEnds_ = -1;  // session: real time this session ends (-1: not started)
  engine::Weak<engine::GameObject> advertSeen_;  // the advert card's countdown the bot has seen up
  double advertSeenAt_ = 0;                      // since this real time
};

}  // namespace app
