/*
 * Answers the SDK's interface calls from public fields a test sets beforehand, and records
 * requests in counters and lists the test reads afterwards. The host registers itself as the
 * global ads host for its lifetime, so code that looks it up there needs no pointer to it.
 * Requests to the mediation fake are merely recorded: a load ends when the test raises an
 * inherited callback event. The readiness flags do not follow those events, so a test that needs
 * both sets both.
 */
#pragma once
// Small fakes for the SDK's outside world: an ads host with a parameter table and scripted
// cross-promotion units, a mediation network that answers only when the test says so.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/outside/Mediation.h"
#include "sdk/ads/AdsHost.h"
#include "sdk/ads/IAdsProvider.h"

namespace sdk_test {

// An advert network that is ready when told, counting its shows.
class FakeProvider : public sdk::ads::IAdsProvider {
 public:
  void Initialize(const std::vector<std::string>&, bool) override {}
  void SetConsent(bool) override {}
  void StartCachingInterstitial() override {}
  // One flag answers for interstitials and videos, and the shows of both kinds go into one
  // counter.
  bool IsInterstitialReady(const std::string&) override { return ready; }
  void ShowAdWithLocation(const std::string&) override { ++shows; }
  bool IsVideoAvailable(const std::string&) override { return ready; }
  // A show never counts as being on screen, so nothing has to be closed between two shows.
  bool IsVideoShowed() override { return false; }
  void ShowVideo(const std::string&) override { ++shows; }
  bool IsVideoLoading() const override { return loading; }
  void ShowBanner() override {}
  void HideBanner() override {}
  std::string Name() const override { return "Fake"; }
  bool ready = true;
  bool loading = false;
  int shows = 0;
};


class FakeCrossPromoAd : public sdk::ads::ICrossPromoAd {
 public:
  void Show() override { ++shows; }
  void Destroy() override { destroyed = true; }
  bool GrantReward() const override { return reward; }
  int shows = 0;
  bool destroyed = false;
  bool reward = true;
};

class FakeAdsHost : public sdk::ads::IAdsHost {
 public:
  FakeAdsHost() { sdk::ads::AdsHost::Set(this); }
  // Empties the global slot whoever holds it, so the lifetimes of two hosts must not overlap.
  ~FakeAdsHost() override { sdk::ads::AdsHost::Set(nullptr); }
  std::string GetParameter(std::string_view key) const override {
    auto it = parameters.find(std::string(key));
    // A missing key reads as an empty string, the same as a key stored with an empty value.
    return it == parameters.end() ? std::string() : it->second;
  }
  std::string GetRemoteValue(std::string_view key) const override {
    auto it = remote.find(std::string(key));
    return it == remote.end() ? std::string() : it->second;
  }
  bool HasApp(std::string_view package) const override { return installed.count(std::string(package)) > 0; }
  std::string SdkVersion() const override { return "1.25.3"; }
  engine::Event<>& RemoteConfigFetchedSuccessfully() override { return fetched; }
  void LogEvent(std::string_view name, const sdk::ads::EventParameters& p) override {
    // Names pile up in order, while the parameters kept are those of the latest event alone.
    events.emplace_back(name);
    lastParameters = p;
  }
  std::shared_ptr<sdk::ads::ICrossPromoAd> GetCrossPromoAd(sdk::ads::CrossPromoUnit) override {
    // Counted before the availability check, so requests answered with null count too.
    ++cpRequests;
    if (!cpAvailable) return nullptr;
    auto ad = std::make_shared<FakeCrossPromoAd>();
    // The shared copy lets a test inspect the advert after the caller has dropped its own.
    handedOut.push_back(ad);
    return ad;
  }
  sdk::ads::Reason CrossPromoUnavailable(sdk::ads::CrossPromoUnit, sdk::ads::Detail& detail) const override {
    // The detail goes out through the reference and the reason through the result; neither depends
    // on the unit or on cpAvailable.
    detail = cpDetail;
    return cpReason;
  }
  // Borrowed from handedOut: null before the first advert, and valid while that list holds it.
  FakeCrossPromoAd* LastAd() { return handedOut.empty() ? nullptr : handedOut.back().get(); }

  std::map<std::string, std::string> parameters;
  std::map<std::string, std::string> remote;
  std::set<std::string> installed;
  engine::Event<> fetched;
  std::vector<std::string> events;
  sdk::ads::EventParameters lastParameters;
  bool cpAvailable = false;
  sdk::ads::Reason cpReason = sdk::ads::Reason::CreativeNotCached;  // why none, when none
  std::string cpDetail;
  int cpRequests = 0;
  std::vector<std::shared_ptr<FakeCrossPromoAd>> handedOut;
};

// A network whose answers the test gives by raising its callback events.
class FakeMediation : public platform::outside::IMediationSdk {
 public:
  bool IsSdkInitialized() const override { return initialized; }
  void LoadPlugins(const std::vector<std::string>& units) override { plugins = units; }
  void InitializeSdk(const platform::outside::MediationConfiguration& c) override { configuration = c; }
  void GrantConsent() override { consent = 1; }
  void RevokeConsent() override { consent = 0; }
  void RequestInterstitial(const std::string&) override { ++interstitialRequests; }
  bool IsInterstitialReady(const std::string&) const override { return interstitialReady; }
  void ShowInterstitial(const std::string&) override { ++interstitialShows; }
  void RequestRewardedVideo(const std::string&) override { rewardedRequestTimes.push_back(Now()); }
  bool HasRewardedVideo(const std::string&) const override { return videoReady; }
  void ShowRewardedVideo(const std::string&) override { ++videoShows; }
  void RequestBanner(const std::string&) override {
    ++bannerRequests;
    bannerRequestTimes.push_back(Now());
  }
  void ShowBanner(const std::string&, bool visible) override { bannerVisible = visible; }
  // Counts the call and leaves bannerVisible as the last ShowBanner set it.
  void DestroyBanner(const std::string&) override { ++bannerDestroys; }
  static double Now();

  bool initialized = true;
  bool interstitialReady = false;
  bool videoReady = false;
  // -1 until consent is passed on, then 1 for granted or 0 for revoked, so "never told" differs
  // from "refused".
  int consent = -1;
  int interstitialRequests = 0, interstitialShows = 0, videoShows = 0, bannerRequests = 0, bannerDestroys = 0;
  bool bannerVisible = false;
  std::vector<double> rewardedRequestTimes, bannerRequestTimes;
  std::vector<std::string> plugins;
  platform::outside::MediationConfiguration configuration;
};

}  // namespace sdk_test
