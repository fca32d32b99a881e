/*
 * Reads the vehicle types and paint colours from JSON, holds them in one shared record, and writes
 * the persistent flags of each type. The flag holders are created on first use from the type's
 * name, so the name has to be in place before a flag is touched. SetUnlocked and SetRefueled both
 * go through SetFlag, which stores the flag, marks the type as changed and then tells the
 * listeners. Replacing the shared record destroys its types along with their holders.
 */
#include "game/state/Vehicles.h"

#include <set>

#include "engine/BoundedInput.h"
#include "engine/Random.h"
#include "game/state/ConfigJson.h"
#include "game/state/Numbers.h"

namespace game::state {
namespace {

std::unique_ptr<VehiclesConfig>& Cached() {
  static std::unique_ptr<VehiclesConfig> instance;
  return instance;
}

}  // namespace

// The key is fixed when the holder is created: a type named "bus" gets "vehicle_unlocked_bus", and
// renaming the object afterwards would not move it. The stored default is false even for default
// types, which Unlocked() covers separately.
Property<bool>& VehicleData::UnlockData() {
  if (!_unlockData) _unlockData = std::make_unique<Property<bool>>(std::string(UnlockedPrefix) + name, false);
  return *_unlockData;
}

Property<bool>& VehicleData::RefuelData() {
  if (!_refuelData) _refuelData = std::make_unique<Property<bool>>(std::string(RefuelPrefix) + name, false);
  return *_refuelData;
}

Property<bool>& VehicleData::ChangeData() {
  if (!_changeData) _changeData = std::make_unique<Property<bool>>(std::string(ChangedPrefix) + name, false);
  return *_changeData;
}

void VehicleData::SetFlag(Property<bool>& holder, bool value, engine::Event<int>& event) {
  // The holder alone decides: a default type reads as unlocked without a stored flag, and setting it
  // unlocked still stores the flag and announces it once.
  if (holder.Value() == value) return;
  // Set ahead of the writes and events, so that listeners of `event` and OnChange already find
  // this record here.
  recentlyChangedData = this;
  holder.SetValue(value);
  // Written to the holder directly, because SetChanged would also raise OnShow, which is not
  // wanted for an unlock or a refuel.
  ChangeData().SetValue(true);
  event.Invoke(analyticsId);
  OnChange.Invoke();
}

void VehicleData::SetUnlocked(bool unlocked) {
  SetFlag(UnlockData(), unlocked, OnUnlock);
}
void VehicleData::SetRefueled(bool refueled) {
  SetFlag(RefuelData(), refueled, OnRefuel);
}

void VehicleData::SetChanged(bool changed) {
  ChangeData().SetValue(changed);
  OnShow.Invoke(analyticsId);
}

// Without a palette there is no index to draw, so the answer is opaque white.
glm::vec4 VehiclesConfig::GetRandomColor() const {
  if (colors.empty()) return glm::vec4(1.0f);
  return colors[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(colors.size())))];
}

VehiclesConfig& VehiclesConfig::Instance() {
  auto& cached = Cached();
  if (!cached) cached = config_json::LoadRecord<VehiclesConfig>(ResourceName, "Vehicles");
  return *cached;
}

// VehicleData pointers and references taken from the old record dangle after this call. A null
// config makes the next Instance call load the resource again.
void VehiclesConfig::SetInstance(std::unique_ptr<VehiclesConfig> config) {
  // The record that changed last belongs to the record being replaced.
  VehicleData::recentlyChangedData = nullptr;
  Cached() = std::move(config);
}

engine::Result<std::unique_ptr<VehiclesConfig>> VehiclesConfig::FromJson(std::string_view text) {
  auto parsed = engine::ParseBoundedJson(text);
  if (!parsed) return engine::Fail("not valid JSON: " + parsed.Reason());
  const nlohmann::json& json = *parsed;
  auto config = std::make_unique<VehiclesConfig>();
  // Put in front of the error text: empty for faults outside the list, the index until the name is
  // known, then the name. A nameless third entry reports "vehicle 2: empty name".
  std::string context;
  try {
    config->colors = config_json::ColorList(json, "colors");
    const auto& units = json.at("units");
    if (!units.is_array()) throw std::runtime_error("\"units\" is not a list of vehicle types");
    std::set<std::string, std::less<>> names;
    for (std::size_t index = 0; index < units.size(); ++index) {
      const auto& unit = units[index];
      context = "vehicle " + std::to_string(index) + ": ";
      auto vehicle = std::make_unique<VehicleData>();
      // A missing field or one of the wrong type throws here; the JSON library's exceptions derive
      // from std::exception, so the catch below turns them into a failed Result.
      vehicle->name = unit.at("name").get<std::string>();
      if (vehicle->name.empty()) throw std::runtime_error("empty name");
      // insert reports false in `second` for a name already present. Two types with one name would
      // share their stored flags.
      if (!names.insert(vehicle->name).second)
        throw std::runtime_error("name \"" + vehicle->name + "\" is taken");
      context = "vehicle \"" + vehicle->name + "\": ";
      vehicle->model = unit.at("model").get<std::string>();
      vehicle->sprite = config_json::Optional<std::string>(unit, "sprite", "");
      vehicle->color = config_json::Color(unit, "color");
      // -1 where not set.
      vehicle->level = OptionalNumber(unit, "level", -1, -1, kMaxLevel);
      vehicle->world = OptionalNumber(unit, "world", -1, -1, kMaxCount);
      vehicle->analyticsId = OptionalNumber(unit, "analyticsId", -1);
      // Zero counts as set, so level 0 together with world 0 is refused, while -1 in either field
      // leaves the other free.
      if (vehicle->level >= 0 && vehicle->world >= 0)
        throw std::runtime_error("unlocked both by a level and by a world");
      config->units.push_back(std::move(vehicle));
    }
  } catch (const std::exception& e) {
    return engine::Fail(context + e.what());
  }
  return config;
}

}  // namespace game::state
