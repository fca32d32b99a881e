#pragma once
// The one interface between the advert mechanisms and an advert network adapter. The facade creates
// one adapter per run and hands it to the mechanisms; its events are their only news of the
// network. Events and operations keep the contract's order. Main thread only.
#include <string>
#include <vector>

#include "engine/Event.h"
#include "sdk/ads/Decisions.h"

namespace sdk::ads {

class IAdsProvider {
 public:
  virtual ~IAdsProvider() = default;

  engine::Event<> AdFailEvent;
  engine::Event<> EndOfAdEvent;
  engine::Event<> InterstitialCachedSuccessfulEvent;
  engine::Event<> InterstitialCachedFailEvent;
  engine::Event<const std::string&> InterstitialDisplayEvent;
  engine::Event<> InterstitialClickedEvent;
  engine::Event<> GetInterstitialRequestEvent;
  engine::Event<> VideoCachedSuccessfulEvent;
  engine::Event<> VideoCachedFailEvent;
  engine::Event<const std::string&> VideoDisplayEvent;
  engine::Event<> VideoSuccessEvent;
  engine::Event<const std::string&> VideoFailEvent;
  engine::Event<> VideoCaneceledEvent;
  engine::Event<> VideoClickEvent;
  engine::Event<> GetVideoRequestEvent;
  engine::Event<> BannerShowEvent;
  engine::Event<> BannerHideEvent;
  engine::Event<> BannerIsNotShownEvent;
  engine::Event<const std::string&> ClickOnBannerEvent;

  virtual void Initialize(const std::vector<std::string>& ids, bool autoInterstitialCaching) = 0;
  virtual void SetConsent(bool hasConsent) = 0;
  virtual void StartCachingInterstitial() = 0;
  virtual bool IsInterstitialReady(const std::string& placement) = 0;
  virtual void ShowAdWithLocation(const std::string& placement) = 0;
  virtual bool IsVideoAvailable(const std::string& placement) = 0;
  virtual bool IsVideoShowed() = 0;
  virtual void ShowVideo(const std::string& placement) = 0;
  // No video is ready yet but one is on its way (a load is running, or the network is still starting
  // or loads by itself), so a readiness question may soon be answered by the network.
  virtual bool IsVideoLoading() const = 0;
  virtual void ShowBanner() = 0;
  virtual void HideBanner() = 0;

  // The network's name, as impressions and the run's report give it.
  virtual std::string Name() const = 0;
  // The adapter's name in the advert inspector.
  virtual std::string InspectorName() const { return Name(); }

  // Where the adapter reports its loads, fills, errors and state (the inspector); the facade sets it
  // before Initialize.
  void SetDecisionSink(IDecisionSink& sink) { sink_ = &sink; }
  IDecisionSink& DecisionSink() const { return *sink_; }

 private:
  IDecisionSink* sink_ = &NullDecisionSink();
};

}  // namespace sdk::ads
