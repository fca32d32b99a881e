#pragma once
// The publisher's web-view advert classes, com.tarvolo.crosspromotion.WebViewBanner,
// WebViewInterstitial and WebViewRewarded, as the cross-promotion units call them. The stand-in
// answers the way the Java side does: banners and interstitials through messages to the receiver
// objects ("core_CrossPromo_banners": OnBannerShown, OnBannerFailedToShow, OnBannerClicked,
// OnBannerOverriden, OnBannerUnloaded; "core_CrossPromo_Interstitials": OnAdShown,
// OnAdFailedToShow, OnAdClicked, OnAdHidden), rewarded adverts through the listener passed to the
// show (OnAdEventReceived(adId, "shown" | "click" | "hidden", data)).
//
// The profile's "webViewAds" section decides what happens: whether a show fails, how long a
// full-screen advert stays, whether the player taps it, whether a rewarded one is watched to the end.
// A host page that is not a readable file fails the show, as a web view with nothing to load would.
// Main thread only; every answer comes on a later frame.
#include <string>

namespace platform::outside {

struct WebViewAdsProfile {
  bool showFails = false;
  double shownSeconds = 0.2;   // until the page reports it is shown
  double durationSeconds = 5;  // a full-screen advert's time on screen
  bool click = false;          // the player taps the advert (half-way through)
  bool watchToTheEnd = true;   // rewarded: the reward is earned
};

void RegisterWebViewProfileSection();
void InstallWebViewAds();

}  // namespace platform::outside
