#pragma once
// The game's progress as analytics events, sent through the SDK ("level_reached_03",
// "world_entered_02", "world_unlocked_04", "vehicle_unlocked_07", "vehicle_refueled_07",
// "vehicle_shown_07", "shop_shown"). Numbers are written with at least two digits; numbers above
// 30 send nothing. Lives on the services object for the whole run. Main thread only.
#include <string>

#include "engine/GameObject.h"

namespace game::services {

class Analytics final : public engine::Component {
 public:
  // "level_reached_03" for ("level_reached_", 3); empty above 30.
  static std::string EventName(const char* prefix, int number);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void OnLevel(int level);
  void OnWorld(int world);
  void OnWorldUnlock(int id);
  void OnVehicleUnlock(int id);
  void OnVehicleRefuel(int id);
  void OnVehicleShow(int id);
  void OnShopShow();
};

}  // namespace game::services
