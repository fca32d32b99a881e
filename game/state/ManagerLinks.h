#pragma once
// What the game manager needs from screens, scene parts and services that live outside this folder.
// Each is a small interface; the composition root hands the manager implementations through
// Manager::SetLinks. Any link left empty gets the built-in one, which does the least that keeps the
// game honest:
//   ILevelUp       no popup: never active, and Show closes at once (collect with multiplier 1)
//   IRateUs        no prompt: Show runs onHide at once
//   IServices      rating schedule from level 3 every 5 levels, rating allowed, no review mode,
//                  interstitials never shown, the store page never opened
//   ICrossPromo    nothing to show
//   IRemoteConfig  never fetches, every key empty
//   IBoosterButtons no booster video ever pending
//   ILoadingOverlay never up
// Links are process-lived objects; ones that stand for scene objects look those up themselves.
// Main thread only.
#include <functional>
#include <string>
#include <string_view>

#include "engine/Event.h"
#include "game/state/LevelData.h"

namespace game::state {

using Action = std::function<void()>;

// The level-up popup.
class ILevelUp {
 public:
  virtual ~ILevelUp() = default;
  virtual bool Active() const = 0;
  virtual bool AnimInProgress() const = 0;
  // onHide runs once when the popup has closed, after it stored the chosen multiplier with
  // Manager::SetMultiplier.
  virtual void Show(const LevelData& data, Action onHide) = 0;
};

// The rating prompt.
class IRateUs {
 public:
  virtual ~IRateUs() = default;
  // onHide runs once: at once when the prompt is not shown, otherwise when it closes.
  virtual void Show(Action onHide) = 0;
};

// Where the game asks for an interstitial: the screen or step that just closed (the advert
// inspector names it).
enum class InterstitialSite { Other, LevelUp, BoosterOffer, VehiclesList, Shop };

// The services bridge to the SDK.
class IServices {
 public:
  virtual ~IServices() = default;
  virtual int RatingLevel() const = 0;
  virtual int RatingInterval() const = 0;
  // Applies its own pacing.
  virtual void ShowInterstitial(InterstitialSite site) = 0;
  // The running build is newer than the store's: no rating prompt, no cross-promotion.
  virtual bool ReviewMode() const = 0;
  virtual bool RatingEnabled() const = 0;
  // Opens the store page for rating.
  virtual void ShowRateUs() = 0;
};

// The cross-promotion placement of the game screen.
class ICrossPromo {
 public:
  virtual ~ICrossPromo() = default;
  virtual void Show() = 0;
};

// The remote configuration.
class IRemoteConfig {
 public:
  virtual ~IRemoteConfig() = default;
  // Raised each time a fetch succeeded.
  virtual engine::Event<>& FetchedSuccessfully() = 0;
  // The value's text; empty when the key has no value.
  virtual std::string GetValueForKey(std::string_view key) const = 0;
};

// The booster buttons of the interface.
class IBoosterButtons {
 public:
  virtual ~IBoosterButtons() = default;
  // A booster button asked for a video that has not succeeded yet.
  virtual bool VideoInvoked() const = 0;
};

// The loading overlay that covers scene changes and the wait for a video.
class ILoadingOverlay {
 public:
  virtual ~ILoadingOverlay() = default;
  // Shown, or fading in or out: what opens now opens behind it, and a scene change may take it away.
  virtual bool Up() const = 0;
};

// One spawn point of the scene (the manager releases vehicles through it).
class ISpawner {
 public:
  virtual ~ISpawner() = default;
  virtual bool Available() const = 0;
  // Sends one idle vehicle, or nothing when none is idle.
  virtual void Execute() = 0;
};

struct ManagerLinks {
  ILevelUp* levelUp = nullptr;
  IRateUs* rateUs = nullptr;
  IServices* services = nullptr;
  ICrossPromo* crossPromo = nullptr;
  IRemoteConfig* remoteConfig = nullptr;
  IBoosterButtons* boosterButtons = nullptr;
  ILoadingOverlay* loading = nullptr;
};

}  // namespace game::state
