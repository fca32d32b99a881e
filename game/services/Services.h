#pragma once
// Services: the game's single doorway to the publisher SDK. It starts the SDK, runs the rewarded
// video exchange for the screens (waiting behind the loading overlay, polling every 0.5 s for at most
// 6 s, muting the game while a video plays, telling the player through OnVideoResult and the caller
// through its callback), paces interstitials (10 s after a video, 60 s between two), applies the
// game's remote parameters, answers review mode and opens the rating page.
//
// One scene object "Services" carries it and survives scene loads; its state is static, for the run.
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "game/state/ManagerLinks.h"
#include "game/ui/Video.h"

namespace game::services {

using ui::Result;
using ui::Video;
using ui::VideoCallback;
using Action = std::function<void()>;

using ui::VideoResult;

// What the run's report shows of the adverts.
struct AdStats {
  struct Kind {
    int requested = 0, shown = 0, rewarded = 0, failed = 0, cancelled = 0;
  };
  Kind rewarded, interstitial;
  std::optional<double> smallestInterstitialGap;  // unscaled seconds between two shown interstitials
  std::optional<double> firstAdvertSecond;        // unscaled second of the first advert shown
  std::optional<double> lastInterstitialShown;
};

class Services final : public engine::Component {
 public:
  // The placement names sent to the SDK, by Video::Placement.
  static constexpr const char* placements[] = {"DEFAULT", "UPGRADE", "TIME_BOOSTER", "COINS_BOOSTER", "SHOP"};
  static constexpr const char* InterstitialPlacement = "Default";
  static constexpr float VideoPollInterval = 0.5f;
  static constexpr float VideoWaitLimit = 6.0f;
  // No advert plays longer: a request still open this long after its show ends as a failure.
  static constexpr float VideoOutcomeCap = 180.0f;
  // An advert that closed without an outcome gets this long for one to arrive (the adapter waits 1 s).
  static constexpr float OutcomeAfterCloseGrace = 3.0f;
  static constexpr const char* DefaultRatingUrl = "https://play.google.com/store/apps/details?id=%@";

  struct RemoteParameters {
    static constexpr const char* StoreVersion = "STORE_VERSION";
    static constexpr const char* RatingUrl = "RATING_URL";
    static constexpr const char* VideoToInterstitialInterval = "AD_VID_TO_INT_INTERVAL";
    static constexpr const char* RatingLevel = "RATING_LEVEL";
    static constexpr const char* RatingInterval = "RATING_INTERVAL";
    static constexpr const char* InterstitialInterval = "AD_INTERSTITIAL_INTERVAL";
    static constexpr const char* InterstitialEnabled = "AD_INTERSTITIAL_ENABLED";
    static constexpr const char* RatingEnabled = "RATING_ENABLED";
    static constexpr const char* CrossPromoEnabled = "CROSS_PROMO_ENABLED";
  };

  // Creates the services object once (the start-up scene does); later calls answer the same one.
  static Services* Create();
  static Services* Instance();

  static void ShowVideo(Video::Placement placement, VideoCallback callback);
  static void ShowInterstitial();
  static void ShowRateUs();
  static bool ReviewMode();
  static void GetVersionNumbers(const std::vector<std::string>& texts, std::vector<int>& numbers);

  static int RatingLevel() { return ratingLevel_; }
  static int RatingInterval() { return ratingInterval_; }
  static bool RatingEnabled() { return ratingEnabled_; }
  static bool CrossPromoEnabled() { return crossPromoEnabled_; }
  static bool ConfigReady() { return configReady_; }
  static bool InterstitialEnabled() { return interstitialEnabled_; }
  static float InterstitialInterval() { return interstitialInterval_; }
  static float VideoToInterstitialInterval() { return videoToInterstitialInterval_; }
  static const std::string& RatingUrl() { return ratingUrl_; }
  static const std::string& StoreVersion() { return storeVersion_; }
  static bool VideoPending() { return static_cast<bool>(videoCallback_); }

  // What the player is told (the alert listens) is the doorway's event: ui::Videos::OnVideoResult.
  static engine::Event<VideoResult, ui::Action>& OnVideoResult() { return ui::Videos::OnVideoResult; }
  static inline engine::Event<> OnConfigLoad;

  // The address opener and the app's version come from outside.
  static void SetUrlOpener(std::function<void(const std::string&)> opener) { openUrl_ = std::move(opener); }
  static void SetAppVersion(std::string version) { appVersion_ = std::move(version); }

  // The links the game manager reads (rating schedule, interstitials, remote configuration).
  static state::IServices& ManagerLink();
  static state::IRemoteConfig& RemoteConfigLink();

  static const AdStats& Stats() { return stats_; }
  // Back to the defaults of a fresh run (tests).
  static void ResetForTests();

  // The screens' doorway (ui::Videos) answered by this bridge.
  static ui::IVideoService& VideoDoorway();

  // The rating page with the app id in place of every "%@" (percent-encoded); empty when the
  // configured address is not http(s) or a store link.
  static std::string RatingPageAddress(std::string_view appId);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void Begin(Video::Placement placement, VideoCallback callback);
  engine::Routine WaitForVideo(std::string name, bool readyNow);
  engine::Routine WatchOutcome();
  void PlayVideo(const std::string& name);
  void OnSuccess();
  void OnCancel();
  void OnFail();
  void Outcome(VideoResult result);
  void Finish(Result result);
  void ApplyRemoteParameters();
  static void HideOverlay();
  static double Now();

  std::vector<std::function<void()>> unsubscribers_;
  engine::RoutineHandle waiting_, watching_;

  static inline VideoCallback videoCallback_;
  static inline int videoPlacementId_ = 0;
  static inline double videoTick_ = -60;
  static inline double interstitialTick_ = -60;
  static inline float videoToInterstitialInterval_ = 10;
  static inline float interstitialInterval_ = 60;
  static inline bool interstitialEnabled_ = true;
  static inline std::string storeVersion_;
  static inline std::optional<bool> reviewMode_;
  static inline std::string ratingUrl_ = DefaultRatingUrl;
  static inline int ratingLevel_ = 3;
  static inline int ratingInterval_ = 5;
  static inline bool ratingEnabled_ = true;
  static inline bool crossPromoEnabled_ = false;
  static inline bool configReady_ = false;
  static inline std::function<void(const std::string&)> openUrl_;
  static inline std::string appVersion_;
  static inline engine::Weak<Services> instance_;
  static inline AdStats stats_;
  static inline bool showingVideo_ = false;
};

}  // namespace game::services
