#pragma once
// A player for headless runs. It only acts the way a player can: it presses widgets through the
// engine's pointer input (down in one frame, up in the next), after checking that the press would
// land on the widget. It reads what the screen shows — prices, levels, coins — from the game state.
//   none    presses nothing
//   greedy  collects level rewards with the normal button; otherwise buys the cheapest affordable
//           upgrade
// Main thread only; call BeforeFrame before every frame.
#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "engine/GameObject.h"

namespace app {

enum class BotKind { None, Greedy };

class Bot {
 public:
  explicit Bot(BotKind kind) : kind_(kind) {}
  void BeforeFrame();

  static bool Parse(const std::string& name, BotKind& kind);

 private:
  // A widget by name, looked up again only once the one found before is gone (a scene change).
  struct Widget {
    const char* name;
    engine::Weak<engine::GameObject> object;
    engine::GameObject* Get();
  };
  bool TryPress(Widget& widget);
  bool PressCheapestUpgrade();

  Widget collect_{"CollectButton", {}};
  Widget pumps_{"PumpsButton", {}}, advertising_{"AdvertisingButton", {}}, prices_{"PricesButton", {}};

  BotKind kind_;
  bool releasePending_ = false;
  glm::vec2 at_{0.0f};
  int cooldown_ = 0;
};

}  // namespace app
