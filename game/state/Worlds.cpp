/*
 * Reads the worlds from JSON, holds them in one shared record, and gives each world its persistent
 * values and its purchase. FromJson builds a whole record and ReadNextWorld a single world to
 * follow the existing ones; both rely on ReadWorld, which ties a world's id to its place in the
 * list, counted from 1. The holders of stored values are created on first use, after ReadWorld has
 * filled in the id. Unlock takes its payment from the coins of the Manager.
 */
#include "game/state/Worlds.h"

#include "engine/BoundedInput.h"
#include "game/state/ConfigJson.h"
#include "game/state/Manager.h"
#include "game/state/Numbers.h"

namespace game::state {
namespace {

// A stored parameter may lie outside its bounds until it is next written; this only keeps it where
// the pump and price arithmetic cannot overflow.
constexpr float kMaxFactor = 1e6f;

// Range for loading, separate from MinParameter and MaxParameter, which the parameter holders
// below receive as well.
constexpr StoredRange<int> kStoredParameter{-kMaxStoredParameter, kMaxStoredParameter};

std::unique_ptr<WorldsConfig>& Cached() {
  static std::unique_ptr<WorldsConfig> instance;
  return instance;
}

}  // namespace

// World 1 starts unlocked, the others locked. The id is looked at only when the holder is created,
// so it must be set before the first call.
Property<bool>& WorldData::UnlockData() {
  if (!_unlockData) _unlockData = std::make_unique<Property<bool>>(Key(DataPrefix), id == 1);
  return *_unlockData;
}

// A world with nothing stored starts at 10. The lower bound of 0 keeps a damaged store from
// yielding a negative reward.
Property<float>& WorldData::ExperienceReward() {
  if (!_experienceReward)
    _experienceReward = std::make_unique<Property<float>>(Key(ExperiencePrefix), 10.0f,
                                                          StoredRange<float>{0.0f, kMaxStoredSeconds});
  return *_experienceReward;
}

Property<int>& WorldData::Pumps() {
  if (!_pumps)
    _pumps =
        std::make_unique<Property<int>>(Key(PumpsPrefix), 1, MinParameter, MaxParameter, kStoredParameter);
  return *_pumps;
}

Property<int>& WorldData::Advertising() {
  if (!_advertising)
    _advertising = std::make_unique<Property<int>>(Key(AdvertisingPrefix), 1, MinParameter, MaxParameter,
                                                   kStoredParameter);
  return *_advertising;
}

Property<int>& WorldData::Prices() {
  if (!_prices)
    _prices =
        std::make_unique<Property<int>>(Key(PricesPrefix), 1, MinParameter, MaxParameter, kStoredParameter);
  return *_prices;
}

Average& WorldData::AvgSpawnInterval() {
  if (!_avgSpawnInterval)
    _avgSpawnInterval = std::make_unique<Average>(Key(AvgSpawnIntervalPrefix), AvgSpawnIntervalCapacity);
  return *_avgSpawnInterval;
}

// Meant for a world that is still locked, since the price is taken without looking at the flag.
// When the coins fall short, `success` is false and nothing else changes.
void WorldData::Unlock(bool& success) {
  auto& coins = Manager::Coins();
  // Having exactly the price is enough: 500 coins buy a world for 500 and leave 0. As ReadWorld
  // refuses negative prices, the subtraction below can neither go under 0 nor add coins.
  if (coins.Value() < price) {
    success = false;
    return;
  }
  success = true;
  coins.SetValue(coins.Value() - price);
  SetUnlocked(true);
  // Raised last, so listeners find the price already paid and the world unlocked.
  OnUnlock.Invoke(id);
}

WorldsConfig& WorldsConfig::Instance() {
  auto& cached = Cached();
  if (!cached) cached = config_json::LoadRecord<WorldsConfig>(ResourceName, "Worlds");
  return *cached;
}

// Destroys the previous record with its worlds and their holders, so references obtained through
// Instance must not be kept across this call.
void WorldsConfig::SetInstance(std::unique_ptr<WorldsConfig> config) {
  Cached() = std::move(config);
}

namespace {

// One world of the record, which must have the id `id`; throws, saying what is wrong.
std::unique_ptr<WorldData> ReadWorld(const nlohmann::json& unit, int id) {
  if (!unit.is_object()) throw std::runtime_error("not an object");
  auto world = std::make_unique<WorldData>();
  world->id = RequiredNumber<int>(unit, "id");
  // Ids must run 1, 2, 3 without gaps or repeats, so a world's index in `units` is its id minus 1.
  // If the third entry carries id 5, FromJson reports "world 2: id 5 where 3 belongs".
  if (world->id != id)
    throw std::runtime_error("id " + std::to_string(world->id) + " where " + std::to_string(id) + " belongs");
  world->price = RequiredNumber<std::int64_t>(unit, "price", 0);
  // Every payment of the world is multiplied by it.
  world->defaultFactor = RequiredNumber<float>(unit, "defaultFactor", 0.0f, kMaxFactor);
  world->name = unit.at("name").get<std::string>();
  world->icon = config_json::Optional<std::string>(unit, "icon", "");
  world->wheelParticleColor = config_json::Color(unit, "wheelParticleColor");
  world->wheelParticleContinuous = config_json::Optional(unit, "wheelParticleContinuous", false);
  world->levelUpOffset = config_json::Vec2(unit, "levelUpOffset");
  return world;
}

}  // namespace

engine::Result<std::unique_ptr<WorldsConfig>> WorldsConfig::FromJson(std::string_view text) {
  auto parsed = engine::ParseBoundedJson(text);
  if (!parsed) return engine::Fail("not valid JSON: " + parsed.Reason());
  const nlohmann::json& json = *parsed;
  auto config = std::make_unique<WorldsConfig>();
  std::string context;
  try {
    const auto& units = json.at("units");
    if (!units.is_array() || units.empty()) throw std::runtime_error("\"units\" is not a list of worlds");
    // Tested before the loop, so an overlong list is refused without reading a single world.
    // Exactly MaxWorlds entries still pass.
    if (units.size() > MaxWorlds)
      throw std::runtime_error("more than " + std::to_string(MaxWorlds) + " worlds overflow the prices");
    for (std::size_t index = 0; index < units.size(); ++index) {
      context = "world " + std::to_string(index) + ": ";
      config->units.push_back(ReadWorld(units[index], static_cast<int>(index) + 1));
    }
  } catch (const std::exception& e) {
    // The context is still empty when the list itself is at fault; from the loop on it names the
    // entry by its index, counted from 0. The partly filled config is dropped.
    return engine::Fail(context + e.what());
  }
  return config;
}

// Only reads and checks: the record stays as it is, and the caller receives the world and decides
// whether to add it.
engine::Result<std::unique_ptr<WorldData>> WorldsConfig::ReadNextWorld(std::string_view text) const {
  // Here a count equal to MaxWorlds already fails, because the world being read would come on top
  // of it.
  if (units.size() >= MaxWorlds)
    return engine::Fail("there are " + std::to_string(MaxWorlds) +
                        " worlds already; more overflow the prices");
  auto parsed = engine::ParseBoundedJson(text);
  if (!parsed) return engine::Fail("not valid JSON: " + parsed.Reason());
  try {
    // With 4 worlds present the text must describe world 5.
    auto world = ReadWorld(*parsed, static_cast<int>(units.size()) + 1);
    // An equal price is allowed: after a world for 1000, 1000 passes and 999 is refused. With no
    // world before it there is nothing to compare, and calling back() on an empty list would be
    // undefined.
    if (!units.empty() && world->price < units.back()->price)
      throw std::runtime_error("a price below the world before it");
    return world;
  } catch (const std::exception& e) {
    return engine::Fail(e.what());
  }
}

}  // namespace game::state
