/*
 * Turns changes in the game's state into named analytics events. Awake subscribes a handler to
 * each signal, the handlers that carry a number build their name with EventName, and Send hands
 * the name to the SDK. An empty name means "send nothing", which lets EventName alone decide the
 * upper limit.
 */
#include "game/services/Analytics.h"

#include <fmt/format.h>

#include "game/state/Manager.h"
#include "game/state/Vehicles.h"
#include "game/state/Worlds.h"
#include "game/ui/SmallScreens.h"
#include "sdk/QVSDK.h"

namespace game::services {

namespace {
void Send(const std::string& name) {
  if (!name.empty()) sdk::QVSDK::SendEvent(name);
}
}  // namespace

std::string Analytics::EventName(const char* prefix, int number) {
  if (number > 30) return {};
  return fmt::format("{}{:02d}", prefix, number);
}

void Analytics::Awake() {
  state::Manager::Level().OnValueChange.Add(this, &Analytics::OnLevel);
  state::Manager::World().OnValueChange.Add(this, &Analytics::OnWorld);
  state::WorldData::OnUnlock.Add(this, &Analytics::OnWorldUnlock);
  state::VehicleData::OnUnlock.Add(this, &Analytics::OnVehicleUnlock);
  state::VehicleData::OnRefuel.Add(this, &Analytics::OnVehicleRefuel);
  state::VehicleData::OnShow.Add(this, &Analytics::OnVehicleShow);
  ui::Shop::OnShow.Add(this, &Analytics::OnShopShow);
}

// Mirrors Awake signal for signal. The signals are reached through static members and can outlive
// this component, so one left subscribed would call a destroyed object.
void Analytics::OnDestroy() {
  state::Manager::Level().OnValueChange.RemoveAll(this);
  state::Manager::World().OnValueChange.RemoveAll(this);
  state::WorldData::OnUnlock.RemoveAll(this);
  state::VehicleData::OnUnlock.RemoveAll(this);
  state::VehicleData::OnRefuel.RemoveAll(this);
  state::VehicleData::OnShow.RemoveAll(this);
  ui::Shop::OnShow.RemoveAll(this);
}

void Analytics::OnLevel(int level) {
  Send(EventName("level_reached_", level));
}
void Analytics::OnWorld(int world) {
  // World indexes start at 0 and event numbers at 1: index 0 gives "world_entered_01", and index
  // 30 becomes 31, which sends nothing.
  Send(EventName("world_entered_", world + 1));
}
void Analytics::OnWorldUnlock(int id) {
  Send(EventName("world_unlocked_", id));
}
void Analytics::OnVehicleUnlock(int id) {
  Send(EventName("vehicle_unlocked_", id));
}
void Analytics::OnVehicleRefuel(int id) {
  Send(EventName("vehicle_refueled_", id));
}
void Analytics::OnVehicleShow(int id) {
  Send(EventName("vehicle_shown_", id));
}
void Analytics::OnShopShow() {
  Send("shop_shown");
}

}  // namespace game::services
