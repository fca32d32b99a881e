#pragma once
// The vehicle types, the paint palette, and each type's persistent flags: unlocked, refuelled once,
// and changed (the player has something new to look at). A type is unlocked by a level or by entering
// a world; a type with neither is a default type, unlocked from the start. Records are named by their
// designer-given name, which keys their flags, so names are unique and stay the same across versions.
// Main thread only.
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/Result.h"
#include "game/state/Config.h"
#include "game/state/Data.h"

namespace game::state {

class VehicleData : public Config {
 public:
  static constexpr std::string_view UnlockedPrefix = "vehicle_unlocked_";
  static constexpr std::string_view RefuelPrefix = "vehicle_refueled_";
  static constexpr std::string_view ChangedPrefix = "vehicle_changed_";

  // With the type's analyticsId.
  static inline engine::Event<int> OnUnlock;
  static inline engine::Event<int> OnRefuel;
  static inline engine::Event<int> OnShow;
  // After any change of unlocked or refuelled.
  static inline engine::Event<> OnChange;
  // The record changed last (the vehicles list focuses on it).
  static inline VehicleData* recentlyChangedData = nullptr;

  // Designer data.
  std::string name;       // record name, the key of the flags
  std::string model;      // model template carrying the Vehicle
  std::string sprite;     // icon in the vehicles list
  glm::vec4 color{1.0f};  // own paint, until refuelled once
  int level = -1;         // player level that unlocks it, or -1
  int world = -1;         // world index whose entry unlocks it, or -1
  int analyticsId = -1;

  bool Default() const { return level < 0 && world < 0; }

  bool Unlocked() { return UnlockData().Value() || Default(); }
  void SetUnlocked(bool unlocked);
  bool Refueled() { return RefuelData().Value(); }
  void SetRefueled(bool refueled);
  bool Changed() { return ChangeData().Value(); }
  // Raises OnShow on every write, changed or not.
  void SetChanged(bool changed);

  Property<bool>& UnlockData();
  Property<bool>& RefuelData();
  Property<bool>& ChangeData();

 private:
  // Writes a flag; when it changed, marks the record as changed and raises `event`, then OnChange.
  void SetFlag(Property<bool>& holder, bool value, engine::Event<int>& event);

  std::unique_ptr<Property<bool>> _unlockData;
  std::unique_ptr<Property<bool>> _refuelData;
  std::unique_ptr<Property<bool>> _changeData;
};

class VehiclesConfig : public Config {
 public:
  static constexpr const char* ResourceName = "Game/Vehicles.json";

  std::vector<std::unique_ptr<VehicleData>> units;
  std::vector<glm::vec4> colors;

  // One of the paint colours, uniformly at random.
  glm::vec4 GetRandomColor() const;

  // As WorldsConfig::Instance, from ResourceName.
  static VehiclesConfig& Instance();
  static void SetInstance(std::unique_ptr<VehiclesConfig> config);

  // Parses and checks a record: at least one paint colour, non-empty unique names, and each type
  // unlocked by a level, by a world or by neither, never by both.
  static engine::Result<std::unique_ptr<VehiclesConfig>> FromJson(std::string_view json);
};

}  // namespace game::state
