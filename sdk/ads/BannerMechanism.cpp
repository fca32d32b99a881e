/*
 * Decides at each showing whose banner takes the place, and swaps or restores it later. ShowBanner
 * reads the remote values, picks the source from the showing count and starts the timer; Update
 * hides and shows again when the period is over. Hiding keeps the wish for a banner unless the
 * user asked for it, and that wish is what brings the banner back after a full-screen advert.
 * Showings are counted from the sources' shown events, not from the calls that ask for them.
 */
#include "sdk/ads/BannerMechanism.h"

#include <algorithm>

#include "engine/Time.h"
#include "framework/logging/Log.h"
#include "sdk/ads/Numbers.h"

namespace sdk::ads {

using framework::logging::Log;

// Both handlers capture this, so they must leave the events before the mechanism goes. The adapter
// is held by a bare pointer: it must still be alive here, or have been replaced through
// SetAdsProvider.
void BannerMechanism::OnDestroy() {
  if (adsProvider_) adsProvider_->BannerShowEvent.Remove(providerSubscription_);
  if (currentlyDisplayedCrossPromoBanner_)
    currentlyDisplayedCrossPromoBanner_->Shown.Remove(bannerShownSubscription_);
}

void BannerMechanism::SetAdsProvider(IAdsProvider* provider) {
  // The number belongs to the old adapter's event, so it is removed before the pointer changes.
  if (adsProvider_) adsProvider_->BannerShowEvent.Remove(providerSubscription_);
  adsProvider_ = provider;
  if (adsProvider_)
    providerSubscription_ = adsProvider_->BannerShowEvent.Add([this] {
      // The network's banner may arrive late, while the cross-promotion banner holds the place.
      if (zorqOnScreen_ && adsProvider_) {
        adsProvider_->HideBanner();
      } else if (bannerOnScreen_) {
        // An event that comes while no banner is meant to be up is not counted.
        ++networkShowings_;
        if (shows_) ++shows_->network.banners;
        sink_->Supply(ads::AdFormat::Banner, ads::AdSource::Network, ads::SupplyEvent::Shown);
      }
    });
}

// A text that cannot be parsed keeps the period of the showing before. With "3" the period becomes
// 5 s and with "0" 20 s: the check for zero and below has to come first, or "0" would end up as 5
// s.
void BannerMechanism::ReadRemoteValues() {
  const std::string refresh = AdsHost::GetRemoteValue("BannerRefreshTime");
  if (refresh.empty()) {
    refreshTimer_ = kDefaultRefreshSeconds;
  } else if (const auto value = ParseDecimal(refresh)) {
    refreshTimer_ = static_cast<float>(std::min(*value, kMaxRefreshSeconds));
  } else {
    Log::Warning("zorq banner time refresh parse error: \"" + refresh + "\" is not a decimal number");
  }
  if (refreshTimer_ <= 0) refreshTimer_ = kDefaultRefreshSeconds;
  if (refreshTimer_ < kMinRefreshSeconds) {
    // A period of a few frames would reload and re-show the banner all the time.
    Log::WarningFormat("zorq banner time refresh \"{0}\" is shorter than {1} s; using {1} s", refresh,
                       kMinRefreshSeconds);
    refreshTimer_ = kMinRefreshSeconds;
  }

  const std::string interval = AdsHost::GetRemoteValue("ZorqBannerInterval");
  interval_ = 0;
  if (interval.empty()) return;
  if (const auto value = ParseInteger(interval)) {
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
  // Ends what is left of the last showing. It also clears the wish for a banner, so the wish is
  // set after it.
  HideBanner(true);
  bannerShouldBeShowed_ = true;
  ReadRemoteValues();
  timerRunning_ = true;
  timer_ = engine::Time::UnscaledTime();

  // With an interval of 3 the counts 0, 3 and 6 are cross-promotion turns: the first, fourth and
  // seventh showings. The test above 0 also guards the remainder against division by zero.
  if (interval_ > 0 && count_ % interval_ == 0) {
    zorqOnScreen_ = true;
    ads::Reason missing = ads::Reason::None;
    ads::Detail detail;
    // A banner kept from an earlier turn is shown again without asking the source.
    if (!currentlyDisplayedCrossPromoBanner_) {
      sink_->Supply(ads::AdFormat::Banner, ads::AdSource::CrossPromo, ads::SupplyEvent::Requested);
      currentlyDisplayedCrossPromoBanner_ = crossPromoSource_();
      if (currentlyDisplayedCrossPromoBanner_) {
        sink_->Supply(ads::AdFormat::Banner, ads::AdSource::CrossPromo, ads::SupplyEvent::Filled);
      } else {
        missing = AdsHost::CrossPromoUnavailable(CrossPromoUnit::Banner, detail);
        if (missing == ads::Reason::None) missing = ads::Reason::CrossPromoNotStarted;
        sink_->Supply(ads::AdFormat::Banner, ads::AdSource::CrossPromo, ads::SupplyEvent::Failed,
                      ads::Code(missing));
      }
    }
    if (auto& banner = currentlyDisplayedCrossPromoBanner_) {
      Report(ads::Outcome::Showing, ads::AdSource::CrossPromo, ads::Reason::RotationTurn);
      // Added before Show, so an event raised inside that call is heard; HideBanner removes it, so
      // the next turn does not count twice.
      bannerShownSubscription_ = banner->Shown.Add([this] {
        ++crossPromoShowings_;
        if (shows_) ++shows_->crossPromo.banners;
        sink_->Supply(ads::AdFormat::Banner, ads::AdSource::CrossPromo, ads::SupplyEvent::Shown);
        BannerShown.Invoke();
      });
      banner->Show();
    } else {
      Report(ads::Outcome::Refused, ads::AdSource::CrossPromo, missing, detail.View());
    }
    if (adsProvider_) adsProvider_->HideBanner();
    bannerOnScreen_ = true;
    ++count_;
    sink_->Rotation(ads::AdFormat::Banner, count_, interval_);
    return;
  }
  if (adsProvider_) {
    Report(ads::Outcome::Showing, ads::AdSource::Network, ads::Reason::NetworkReady);
    // Set before the adapter is called, because the shown handler counts only while this is true
    // and the event may come during the call.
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
  // Must run before the flag is cleared. The time adds up over showings: with a 20 s period, 8 s
  // leaves the banner hidden but kept, and 15 s more makes 23 s, so it is destroyed and the next
  // turn asks for a new one.
  if (zorqOnScreen_) zorqBannerTime_ += now - timer_;
  if (userAction) bannerShouldBeShowed_ = false;
  zorqOnScreen_ = false;
  bannerOnScreen_ = false;
  timerRunning_ = false;
  auto& banner = currentlyDisplayedCrossPromoBanner_;
  if (banner) {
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
    // Hidden first, since ShowBanner returns at once while a banner is up.
    HideBanner(false);
    ShowBanner();
  } else {
    // The network refreshes its own banner; measuring stops until the next showing.
    timerRunning_ = false;
  }
}

void BannerMechanism::FullscreenAdShowed(FullscreenKind kind) {
  (kind == FullscreenKind::Interstitial ? interstitialUp_ : videoUp_) = true;
  if (bannerOnScreen_) HideBanner(false);
}

// Clears its own kind only: a video ending under an interstitial changes nothing on screen. Coming
// back is a new showing, so it reads the remote values again and takes the next turn of the
// rotation.
void BannerMechanism::FullscreenAdOver(FullscreenKind kind) {
  (kind == FullscreenKind::Interstitial ? interstitialUp_ : videoUp_) = false;
  if (FullscreenAdUp()) return;
  if (bannerShouldBeShowed_ && !bannerOnScreen_) ShowBanner();
}

}  // namespace sdk::ads
