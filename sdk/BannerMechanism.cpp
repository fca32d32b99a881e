/*
 * Fills the banner place from the advert network or from the cross-promotion service, and keeps
 * the showing count, screen time and full-screen state behind that choice. ShowBanner reads the
 * remote values, picks the source and starts the timer; when rotation is on, Update uses that
 * timer to hide and show again. HideBanner clears the on-screen state but forgets that a banner is
 * wanted only on a user action, so a refresh or the end of a full-screen advert can bring it back.
 * The event handlers capture this, so OnDestroy has to remove what Awake and the later calls
 * subscribed.
 */
#include "sdk/BannerMechanism.h"

#include <algorithm>

#include "engine/Time.h"
#include "framework/crosspromo/CrossPromoTypes.h"
#include "framework/logging/Log.h"
#include "sdk/CrossPromoAds.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "sdk/ads/Mechanisms.h"
#include "sdk/ads/Numbers.h"

namespace sdk {

using framework::logging::Log;

// The facade's banner calls land here.
void QVSDK::ShowBanner() {
  if (auto* mechanism = BannerMechanism::Instance()) mechanism->ShowBanner();
}
void QVSDK::HideBanner() {
  // Passing true also drops the wish for a banner, so the end of a full-screen advert does not
  // bring it back.
  if (auto* mechanism = BannerMechanism::Instance()) mechanism->HideBanner(true);
}

void BannerMechanism::Awake() {
  instance_ = this;
  // Interstitials and videos are followed apart: a video request that fails while an interstitial
  // is still up (or the other way round) must not bring the banner back over it.
  for (engine::Event<>* e : {&QVSDK::InterstitialCloseEvent, &QVSDK::InterstitialFailEvent})
    facadeSubscriptions_.emplace_back(e, e->Add([this] { OnFullscreenAdOver(FullscreenKind::Interstitial); }));
  for (engine::Event<>* e : {&QVSDK::VideoCancelEvent, &QVSDK::VideoFailEvent, &QVSDK::VideoSuccessEvent})
    facadeSubscriptions_.emplace_back(e, e->Add([this] { OnFullscreenAdOver(FullscreenKind::Video); }));
  // A full-screen advert that really appears hides the banner (a request that shows nothing does not).
  facadeSubscriptions_.emplace_back(&QVSDK::InterstitialDisplayEvent, QVSDK::InterstitialDisplayEvent.Add([this] {
                                      FullscreenAdShowed(FullscreenKind::Interstitial);
                                    }));
  facadeSubscriptions_.emplace_back(&QVSDK::VideoDisplayEvent, QVSDK::VideoDisplayEvent.Add([this] {
                                      FullscreenAdShowed(FullscreenKind::Video);
                                    }));
}

void BannerMechanism::OnDestroy() {
  for (auto& [event, id] : facadeSubscriptions_) event->Remove(id);
  facadeSubscriptions_.clear();
  if (adsProvider_) adsProvider_->BannerShowEvent.Remove(providerSubscription_);
  if (currentlyDisplayedCrossPromoBanner_) currentlyDisplayedCrossPromoBanner_->Shown.Remove(bannerShownSubscription_);
  // Another instance may have taken the place in its own Awake; it must stay registered.
  if (instance_ == this) instance_ = nullptr;
}

void BannerMechanism::SetAdsProvider(ads::IAdsProvider* provider) {
  // The subscription id belongs to the old adapter, so it is removed before the pointer changes.
  // The adapter is not owned and has to stay alive until it is replaced or this component is
  // destroyed.
  if (adsProvider_) adsProvider_->BannerShowEvent.Remove(providerSubscription_);
  adsProvider_ = provider;
  if (adsProvider_)
    providerSubscription_ = adsProvider_->BannerShowEvent.Add([this] {
      // The network's banner may arrive late, while the cross-promotion banner holds the place.
      if (zorqOnScreen_ && adsProvider_) {
        // Tested before bannerOnScreen_, which is also true on a cross-promotion turn; the other
        // order would count this as a network showing.
        adsProvider_->HideBanner();
      } else if (bannerOnScreen_) {
        ++networkShowings_;
        ++ads::AdShows::Current().network.banners;
        sink_->Supply(ads::AdFormat::Banner, ads::AdSource::Network, ads::SupplyEvent::Shown);
      }
    });
}

void BannerMechanism::ReadRemoteValues() {
  const std::string refresh = FirebaseRemoteConfig::GetValueForKey("BannerRefreshTime");
  if (refresh.empty()) {
    refreshTimer_ = kDefaultRefreshSeconds;
  } else if (const auto value = ads::ParseDecimal(refresh)) {
    refreshTimer_ = static_cast<float>(std::min(*value, kMaxRefreshSeconds));
  } else {
    // refreshTimer_ is left alone here, so an unreadable value keeps the period of the previous
    // showing.
    Log::Warning("zorq banner time refresh parse error: \"" + refresh + "\" is not a decimal number");
  }
  // Zero and negative periods become the default before the minimum is applied, so "-5" gives 20 s
  // and not the minimum.
  if (refreshTimer_ <= 0) refreshTimer_ = kDefaultRefreshSeconds;
  if (refreshTimer_ < kMinRefreshSeconds) {
    // A period of a few frames would reload and re-show the banner all the time.
    Log::WarningFormat("zorq banner time refresh \"{0}\" is shorter than {1} s; using {1} s", refresh,
                       kMinRefreshSeconds);
    refreshTimer_ = kMinRefreshSeconds;
  }

  const std::string interval = FirebaseRemoteConfig::GetValueForKey("ZorqBannerInterval");
  // Reset first, so an empty or unreadable interval means no rotation, unlike the refresh period,
  // which survives a parse error.
  interval_ = 0;
  if (interval.empty()) return;
  if (const auto value = ads::ParseInteger(interval)) {
    interval_ = std::max(*value, 0);
    if (*value < 0) Log::Warning("zorq banner interval \"" + interval + "\" is below 0; no rotation");
  } else {
    Log::Warning("zorq banner interval parse error: \"" + interval + "\" is not an integer");
  }
}

void BannerMechanism::ShowBanner() {
  if (FullscreenAdUp()) {
    // Shown when the full-screen advert is over.
    bannerShouldBeShowed_ = true;
    return;
  }
  if (bannerOnScreen_) return;
  // Has to come before the next line, because a user-action hide clears bannerShouldBeShowed_. It
  // also drops the old Shown subscription of a kept banner.
  HideBanner(true);
  bannerShouldBeShowed_ = true;
  ReadRemoteValues();
  // Runs even if no adapter is set below: with rotation on, Update then tries again after one
  // period.
  timerRunning_ = true;
  timer_ = engine::Time::UnscaledTime();

  // With an interval of 3, counts 0, 3 and 6 match, so the first, fourth and seventh showings are
  // cross-promotion turns. The test for 0 also guards the modulo.
  if (interval_ > 0 && count_ % interval_ == 0) {
    zorqOnScreen_ = true;
    ads::Reason missing = ads::Reason::None;
    ads::Detail detail;
    // A banner kept by HideBanner is shown again without a new request, so no Requested or Filled
    // is supplied for it.
    if (!currentlyDisplayedCrossPromoBanner_) {
      sink_->Supply(ads::AdFormat::Banner, ads::AdSource::CrossPromo, ads::SupplyEvent::Requested);
      currentlyDisplayedCrossPromoBanner_ = crossPromoSource_();
      if (currentlyDisplayedCrossPromoBanner_) {
        sink_->Supply(ads::AdFormat::Banner, ads::AdSource::CrossPromo, ads::SupplyEvent::Filled);
      } else {
        missing = CrossPromoUnavailable(framework::crosspromo::AdUnit::Banner, detail);
        // The service can name no obstacle although the source returned nothing; a refusal still
        // has to carry a reason.
        if (missing == ads::Reason::None) missing = ads::Reason::CrossPromoNotStarted;
        sink_->Supply(ads::AdFormat::Banner, ads::AdSource::CrossPromo, ads::SupplyEvent::Failed,
                      ads::Code(missing));
      }
    }
    if (auto& banner = currentlyDisplayedCrossPromoBanner_) {
      Report(ads::Outcome::Showing, ads::AdSource::CrossPromo, ads::Reason::RotationTurn);
      // Subscribed before Show, so an event raised from inside that call is counted too.
      bannerShownSubscription_ = banner->Shown.Add([this] {
        ++crossPromoShowings_;
        ++ads::AdShows::Current().crossPromo.banners;
        sink_->Supply(ads::AdFormat::Banner, ads::AdSource::CrossPromo, ads::SupplyEvent::Shown);
        BannerShown.Invoke();
      });
      banner->Show();
    } else {
      Report(ads::Outcome::Refused, ads::AdSource::CrossPromo, missing, detail.View());
    }
    if (adsProvider_) adsProvider_->HideBanner();
    bannerOnScreen_ = true;
    // A refused turn counts as well; otherwise count_ would stay on a multiple of interval_ and
    // the network would not get its turn.
    ++count_;
    sink_->Rotation(ads::AdFormat::Banner, count_, interval_);
    return;
  }
  if (adsProvider_) {
    Report(ads::Outcome::Showing, ads::AdSource::Network, ads::Reason::NetworkReady);
    // Set before the adapter is called, because the BannerShowEvent handler ignores showings while
    // this is false.
    bannerOnScreen_ = true;
    ++count_;
    sink_->Rotation(ads::AdFormat::Banner, count_, interval_);
    adsProvider_->ShowBanner();
  } else {
    // Still wanted: shown by the next ShowBanner that has an adapter.
    Report(ads::Outcome::Waiting, ads::AdSource::None, ads::AdsHost::AdsStartBlocker());
  }
}

void BannerMechanism::Report(ads::Outcome outcome, ads::AdSource source, ads::Reason reason,
                             std::string_view detail) {
  ads::Decision d;
  d.format = ads::AdFormat::Banner;
  d.source = source;
  d.outcome = outcome;
  d.reason = reason;
  d.limit = interval_;
  d.detail = detail;
  sink_->Decide(d);
}

void BannerMechanism::HideBanner(bool userAction) {
  const float now = engine::Time::UnscaledTime();
  // Adds up over several showings of one banner. With a 20 s period, 8 s and then 13 s make 21 s,
  // and the banner is dropped at the second hide; after the first it is only hidden and kept for
  // the next turn.
  if (zorqOnScreen_) zorqBannerTime_ += now - timer_;
  if (userAction) bannerShouldBeShowed_ = false;
  zorqOnScreen_ = false;
  bannerOnScreen_ = false;
  timerRunning_ = false;
  auto& banner = currentlyDisplayedCrossPromoBanner_;
  if (banner) {
    // ShowBanner subscribes on each showing, so a kept banner would otherwise report one
    // appearance several times.
    banner->Shown.Remove(bannerShownSubscription_);
    bannerShownSubscription_ = 0;
  }
  // The time on screen starts again even when no banner was held (a turn without one still counts
  // its time), or the next banner would be dropped after a single showing.
  if (zorqBannerTime_ > refreshTimer_) {
    if (banner) banner->Destroy();
    banner.reset();
    zorqBannerTime_ = 0;
  } else if (banner) {
    banner->Hide();
  }
  if (adsProvider_) adsProvider_->HideBanner();
}

void BannerMechanism::Update() {
  if (!timerRunning_) return;
  if (engine::Time::UnscaledTime() - timer_ <= refreshTimer_) return;
  if (interval_ != 0) {
    // Needed first, since ShowBanner returns at once while bannerOnScreen_ is set.
    HideBanner(false);
    ShowBanner();
  } else {
    // The network refreshes its own banner; measuring stops until the next showing.
    timerRunning_ = false;
  }
}

void BannerMechanism::FullscreenAdShowed(FullscreenKind kind) {
  (kind == FullscreenKind::Interstitial ? interstitialUp_ : videoUp_) = true;
  // The wish is kept, and the flag set above makes any ShowBanner wait until the advert is over.
  if (bannerOnScreen_) HideBanner(false);
}

void BannerMechanism::OnFullscreenAdOver(FullscreenKind kind) {
  (kind == FullscreenKind::Interstitial ? interstitialUp_ : videoUp_) = false;
  if (FullscreenAdUp()) return;
  // This is a new showing: it advances count_, so the source may differ from the one that was
  // hidden.
  if (bannerShouldBeShowed_ && !bannerOnScreen_) ShowBanner();
}

}  // namespace sdk
