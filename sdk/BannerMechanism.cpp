/*
 * Decides which banner holds the place, when it changes and when it must make way for a
 * full-screen advert. ShowBanner picks the source from the running count and the remote interval,
 * Update ends a showing when its time is up, and the facade's advert events hide the banner and
 * bring it back. bannerShouldBeShowed_ holds the game's wish and bannerOnScreen_ the present
 * state; a hide without user action clears only the second, and that is what lets the banner
 * return.
 */
#include "sdk/BannerMechanism.h"

#include <charconv>
#include <cmath>

#include "engine/Time.h"
#include "framework/crosspromo/CrossPromoTypes.h"
#include "framework/logging/Log.h"
#include "sdk/CrossPromoAds.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "sdk/ads/Mechanisms.h"

namespace sdk {

using framework::logging::Log;

namespace {

// Accepts leading spaces, then demands that the number fill the rest of the text: " 15" gives 15,
// while "15s", "15 " and an empty text fail. For an int, "2.5" fails as well. On failure out keeps
// its old value.
template <class T>
bool ParseNumber(const std::string& text, T& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin < end && *begin == ' ') ++begin;
  T value{};
  const auto result = std::from_chars(begin, end, value);
  if (result.ec != std::errc() || result.ptr != end) return false;
  out = value;
  return true;
}

}  // namespace

// The facade's banner calls land here.
void QVSDK::ShowBanner() {
  if (auto* mechanism = BannerMechanism::Instance()) mechanism->ShowBanner();
}
void QVSDK::HideBanner() {
  // True marks the game's own wish, so the end of a full-screen advert will not bring the banner
  // back.
  if (auto* mechanism = BannerMechanism::Instance()) mechanism->HideBanner(true);
}

// Each handler captures this, so each subscription is stored with its event for OnDestroy to
// remove.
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

// The provider is a plain pointer and is used here, so it must still be alive or have been
// replaced through SetAdsProvider before it went. The instance is cleared only if it is still this
// one, so a newer mechanism keeps its place.
void BannerMechanism::OnDestroy() {
  for (auto& [event, id] : facadeSubscriptions_) event->Remove(id);
  facadeSubscriptions_.clear();
  if (adsProvider_) adsProvider_->BannerShowEvent.Remove(providerSubscription_);
  if (currentlyDisplayedCrossPromoBanner_) currentlyDisplayedCrossPromoBanner_->Shown.Remove(bannerShownSubscription_);
  if (instance_ == this) instance_ = nullptr;
}

void BannerMechanism::SetAdsProvider(ads::IAdsProvider* provider) {
  if (adsProvider_) adsProvider_->BannerShowEvent.Remove(providerSubscription_);
  adsProvider_ = provider;
  if (adsProvider_)
    providerSubscription_ = adsProvider_->BannerShowEvent.Add([this] {
      // The network's banner may arrive late, while the cross-promotion banner holds the place.
      if (zorqOnScreen_ && adsProvider_) {
        adsProvider_->HideBanner();
      } else if (networkShowingPending_ && bannerOnScreen_) {
        // The adapter may announce one banner more than once (loaded, then shown): one showing.
        networkShowingPending_ = false;
        ++networkShowings_;
        ++ads::AdShows::Current().network.banners;
      }
    });
}

// Runs at the start of each new showing, so changed remote values apply from the next banner on.
// An unreadable refresh time keeps the previous one, while an unreadable interval becomes 0, which
// means network banners only.
void BannerMechanism::ReadRemoteValues() {
  const std::string refresh = FirebaseRemoteConfig::GetValueForKey("BannerRefreshTime");
  if (refresh.empty()) {
    refreshTimer_ = kDefaultRefreshSeconds;
  } else if (float value = 0; ParseNumber(refresh, value)) {
    refreshTimer_ = value;
  } else {
    Log::Warning("zorq banner time refresh parse error: \"" + refresh + "\" is not a decimal number");
  }
  // from_chars also reads "inf" and "nan", and a NaN would pass the <= 0 test, so finiteness is
  // tested apart.
  if (!std::isfinite(refreshTimer_) || refreshTimer_ <= 0) refreshTimer_ = kDefaultRefreshSeconds;

  const std::string interval = FirebaseRemoteConfig::GetValueForKey("ZorqBannerInterval");
  interval_ = 0;
  if (!interval.empty() && !ParseNumber(interval, interval_)) {
    Log::Warning("zorq banner interval parse error: \"" + interval + "\" is not an integer");
    interval_ = 0;
  }
}

void BannerMechanism::ShowBanner() {
  if (FullscreenAdUp()) {
    // Shown when the full-screen advert is over.
    bannerShouldBeShowed_ = true;
    return;
  }
  // Repeated calls while a banner is up neither restart its timer nor advance the count.
  if (bannerOnScreen_) return;
  // Clears what an earlier showing left behind. It also drops the game's wish, so the wish must be
  // set again after it.
  HideBanner(true);
  bannerShouldBeShowed_ = true;
  ReadRemoteValues();
  timerRunning_ = true;
  timer_ = engine::Time::UnscaledTime();

  // The count starts at 0, so with an interval of 3 the first, fourth and seventh showings (counts
  // 0, 3 and 6) are cross-promotion. The test for > 0 also prevents a division by zero.
  if (interval_ > 0 && count_ % interval_ == 0) {
    zorqOnScreen_ = true;
    // A banner that was hidden before its time ran out is still held here and is shown again
    // instead of fetching another.
    if (!currentlyDisplayedCrossPromoBanner_) currentlyDisplayedCrossPromoBanner_ = GetCrossPromoBanner();
    if (auto& banner = currentlyDisplayedCrossPromoBanner_) {
      // Subscribed before Show so that an immediate report is counted. HideBanner removes the
      // subscription, so a reused banner does not count twice.
      bannerShownSubscription_ = banner->Shown.Add([this] {
        ++crossPromoShowings_;
        ++ads::AdShows::Current().crossPromo.banners;
        BannerShown.Invoke();
      });
      banner->Show();
    }
    if (adsProvider_) adsProvider_->HideBanner();
    bannerOnScreen_ = true;
    ++count_;
    return;
  }
  if (adsProvider_) {
    // Both flags go up before the provider is called: its event may fire inside ShowBanner, and
    // the handler counts a showing only when both are set.
    networkShowingPending_ = true;
    bannerOnScreen_ = true;
    ++count_;
    adsProvider_->ShowBanner();
  }
}

void BannerMechanism::HideBanner(bool userAction) {
  const float now = engine::Time::UnscaledTime();
  // Screen time adds up over several showings of the same cross-promotion banner. With a refresh
  // time of 20 s, a showing of 12 s leaves it hidden for reuse; another 12 s makes 24 and it is
  // destroyed, so the next one is fetched anew.
  if (zorqOnScreen_) zorqBannerTime_ += now - timer_;
  if (userAction) bannerShouldBeShowed_ = false;
  zorqOnScreen_ = false;
  bannerOnScreen_ = false;
  networkShowingPending_ = false;
  timerRunning_ = false;
  if (auto& banner = currentlyDisplayedCrossPromoBanner_) {
    banner->Shown.Remove(bannerShownSubscription_);
    bannerShownSubscription_ = 0;
    if (zorqBannerTime_ > refreshTimer_) {
      banner->Destroy();
      banner.reset();
      zorqBannerTime_ = 0;
    } else {
      banner->Hide();
    }
  }
  if (adsProvider_) adsProvider_->HideBanner();
}

void BannerMechanism::Update() {
  if (!timerRunning_) return;
  if (engine::Time::UnscaledTime() - timer_ <= refreshTimer_) return;
  // When the sources take turns, the hide keeps the game's wish and the new ShowBanner uses the
  // next count, which may choose the other source.
  if (interval_ != 0) {
    HideBanner(false);
    ShowBanner();
  } else {
    // The network refreshes its own banner; measuring stops until the next showing.
    timerRunning_ = false;
  }
}

// The flag is set even with no banner up, so that a ShowBanner during the advert is put off
// instead of drawing over it.
void BannerMechanism::FullscreenAdShowed(FullscreenKind kind) {
  (kind == FullscreenKind::Interstitial ? interstitialUp_ : videoUp_) = true;
  if (bannerOnScreen_) HideBanner(false);
}

void BannerMechanism::OnFullscreenAdOver(FullscreenKind kind) {
  (kind == FullscreenKind::Interstitial ? interstitialUp_ : videoUp_) = false;
  if (FullscreenAdUp()) return;
  // A request that failed without displaying anything also ends up here; the banner was never
  // hidden then and is left alone.
  if (bannerShouldBeShowed_ && !bannerOnScreen_) ShowBanner();
}

}  // namespace sdk
