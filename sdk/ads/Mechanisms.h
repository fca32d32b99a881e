#pragma once
// The interstitial and rewarded mechanisms: for every request they choose between the advert
// network's advert (through the adapter) and the publisher's own cross-promotion unit, which takes
// every n-th turn ("ZorqInterstitialInterval", "ZorqRewardedInterval": n > 0 every n-th show, 0 only
// when the network has nothing, negative or unparsable never) and fills in when the network has
// nothing. They turn both sources into one stream of outcomes; pacing is the game's business. Each
// counts the adverts it brought to the screen into the run's AdShows (AdsRun.h) given to Initialize.
//
// Each lives on a child object of the facade's object. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "sdk/ads/AdsHost.h"
#include "sdk/ads/AdsRun.h"
#include "sdk/ads/Decisions.h"
#include "sdk/ads/IAdsProvider.h"

namespace sdk::ads {

// What the two mechanisms share: the adapter (set once), the cross-promotion unit and its turn.
class MechanismBase : public engine::Component {
 public:
  int CrossPromoInterval() const { return cpInterval_; }
  int NormalAdsCounter() const { return normalAdsCounter_; }
  IAdsProvider* AdsProvider() const { return adsProvider_; }
  // Why nothing could show now: the network's side as the reason, the publisher's own unit's as the
  // cause. Reads state only: asks no adapter to load and obtains no unit.
  void Explain(Decision& decision) const;

 protected:
  MechanismBase(const char* intervalKey, CrossPromoUnit unit, AdFormat format)
      : intervalKey_(intervalKey), unit_(unit), format_(format) {}
  void OnDestroy() override;
  void SubscribeToRemoteConfig(IDecisionSink& sink);
  // Follows the adapter's load results, so Explain can tell no fill from a load on its way.
  template <class E>
  void FollowLoads(E& filled, E& failed);
  // A decision of this mechanism's format; `cause` as Explain gives it when asked.
  void Report(Outcome outcome, AdSource source, Reason reason, bool explainCause = false);
  void ReportSupply(AdSource source, SupplyEvent event, std::string_view error = {});
  void ReportRotation() const { sink_->Rotation(format_, normalAdsCounter_, cpInterval_); }
  // The cross-promotion side of Explain.
  Reason CrossPromoReason(Detail& detail) const;
  void ReadConfiguration();
  // Holds a unit when the turn is on and the cross-promotion service has one; true when one is held.
  bool CrossPromoAvailable();
  // Turn on (interval >= 0) and a unit available: what readiness may count on (the rewarded
  // mechanism only once the network's video has had its chance, see IsRewardedReady).
  bool CrossPromoUsable() { return cpInterval_ >= 0 && CrossPromoAvailable(); }
  // The next show is the cross-promotion unit's turn, whatever the network has.
  bool CrossPromoTurnDue() const { return cpInterval_ > 0 && normalAdsCounter_ + 1 >= cpInterval_; }
  void LoadCrossPromo();
  void DestroyCrossPromo();
  // Shows the cross-promotion unit in its turn (step "turn") or as the network's replacement.
  bool TryCrossPromoTurn();
  bool TryCrossPromoReplacement();
  engine::Routine AtEndOfFrame(std::function<void()> work);

  virtual void OnCrossPromoShown() = 0;
  virtual void OnCrossPromoHidden() = 0;
  virtual void OnCrossPromoFailed() = 0;
  virtual void OnCrossPromoClicked() = 0;

  const char* intervalKey_;
  CrossPromoUnit unit_;
  AdFormat format_;
  IDecisionSink* sink_ = &NullDecisionSink();
  bool networkLoadFailed_ = false;
  int normalAdsCounter_ = 0;
  int cpInterval_ = -1;
  std::shared_ptr<ICrossPromoAd> cpAd_;
  std::vector<engine::Subscription> cpSubscriptions_;
  std::string lastPlacement_;
  IAdsProvider* adsProvider_ = nullptr;
  AdShows* shows_ = nullptr;
  std::vector<std::function<void()>> unsubscribers_;
  engine::Subscription remoteConfigSubscription_ = 0;
};

class InterstitialMechanism final : public MechanismBase {
 public:
  InterstitialMechanism()
      : MechanismBase("ZorqInterstitialInterval", CrossPromoUnit::Interstitial, AdFormat::Interstitial) {}

  engine::Event<> InterstitialCloseEvent;
  engine::Event<const std::string&> InterstitialDisplayEvent;
  engine::Event<> InterstitialClickEvent;
  engine::Event<> InterstitialFailEvent;

  // Counts into `shows`; `sink` hears every decision (the inspector). Both must outlive the mechanism.
  void Initialize(AdShows& shows, IDecisionSink& sink = NullDecisionSink());
  void SetAdsProvider(IAdsProvider* provider);
  bool IsInterstitialReady(const std::string& placement);
  void ShowInterstitial(const std::string& placement);
  void StartCachingInterstitial();

 private:
  void OnCrossPromoShown() override;
  void OnCrossPromoHidden() override;
  void OnCrossPromoFailed() override;
  void OnCrossPromoClicked() override { InterstitialClickEvent.Invoke(); }
};

class RewardedMechanism : public MechanismBase {
 public:
  // How long the readiness questions of one request wait for a network video on its way before the
  // cross-promotion unit may stand in for it: well within the services bridge's wait (it asks every
  // 0.5 s and gives up after 6 s). Questions further apart than kQuestionGapSeconds belong to
  // different requests.
  static constexpr double kNetworkGraceSeconds = 3;
  static constexpr double kQuestionGapSeconds = 2;

  RewardedMechanism() : MechanismBase("ZorqRewardedInterval", CrossPromoUnit::Rewarded, AdFormat::Rewarded) {}

  engine::Event<> VideoCachedSuccessfulEvent;
  engine::Event<const std::string&> VideoDisplayEvent;
  engine::Event<> VideoSuccessEvent;
  engine::Event<const std::string&> VideoFailEvent;
  engine::Event<> VideoCanceledEvent;
  engine::Event<> VideoClickEvent;

  void Initialize(AdShows& shows, IDecisionSink& sink = NullDecisionSink());
  void SetAdsProvider(IAdsProvider* provider);
  bool IsRewardedReady(const std::string& placement);
  void ShowRewarded(const std::string& placement);
  bool IsRewardedShowed() const;

 protected:
  virtual void OnVideoCachedSuccessfulEvent() { VideoCachedSuccessfulEvent.Invoke(); }
  virtual void OnVideoDisplayEvent(const std::string& placement) { VideoDisplayEvent.Invoke(placement); }
  virtual void OnVideoSuccessEvent() { VideoSuccessEvent.Invoke(); }
  virtual void OnVideoFailEvent(const std::string& placement) { VideoFailEvent.Invoke(placement); }
  virtual void OnVideoCanceledEvent() { VideoCanceledEvent.Invoke(); }
  virtual void OnVideoClickEvent() { VideoClickEvent.Invoke(); }

 private:
  void OnCrossPromoShown() override;
  void OnCrossPromoHidden() override;
  void OnCrossPromoFailed() override;
  void OnCrossPromoClicked() override { OnVideoClickEvent(); }
  bool NetworkHadItsChance();

  std::optional<double> waitingSince_;
  double lastQuestion_ = 0;
};

}  // namespace sdk::ads
