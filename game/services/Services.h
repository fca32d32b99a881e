#pragma once
// Services: the game's single doorway to the publisher SDK, which the composition root starts right
// after it (QVSDK::StartQVSDK). It runs the rewarded video exchange for the screens (waiting behind
// the loading overlay, polling every 0.5 s for at most 6 s, muting the game while a video plays,
// telling the player through OnVideoResult and the caller through its callback), paces interstitials
// (10 s after a video, 60 s between two), applies the game's remote parameters, answers review mode
// and opens the rating page.
//
// One scene object "Services" carries it and survives scene loads; what it knows of the run lives on
// that object (its RunState), so it ends with the run. Without the object the static questions
// answer from the defaults. Main thread only.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "game/state/ManagerLinks.h"
#include "game/ui/Video.h"
#include "sdk/ads/Decisions.h"

namespace game::services {

using ui::Result;
using ui::Video;
using ui::VideoCallback;
using Action = std::function<void()>;

using ui::VideoResult;

// What the run's report shows of the adverts the game asked for. The composition root's run context
// owns it and hands it to Services::Create.
struct AdStats {
  struct Kind {
    int requested = 0, shown = 0, rewarded = 0, failed = 0, cancelled = 0;
  };
  Kind rewarded, interstitial;
  std::optional<double> smallestInterstitialGap;  // unscaled seconds between two shown interstitials
  std::optional<double> firstAdvertSecond;        // unscaled second of the first advert shown
  std::optional<double> lastInterstitialShown;
  // Unscaled seconds from a rewarded video's success to the next interstitial shown, smallest.
  std::optional<double> smallestVideoToInterstitial;
  std::optional<double> lastVideoSuccess;
  // The fields of the report's "ads" object that are the game's: "rewarded", "interstitial",
  // "interstitials_shown", "smallest_interstitial_gap_seconds",
  // "smallest_video_to_interstitial_seconds", "first_advert_second".
  nlohmann::json ToJson() const;
};

class Services final : public engine::Component {
 public:
  // The placement names sent to the SDK, by Video::Placement.
  static constexpr const char* placements[] = {"DEFAULT", "UPGRADE", "TIME_BOOSTER", "COINS_BOOSTER", "SHOP"};
  // The call sites the advert inspector names, by Video::Placement and by state::InterstitialSite.
  static constexpr const char* videoSites[] = {"level_up_multiplier", "free_upgrade", "time_booster",
                                               "coins_booster", "shop_coins"};
  static constexpr const char* interstitialSites[] = {"other", "after_level_up", "after_booster_offer",
                                                      "after_vehicles_list", "after_shop"};
  static constexpr const char* BannerSite = "in_play";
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

  // Creates the services object once, counting into `stats` and reporting its advert decisions to
  // `decisions` (the run's inspector); later calls answer the same one. Both must outlive it.
  static Services* Create(AdStats& stats, sdk::ads::IDecisionSink& decisions = sdk::ads::NullDecisionSink());
  Services(AdStats& stats, sdk::ads::IDecisionSink& decisions);
  static Services* Instance();

  static void ShowVideo(Video::Placement placement, VideoCallback callback);
  static void ShowInterstitial(state::InterstitialSite site = state::InterstitialSite::Other);
  static void ShowRateUs();
  static bool ReviewMode();
  static void GetVersionNumbers(const std::vector<std::string>& texts, std::vector<int>& numbers);

  // The request in progress, the pacing clocks and the remote parameters (their defaults until the
  // remote configuration answers).
  struct RunState {
    VideoCallback videoCallback;
    int videoPlacementId = 0;
    double videoTick = -60;
    double interstitialTick = -60;
    float videoToInterstitialInterval = 10;
    float interstitialInterval = 60;
    bool interstitialEnabled = true;
    std::string storeVersion;
    std::optional<bool> reviewMode;
    std::string ratingUrl = DefaultRatingUrl;
    int ratingLevel = 3;
    int ratingInterval = 5;
    bool ratingEnabled = true;
    bool crossPromoEnabled = false;
    bool configReady = false;
    bool showingVideo = false;
    // The cross-promotion placement of this run (CrossPromo.h): asked to show, and its wait for the
    // remote parameters.
    bool crossPromoWanted = false;
    engine::Subscription crossPromoConfigWait = 0;
  };

  static int RatingLevel() { return Read().ratingLevel; }
  static int RatingInterval() { return Read().ratingInterval; }
  static bool RatingEnabled() { return Read().ratingEnabled; }
  static bool CrossPromoEnabled() { return Read().crossPromoEnabled; }
  static bool ConfigReady() { return Read().configReady; }
  static bool InterstitialEnabled() { return Read().interstitialEnabled; }
  static float InterstitialInterval() { return Read().interstitialInterval; }
  static float VideoToInterstitialInterval() { return Read().videoToInterstitialInterval; }
  static const std::string& RatingUrl() { return Read().ratingUrl; }
  static const std::string& StoreVersion() { return Read().storeVersion; }
  static bool VideoPending() { return static_cast<bool>(Read().videoCallback); }

  // What the player is told (the alert listens) is the doorway's event: ui::Videos::OnVideoResult.
  static engine::Event<VideoResult, ui::Action>& OnVideoResult() { return ui::Videos::OnVideoResult; }
  static inline engine::Event<> OnConfigLoad;

  // The address opener comes from outside (the composition root's device); without one the address
  // is only logged.
  static void SetUrlOpener(std::function<void(const std::string&)> opener) { _openUrl = std::move(opener); }

  // The links the game manager reads (rating schedule and prompt, review mode, interstitials, remote
  // configuration).
  static state::IServices& ManagerLink();
  static state::IRemoteConfig& RemoteConfigLink();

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
  // The advert inspector's side of the bridge: its pacing and refusals (sdk::ads::Decisions.h).
  static void Refuse(sdk::ads::AdFormat format, sdk::ads::Reason reason, double value = 0, double limit = 0,
                     std::string_view detail = {});
  static void ReportPacing();
  // The run's sink, or the null one without a services object.
  static sdk::ads::IDecisionSink& Decisions();
  static double Now();
  // This run's state, or the defaults when there is no services object.
  static const RunState& Read();
  // This run's state to change; null without a services object.
  static RunState* State();
  friend class CrossPromo;

  std::vector<std::function<void()>> _unsubscribers;
  engine::RoutineHandle _waiting, _watching;
  AdStats* _stats;
  sdk::ads::IDecisionSink* _decisions;
  RunState _run;

  static inline std::function<void(const std::string&)> _openUrl;
  static inline engine::Weak<Services> _instance;
};

}  // namespace game::services
