#include "game/state/Manager.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "engine/Debug.h"
#include "engine/Input.h"
#include "engine/Random.h"
#include "engine/SceneManager.h"
#include "engine/Strings.h"
#include "engine/Time.h"
#include "game/state/Numbers.h"
#include "game/state/Vehicles.h"

namespace game::state {
namespace {

// [SECTION] Built-in links: the least each outside part does while it is not there.

class NoLevelUp final : public ILevelUp {
 public:
  bool Active() const override { return false; }
  bool AnimInProgress() const override { return false; }
  // Without a popup the player collects at once, with the multiplier left at 1.
  void Show(const LevelData&, Action onHide) override {
    if (onHide) onHide();
  }
};

class NoRateUs final : public IRateUs {
 public:
  void Show(Action onHide) override {
    if (onHide) onHide();
  }
};

class NoServices final : public IServices {
 public:
  int RatingLevel() const override { return 3; }
  int RatingInterval() const override { return 5; }
  void ShowInterstitial(InterstitialSite) override {}
  bool ReviewMode() const override { return false; }
  bool RatingEnabled() const override { return true; }
  void ShowRateUs() override {}
};

class NoCrossPromo final : public ICrossPromo {
 public:
  void Show() override {}
};

class NoRemoteConfig final : public IRemoteConfig {
 public:
  engine::Event<>& FetchedSuccessfully() override { return fetched_; }
  std::string GetValueForKey(std::string_view) const override { return {}; }

 private:
  engine::Event<> fetched_;
};

class NoBoosterButtons final : public IBoosterButtons {
 public:
  bool VideoInvoked() const override { return false; }
};

class NoLoadingOverlay final : public ILoadingOverlay {
 public:
  bool Up() const override { return false; }
};

// [SECTION] The run: what the static API reads and writes, owned by the composition root.

ManagerRun* g_run = nullptr;

ManagerRun& State() {
  if (!g_run) {
    // A wiring fault, not bad input: nothing sensible can be read without the run.
    std::fputs("game::state::Manager: no run; the composition root calls Manager::UseRun first\n", stderr);
    std::abort();
  }
  return *g_run;
}

ILevelUp& LevelUpLink() {
  static NoLevelUp fallback;
  return State().links.levelUp ? *State().links.levelUp : fallback;
}
IRateUs& RateUsLink() {
  static NoRateUs fallback;
  return State().links.rateUs ? *State().links.rateUs : fallback;
}
IServices& ServicesLink() {
  static NoServices fallback;
  return State().links.services ? *State().links.services : fallback;
}
ICrossPromo& CrossPromoLink() {
  static NoCrossPromo fallback;
  return State().links.crossPromo ? *State().links.crossPromo : fallback;
}
IRemoteConfig& RemoteConfigLink() {
  static NoRemoteConfig fallback;
  return State().links.remoteConfig ? *State().links.remoteConfig : fallback;
}
IBoosterButtons& BoosterButtonsLink() {
  static NoBoosterButtons fallback;
  return State().links.boosterButtons ? *State().links.boosterButtons : fallback;
}
ILoadingOverlay& LoadingLink() {
  static NoLoadingOverlay fallback;
  return State().links.loading ? *State().links.loading : fallback;
}

// Applies a remote number when the key has one that parses (and, for a factor, is above zero: a zero
// factor makes payments worthless, a negative one takes coins away); anything else keeps the current
// value.
enum class Sign { Any, Positive };
bool ApplyRemoteNumber(const IRemoteConfig& remote, const std::string& key, float& target,
                       Sign sign = Sign::Any) {
  const std::string text = remote.GetValueForKey(key);
  if (engine::Trim(text).empty()) return false;
  if (auto value = ParseRemoteNumber(text)) {
    if (sign == Sign::Positive && !(*value > 0)) {
      engine::Debug::LogWarning("Remote value of \"" + key + "\" is not above zero: \"" + text +
                                "\"; keeping " + std::to_string(target));
      return false;
    }
    target = *value;
    return true;
  }
  engine::Debug::LogWarning("Remote value of \"" + key + "\" is not a number: \"" + text + "\"; keeping " +
                            std::to_string(target));
  return false;
}

}  // namespace

// [SECTION] Progress

ManagerRun::ManagerRun()
    : coins("coins", 0),
      experience("experience", 0.0f, StoredRange<float>{0.0f, kMaxExperience}),
      world("world", 0),
      level("level", 1, StoredRange<int>{1, kMaxLevel}),
      levelCoins("level_coins", 0),
      levelVehicles("level_vehicles", 0, StoredRange<int>{0, kMaxCount}),
      shopVideoInterval(Manager::DefaultShopVideoInterval) {}

nlohmann::json ManagerRun::ToJson() const {
  const auto& worlds = WorldsConfig::Instance().units;
  auto& current = *worlds[static_cast<std::size_t>(
      std::clamp(world.Value(), 0, std::max(static_cast<int>(worlds.size()) - 1, 0)))];
  int worldsUnlocked = 0;
  for (const auto& unit : worlds)
    if (unit->Unlocked()) ++worldsUnlocked;
  int typesUnlocked = 0;
  for (const auto& type : VehiclesConfig::Instance().units)
    if (type->Unlocked()) ++typesUnlocked;
  return {{"coins", coins.Value()},
          {"level", level.Value()},
          {"experience", experience.Value()},
          {"world", world.Value()},
          {"pumps", current.Pumps().Value()},
          {"advertising", current.Advertising().Value()},
          {"prices", current.Prices().Value()},
          {"worlds_unlocked", worldsUnlocked},
          {"vehicle_types_unlocked", typesUnlocked},
          {"payments", payments},
          {"levelups", levelUps},
          {"upgrades_bought", upgrades},
          {"interstitials_requested", interstitialsRequested}};
}

Property<std::int64_t>& Manager::Coins() {
  return State().coins;
}
Property<float>& Manager::Experience() {
  return State().experience;
}
Property<int>& Manager::World() {
  return State().world;
}
Property<int>& Manager::Level() {
  return State().level;
}
Property<std::int64_t>& Manager::LevelCoins() {
  return State().levelCoins;
}
Property<int>& Manager::LevelVehicles() {
  return State().levelVehicles;
}

Booster& Manager::CoinsBooster() {
  return State().coinsBooster;
}
Booster& Manager::TimeBooster() {
  return State().timeBooster;
}

// [SECTION] Derived values

WorldData& Manager::CurrentWorld() {
  auto& units = WorldsConfig::Instance().units;
  // A saved index beyond the list (an edited preferences file, or content with fewer worlds) reads as
  // the nearest world rather than past the end.
  const int last = static_cast<int>(units.size()) - 1;
  return *units[static_cast<std::size_t>(std::clamp(World().Value(), 0, std::max(last, 0)))];
}

int Manager::TargetLevel() {
  return SaturatingAdd(TruncateToInt(static_cast<double>(Experience().Value() / 100.0f)), 1);
}

float Manager::LevelProgress() {
  return std::clamp(std::fmod(Experience().Value(), 100.0f) / 100.0f, 0.0f, 1.0f);
}

float Manager::GetLevelProgress(int level) {
  return std::clamp((Experience().Value() - static_cast<float>(level - 1) * 100.0f) / 100.0f, 0.0f, 1.0f);
}

std::int64_t Manager::WorldsProgressFactor() {
  // Asked for every price the screen and the player look at, every frame: the last world's answer is kept.
  static int id = 0;
  static std::int64_t factor = 0;
  const int current = CurrentWorld().id;
  if (current != id || factor == 0) {
    factor = TruncateToInt64(std::pow(50.0, static_cast<double>(current - 1)));
    id = current;
  }
  return factor;
}

float Manager::WorldFactor() {
  auto& units = WorldsConfig::Instance().units;
  WorldData& current = CurrentWorld();
  const int index = current.id - 1;
  const int next = std::min(index + 1, static_cast<int>(units.size()) - 1);
  if (units[static_cast<std::size_t>(next)]->Unlocked()) return 1.0f;
  const auto& remote = State().remoteWorldFactors;
  const auto at = static_cast<std::size_t>(index);
  return at < remote.size() && remote[at] ? *remote[at] : current.defaultFactor;
}

std::int64_t Manager::GetUpgradePrice(int level) {
  // The steps of the levels a parameter goes through, worked out once each.
  static std::array<std::int64_t, 256> known = [] {
    std::array<std::int64_t, 256> none;
    none.fill(-1);
    return none;
  }();
  const auto at = static_cast<std::size_t>(level);
  std::int64_t steps = level >= 0 && at < known.size() ? known[at] : -1;
  if (steps < 0) {
    steps = TruncateToInt64(std::pow(static_cast<double>(level), 1.25));
    if (level >= 0 && at < known.size()) known[at] = steps;
  }
  return SaturatingMultiply(SaturatingMultiply(WorldsProgressFactor(), steps), 500);
}

std::int64_t Manager::LevelReward() {
  return TruncateToInt64(static_cast<double>(LevelCoins().Value()) * 0.5);
}

float Manager::TimeScale() {
  return TimeBooster().Active() ? 3.0f : BaseTimeScale;
}

float Manager::CoinsFactor() {
  return CoinsBooster().Active() ? 2.0f : 1.0f;
}

bool Manager::ShopVideoAvailable() {
  return State().shopVideoAvailable;
}

void Manager::SetShopVideoAvailable(bool available) {
  if (State().shopVideoAvailable == available) return;
  State().shopVideoAvailable = available;
  OnShopVideoAvailabilityChange.Invoke(available);
}

float Manager::ShopVideoSecondsLeft() {
  if (State().shopVideoAvailable) return 0;
  const auto& state = State();
  return std::max(0.0f, state.shopVideoInterval - (engine::Time::UnscaledTime() - state.shopVideoTick));
}

float Manager::ShopVideoTick() {
  return State().shopVideoTick;
}
void Manager::SetShopVideoTick(float tick) {
  State().shopVideoTick = tick;
}

// [SECTION] Payments and upgrades

void Manager::AddCoins(std::int64_t amount) {
  Coins().SetValue(SaturatingAdd(Coins().Value(), amount));
}

void Manager::Charge() {
  auto& state = State();
  ++state.payments;
  // The factor product is single precision, as the prices were tuned with it; the rest is double.
  const float factor = CoinsFactor() * static_cast<float>(WorldsProgressFactor());
  const double perVehicle = 125.0 + 75.0 * static_cast<double>(Prices().Value());
  const std::int64_t amount =
      TruncateToInt64(perVehicle * static_cast<double>(factor) * static_cast<double>(WorldFactor()));
  AddCoins(amount);

  // While a level-up is pending, payments add coins only.
  if (Level().Value() >= TargetLevel()) {
    LevelCoins().SetValue(SaturatingAdd(LevelCoins().Value(), amount));
    LevelVehicles().SetValue(SaturatingAdd(LevelVehicles().Value(), 1));
    Experience().SetValue(Experience().Value() + ExperienceReward().Value());
  }
  ILevelUp& levelUp = LevelUpLink();
  if (Level().Value() >= TargetLevel() || levelUp.Active() || levelUp.AnimInProgress() ||
      state.levelUpInvoked)
    return;
  ScheduleLevelUp();
}

void Manager::Upgrade(Property<int>& param, std::int64_t price, bool free) {
  // A parameter at its top has nothing left to buy: taking the coins would buy nothing.
  if (auto max = param.Max(); max && param.Value() >= *max) return;
  if (!free) {
    if (Coins().Value() < price) return;
    Coins().SetValue(Coins().Value() - price);
  }
  param.SetValue(param.Value() + 1);
  ++State().upgrades;
}

void Manager::UpgradePumps(bool free) {
  Upgrade(Pumps(), PumpsPrice(), free);
}
void Manager::UpgradeAdvertising(bool free) {
  Upgrade(Advertising(), AdvertisingPrice(), free);
}
void Manager::UpgradePrices(bool free) {
  Upgrade(Prices(), PricesPrice(), free);
}

void Manager::SetMultiplier(int value) {
  State().multiplier = value;
}

void Manager::ShowInterstitial(InterstitialSite site) {
  ++State().interstitialsRequested;
  ServicesLink().ShowInterstitial(site);
}

IServices& Manager::Services() {
  return ServicesLink();
}

void Manager::ShowCrossPromo() {
  if (Level().Value() > 1) CrossPromoLink().Show();
}

// [SECTION] Level-up cycle

void Manager::ScheduleLevelUp() {
  // The delayed call belongs to the scene's manager. Without one (no world scene) the level-up stays
  // pending, and the next payment schedules it.
  Manager* manager = Instance();
  if (!manager || !manager->IsActiveAndEnabled()) return;
  if (!manager->StartRoutine(manager->DelayedLevelUp())) return;
  manager->_ownsLevelUpDelay = true;
  State().levelUpWorld = World().Value();
  State().levelUpInvoked = true;
}

engine::Routine Manager::DelayedLevelUp() {
  co_await engine::SecondsRealtime(LevelUpDelay);
  _ownsLevelUpDelay = false;
  ShowLevelUp();
}

void Manager::ShowLevelUp() {
  ILevelUp& levelUp = LevelUpLink();
  if (levelUp.Active() || levelUp.AnimInProgress()) return;
  levelUp.Show(LevelData(Level().Value(), LevelReward(), LevelCoins().Value(), LevelVehicles().Value()),
               &Manager::UpdateLevel);
}

void Manager::UpdateLevel() {
  if (Level().Value() >= TargetLevel()) return;
  auto& state = State();
  AddCoins(SaturatingMultiply(LevelReward(), state.multiplier));
  Level().SetValue(TargetLevel());
  state.levelPopupTick = engine::Time::UnscaledTime();
  state.levelUpWorld = -1;
  state.levelUpInvoked = false;
  LevelCoins().SetValue(0);
  LevelVehicles().SetValue(0);
  // About 45 s of real time per level at the average spawn rate, and never fewer than 10 vehicles;
  // with no samples yet the average is the largest float and the reward is 10.
  ExperienceReward().SetValue(std::clamp(100.0f / (45.0f / AvgSpawnInterval().Value()), 0.0f, 10.0f));
  state.multiplier = 1;
  ++state.levelUps;
  UpdateVehicles();

  // The rating prompt comes on RatingLevel and every RatingInterval levels after it, and the
  // interstitial follows it. An interval below 1 has no schedule: no prompt.
  IServices& services = ServicesLink();
  const int sinceFirst = Level().Value() - services.RatingLevel();
  const int interval = services.RatingInterval();
  if (sinceFirst < 0 || interval < 1 || sinceFirst % interval != 0) {
    ShowInterstitial(InterstitialSite::LevelUp);
  } else {
    RateUsLink().Show([] { ShowInterstitial(InterstitialSite::LevelUp); });
  }
  ShowCrossPromo();
}

void Manager::UpdateVehicles() {
  const int world = World().Value();
  const int level = Level().Value();
  for (auto& vehicle : VehiclesConfig::Instance().units)
    // At or above its level: a type added by a content update below the player's level unlocks too
    // (SetUnlocked raises the events only when the flag changes).
    if (vehicle->world == world || (vehicle->level >= 0 && vehicle->level <= level))
      vehicle->SetUnlocked(true);
}

// [SECTION] Wiring

void Manager::SetLinks(const ManagerLinks& links) {
  State().links = links;
}

Manager* Manager::Instance() {
  return engine::FindInstance(State().instance);
}

void Manager::UseRun(ManagerRun* run) {
  g_run = run;
}

ManagerRun& Manager::Run() {
  return State();
}

// [SECTION] The scene's manager

void Manager::Awake() {
  auto& state = State();
  engine::Time::SetTimeScale(TimeScale());

  const auto& units = WorldsConfig::Instance().units;
  const int scene = engine::SceneManager::ActiveSceneIndex();
  if (scene >= 1 && scene <= static_cast<int>(units.size())) {
    World().SetValue(scene - 1);
  } else {
    engine::Debug::LogError("The game manager is in scene " + std::to_string(scene) +
                            ", which shows no world; it keeps world " + std::to_string(World().Value()));
  }
  // A level-up scheduled in another world is forgotten; the next payment schedules it again.
  if (World().Value() != state.levelUpWorld) {
    state.levelUpWorld = -1;
    state.levelUpInvoked = false;
  }
  _spawnTick = engine::Time::time();
  if (state.shopVideoTick < 0) state.shopVideoTick = engine::Time::UnscaledTime();
  _availableSpawners.reserve(std::max<std::size_t>(6, spawners.size()));
  UpdateVehicles();
  _remoteConfig = &RemoteConfigLink();
  _remoteConfig->FetchedSuccessfully().Add(this, &Manager::RemoteConfigReady);
}

void Manager::Start() {
  ShowCrossPromo();
}

void Manager::OnDestroy() {
  // The delayed level-up dies with this manager: unmark it, or a new scene of the same world would
  // take the level-up for scheduled and never open it (and experience would stop).
  if (_ownsLevelUpDelay) {
    State().levelUpInvoked = false;
    State().levelUpWorld = -1;
    _ownsLevelUpDelay = false;
  }
  if (_remoteConfig) _remoteConfig->FetchedSuccessfully().Remove(this, &Manager::RemoteConfigReady);
  _remoteConfig = nullptr;
}

void Manager::Update() {
  SetShopVideoAvailable(engine::Time::UnscaledTime() - State().shopVideoTick > State().shopVideoInterval);
  UpdateSpawn();
  UpdatePopups();
  UpdateTimeScale();
}

void Manager::UpdateSpawn() {
  const float now = engine::Time::time();
  if (!(_spawnInterval < now - _spawnTick)) return;
  // One scratch list for the whole scene, so a spawn allocates nothing.
  _availableSpawners.clear();
  for (ISpawner* spawner : spawners)
    if (spawner && spawner->Available()) _availableSpawners.push_back(spawner);
  // None free: the wait is not restarted, so the next frame tries again.
  if (_availableSpawners.empty()) return;
  _availableSpawners[static_cast<std::size_t>(
                         engine::Random::Range(0, static_cast<int>(_availableSpawners.size())))]
      ->Execute();
  _spawnTick = engine::Time::time();
  // The first spawn of a scene has no interval before it to count.
  const float realNow = engine::Time::UnscaledTime();
  if (_spawnRealtimeTick >= 0) AvgSpawnInterval().Add(realNow - _spawnRealtimeTick);
  _spawnRealtimeTick = realNow;
  _spawnInterval = GetRandomInterval();
}

float Manager::GetRandomInterval() const {
  // 4 to 8 s of game time at Advertising 1, 0.5 to 1 s at the top.
  auto& advertising = Advertising();
  const float top = static_cast<float>(advertising.Max().value_or(WorldData::MaxParameter));
  const float a =
      top > 1 ? std::clamp((static_cast<float>(advertising.Value()) - 1) / (top - 1), 0.0f, 1.0f) : 1.0f;
  return engine::Random::Range(1.0f, 2.0f) * (4.0f - 3.5f * a);
}

void Manager::UpdatePopups() {
  auto& state = State();
  // Offered only after a level-up, at most once per level.
  if (state.levelPopupTick < 0) return;
  const ILevelUp& levelUp = LevelUpLink();
  if (levelUp.Active() || levelUp.AnimInProgress() || state.levelUpInvoked || _boosterPopupActive) return;
  if (CoinsBooster().Active() || TimeBooster().Active() || BoosterButtonsLink().VideoInvoked()) return;
  // Not behind the overlay: travelling would take the offer away unseen and run its close. It stays
  // due and is made once the overlay is gone, in the new world if the player travelled.
  if (LoadingLink().Up()) return;
  const float now = engine::Time::UnscaledTime();
  if (std::min(now - state.levelPopupTick, now - state.boosterPopupTick) < BoosterPopupSpacing) return;

  // With nobody listening nothing is shown, and no other offer comes in this scene.
  _boosterPopupActive = true;
  const BoosterType type = engine::Random::Value() < 0.5f ? BoosterType::Coins : BoosterType::Time;
  OnBoosterPopup.Invoke(type, [manager = engine::Weak<Manager>(this)] { BoosterPopupHidden(manager.Get()); });
}

void Manager::BoosterPopupHidden(Manager* manager) {
  auto& state = State();
  state.levelPopupTick = -1;
  state.boosterPopupTick = engine::Time::UnscaledTime();
  if (manager) manager->_boosterPopupActive = false;
  if (!state.levelUpInvoked) ShowInterstitial(InterstitialSite::BoosterOffer);
}

void Manager::UpdateTimeScale() {
  // Eases towards the base speed; each tap anywhere doubles it again.
  const float target = TimeScale();
  const float current = engine::Time::TimeScale();
  const float fraction = std::clamp(engine::Time::DeltaTime(), 0.0f, 1.0f);
  engine::Time::SetTimeScale(current + (target - current) * fraction);
  if (engine::Input::GetMouseButtonDown(0)) engine::Time::SetTimeScale(2 * target);
}

void Manager::RemoteConfigReady() {
  if (!_remoteConfig) return;
  const IRemoteConfig& remote = *_remoteConfig;
  auto& state = State();
  const auto& units = WorldsConfig::Instance().units;
  state.remoteWorldFactors.resize(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    float factor = state.remoteWorldFactors[i].value_or(units[i]->defaultFactor);
    if (ApplyRemoteNumber(remote, std::string(WorldFactorPrefix) + std::to_string(i + 1), factor,
                          Sign::Positive))
      state.remoteWorldFactors[i] = factor;
  }
  ApplyRemoteNumber(remote, std::string(ShopVideoIntervalKey), state.shopVideoInterval);
}

}  // namespace game::state
