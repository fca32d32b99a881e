#pragma once
// The game manager: the player's progress and every economy formula (static, for the whole run), and
// the one component of each world scene that binds to its world and, every frame, releases vehicles,
// offers boosters, tracks the shop video and drives the game speed.
//
// Progress: coins, experience (100 per level), level, current world index, the running level's coins
// and vehicles. Payments come from vehicles through Charge; a full bar schedules the level-up popup
// 0.75 s of real time later, and closing it pays the reward times the chosen multiplier and raises the
// level. Booster offers come no sooner than 30 s of real time after a level-up, once per level.
//
// Clocks: spawning runs on scaled game time, popup spacing and the shop video on unscaled time,
// boosters on the wall clock. The time scale eases towards 1.5 (3 with the time booster) and doubles
// on each tap.
//
// Main thread only. The world list must not be empty (the host checks the content at start-up).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "game/state/Average.h"
#include "game/state/Booster.h"
#include "game/state/Data.h"
#include "game/state/LevelData.h"
#include "game/state/ManagerLinks.h"
#include "game/state/Worlds.h"

namespace game::state {

class Manager;

// What one run of the game keeps behind the manager's static API: the progress values as this run's
// preferences store holds them, the boosters, the links, what the server said this run, the popups'
// timing and the counts for the report. The composition root's run context owns it and hands it over
// with Manager::UseRun before the first scene (and takes it back after the engine shut down); a
// second run in the same process starts from its own.
struct ManagerRun {
  ManagerRun();
  ManagerRun(const ManagerRun&) = delete;
  ManagerRun& operator=(const ManagerRun&) = delete;

  // The report's fields for the player's progress and what this run did: "coins", "level",
  // "experience", "world", "pumps", "advertising", "prices", "worlds_unlocked",
  // "vehicle_types_unlocked", "payments", "levelups", "upgrades_bought", "interstitials_requested".
  nlohmann::json ToJson() const;

  Property<std::int64_t> coins;
  Property<float> experience;
  Property<int> world;
  Property<int> level;
  Property<std::int64_t> levelCoins;
  Property<int> levelVehicles;
  Booster coinsBooster;
  Booster timeBooster;
  ManagerLinks links;
  // The server's earnings factor per world index and the shop video's interval, as last fetched. They
  // outlive the scene: a run fetches once, and a world travelled to must still pay what the server
  // says. A world the server has not set pays its authored factor.
  std::vector<std::optional<float>> remoteWorldFactors;
  float shopVideoInterval;
  float levelPopupTick = -1;     // when the last level-up popup closed; -1 = no booster offer due
  float boosterPopupTick = -60;  // when the last booster popup closed
  int multiplier = 1;
  int levelUpWorld = -1;
  bool levelUpInvoked = false;  // a level-up popup is scheduled or showing
  bool shopVideoAvailable = false;
  float shopVideoTick = -1;
  std::int64_t payments = 0;                // Charge calls
  std::int64_t levelUps = 0;                // levels raised
  std::int64_t upgrades = 0;                // parameters raised, paid or free
  std::int64_t interstitialsRequested = 0;  // ShowInterstitial calls (before the bridge's pacing)
  engine::Weak<Manager> instance;
};

class Manager : public engine::Component {
 public:
  static constexpr float BaseTimeScale = 1.5f;
  static constexpr std::string_view WorldFactorPrefix = "WORLD_FACTOR_";
  static constexpr std::string_view ShopVideoIntervalKey = "SHOP_VIDEO_INTERVAL";
  static constexpr float LevelUpDelay = 0.75f;         // real seconds from the full bar to the popup
  static constexpr float BoosterPopupSpacing = 30.0f;  // real seconds after a level-up or an offer
  static constexpr float DefaultShopVideoInterval = 180.0f;

  // Asks the booster popups to offer a booster; the popup runs onHide when it has closed.
  using BoosterPopupHandler = engine::Event<BoosterType, Action>;
  static inline BoosterPopupHandler OnBoosterPopup;
  static inline engine::Event<bool> OnShopVideoAvailabilityChange;

  // ---- progress
  static Property<std::int64_t>& Coins();
  static Property<float>& Experience();
  static Property<int>& World();
  static Property<int>& Level();
  static Property<std::int64_t>& LevelCoins();
  static Property<int>& LevelVehicles();
  static Booster& CoinsBooster();
  static Booster& TimeBooster();

  // ---- derived values, computed on each read from the current world
  static WorldData& CurrentWorld();
  static Property<int>& Pumps() { return CurrentWorld().Pumps(); }
  static Property<int>& Advertising() { return CurrentWorld().Advertising(); }
  static Property<int>& Prices() { return CurrentWorld().Prices(); }
  static Property<float>& ExperienceReward() { return CurrentWorld().ExperienceReward(); }
  static Average& AvgSpawnInterval() { return CurrentWorld().AvgSpawnInterval(); }
  // The level the experience has reached.
  static int TargetLevel();
  static float LevelProgress();
  static float GetLevelProgress(int level);
  // 50 to the power of the world index: 1, 50, 2500, …
  static std::int64_t WorldsProgressFactor();
  // 1 once the next world is unlocked (always in the last world), else the world's current factor.
  static float WorldFactor();
  static std::int64_t GetUpgradePrice(int level);
  static std::int64_t PumpsPrice() { return GetUpgradePrice(Pumps().Value()); }
  static std::int64_t AdvertisingPrice() { return GetUpgradePrice(Advertising().Value()); }
  static std::int64_t PricesPrice() { return GetUpgradePrice(Prices().Value()); }
  static std::int64_t LevelReward();
  static float TimeScale();
  static float CoinsFactor();
  static bool ShopVideoAvailable();
  static void SetShopVideoAvailable(bool available);
  // Seconds of unscaled time until the shop video is offered again; 0 once it is.
  static float ShopVideoSecondsLeft();
  // Unscaled time the shop video was last watched; the shop screen sets it.
  static float ShopVideoTick();
  static void SetShopVideoTick(float tick);

  // ---- operations
  // A vehicle has paid.
  static void Charge();
  // Raise a parameter by one. Refused, changing nothing, when the coins do not cover the price (unless
  // free) or the parameter is already at its top.
  static void UpgradePumps(bool free);
  static void UpgradeAdvertising(bool free);
  static void UpgradePrices(bool free);
  // The level-up popup stores the chosen reward multiplier before it closes.
  static void SetMultiplier(int value);
  // Every interstitial request of the game goes through here (counted for the report).
  static void ShowInterstitial(InterstitialSite site);
  // The services bridge (or its built-in minimum).
  static IServices& Services();
  // Above level 1 only.
  static void ShowCrossPromo();

  // ---- wiring
  // The run the static API reads and writes; null takes it back. Set by the composition root (and
  // test fixtures) before anything reads the progress.
  static void UseRun(ManagerRun* run);
  static ManagerRun& Run();
  // Set by the composition root; empty links get the built-in minimum (see ManagerLinks.h).
  static void SetLinks(const ManagerLinks& links);
  // The manager of the current world scene, or null.
  static Manager* Instance();

  // Editor data: every spawn point of the scene. They live as long as the scene, like the manager.
  std::vector<ISpawner*> spawners;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  static void Upgrade(Property<int>& param, std::int64_t price, bool free);
  static void ScheduleLevelUp();
  static void ShowLevelUp();
  static void UpdateLevel();
  static void UpdateVehicles();
  static void AddCoins(std::int64_t amount);
  static void BoosterPopupHidden(Manager* manager);

  void UpdateSpawn();
  void UpdatePopups();
  void UpdateTimeScale();
  float GetRandomInterval() const;
  void RemoteConfigReady();
  engine::Routine DelayedLevelUp();

  std::vector<ISpawner*> _availableSpawners;
  bool _ownsLevelUpDelay = false;  // this manager's routine will open the scheduled level-up
  float _spawnTick = 0;
  float _spawnRealtimeTick = -1;
  float _spawnInterval = 0;
  bool _boosterPopupActive = false;
  IRemoteConfig* _remoteConfig = nullptr;  // the one subscribed to, for the unsubscribe
};

}  // namespace game::state
