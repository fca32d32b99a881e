#pragma once
// The web-view units: banner, interstitial and rewarded adverts shown by the publisher's Android
// web views (com.tarvolo.crosspromotion.WebViewBanner, WebViewInterstitial, WebViewRewarded). An
// advert asks its Java class to show a downloaded host page with a downloaded content file; the Java
// side answers by advert id, through a receiver object ("core_CrossPromo_banners",
// "core_CrossPromo_Interstitials"), a rewarded listener, or the controllers' static entry
// OnAndroidAdEventReceived. Each controller keeps the adverts it handed out that are still live, by
// id, and routes the answers to them.
//
// A show that cannot happen (a used-up advert, a missing Java class) raises ShowFailed, so a caller
// waiting for shown-or-failed always hears one of them.
//
// Main thread only.
#include <map>
#include <memory>
#include <string>

#include "engine/Event.h"
#include "framework/crosspromo/Controllers.h"
#include "framework/crosspromo/CrossPromoTypes.h"

namespace framework::crosspromo {

class CrossPromoService;

// A new random GUID in its 36-character lower-case text form (8-4-4-4-12).
std::string NewAdIdentifier();
// The Java side's boolean texts: "true" in any letter case; anything else is false.
bool ParseEventFlag(const std::string& data);

class WebViewAd : public IAd, public std::enable_shared_from_this<WebViewAd> {
 public:
  WebViewAd(CrossPromoService& service, AdUnit unit, std::string identifier, std::string localHostAssetUrl,
            std::string localContentAssetUrl, DisplayedAdInfo info);

  const std::string& Identifier() const { return identifier_; }
  const std::string& LocalHostAssetUrl() const { return localHostAssetUrl_; }
  const std::string& LocalContentAssetUrl() const { return localContentAssetUrl_; }
  const DisplayedAdInfo& CurrentlyDisplayedAdInfo() const { return info_; }
  bool IsDestroyed() const { return isDestroyed_; }
  bool ImpressionTracked() const { return impressionTracked_; }
  // The JSON text handed to the host page: {"$asset_path_0$": <content file>}.
  std::string DisplayContent() const;

  void Click() override;
  void Impress() override;
  // The Java side's answer to a show.
  void OnAdExecuted(bool success);
  void MarkDestroyed() { isDestroyed_ = true; }

 protected:
  // False when the advert was taken off the screen before the Java side reported it shown: that
  // answer is late and the advert never reached the player.
  virtual bool WantedOnScreen() const { return true; }
  // False (after the soft-throw report) once the advert is used up.
  bool CanBeUsed();
  // Logs the show line and makes the Java call; a failing call raises ShowFailed.
  void ShowThrough(const char* what, const std::function<void()>& call);

  CrossPromoService* service_;
  AdUnit unit_;
  std::string identifier_;
  std::string localHostAssetUrl_;
  std::string localContentAssetUrl_;
  DisplayedAdInfo info_;
  bool isDestroyed_ = false;
  bool impressionTracked_ = false;
};

class Banner final : public WebViewAd {
 public:
  using WebViewAd::WebViewAd;
  void Show() override;
  void Hide() override;
  void Destroy() override;

 protected:
  bool WantedOnScreen() const override { return wanted_; }

 private:
  bool wanted_ = false;  // between a Show and the next Hide
};

class Interstitial final : public WebViewAd {
 public:
  using WebViewAd::WebViewAd;
  void Show() override;
  void Hide() override;
  void Destroy() override { isDestroyed_ = true; }
};

class Rewarded final : public WebViewAd {
 public:
  using WebViewAd::WebViewAd;
  engine::Event<bool> HiddenWithResult;
  bool GrantReward() const { return grantReward_; }
  void Show() override;
  void Hide() override { HideWithResult(false); }
  void Destroy() override { isDestroyed_ = true; }
  void HideWithResult(bool grantReward);

 private:
  bool grantReward_ = false;
};

// [SECTION] Controllers

struct ReceiverMessages;  // the Java side's messages to a unit's receiver object (WebViewAds.cpp)

// What the three web-view controllers share: the live adverts by id, the event routing, and the
// receiver object of a unit the Java side answers by message (banners, interstitials).
class WebViewControllerBase : public AdUnitControllerBase {
 public:
  WebViewControllerBase(CrossPromoService& service, AdUnit unit, const ReceiverMessages* receiver)
      : AdUnitControllerBase(service, unit, true), receiver_(receiver) {}
  std::shared_ptr<IAd> GetAdForPlacement(const std::string& placement) override;
  void Initialize() override;
  void Deinitialize() override;
  // "click", "hidden", "shown" (and for banners "override", "unloaded"); anything else is logged.
  void HandleAdEvent(const std::string& adId, const std::string& eventId, const std::string& data);
  std::size_t LiveAdCount() const { return liveAds_.size(); }

  void OnExecuted(const std::string& adId, bool success);
  void OnClicked(const std::string& adId);
  virtual void OnHidden(const std::string& adId, bool grantReward) = 0;

 protected:
  // An event for a unit's static entry: to its controller, or logged and dropped when there is none.
  static void Route(WebViewControllerBase* controller, AdUnit unit, const std::string& adId,
                    const std::string& eventId, const std::string& data);
  virtual std::shared_ptr<WebViewAd> MakeAd(std::string id, const AdData& data, DisplayedAdInfo info) = 0;
  virtual bool HandleOwnEvent(const std::string& eventId, const std::string& adId) { return false; }
  const char* UnitWord() const;  // "banner", "interstitial", "rewarded"
  std::shared_ptr<WebViewAd> Find(const std::string& adId) const;
  // The live advert, or null with a warning naming `event` ("a 'hidden'"); banners come and go
  // without one.
  std::shared_ptr<WebViewAd> Live(const std::string& adId, const char* event) const;

  std::map<std::string, std::shared_ptr<WebViewAd>> liveAds_;

 private:
  const ReceiverMessages* receiver_;
};

// One web-view unit: the advert class it hands out, and the controller the Java side's static entry
// reaches (the one initialised last).
template <class Self, class Ad, AdUnit kUnit>
class WebViewController : public WebViewControllerBase {
 public:
  explicit WebViewController(CrossPromoService& service, const ReceiverMessages* receiver = nullptr)
      : WebViewControllerBase(service, kUnit, receiver) {}
  ~WebViewController() override {
    if (controller_ == this) controller_ = nullptr;
  }
  static Self* Controller() { return static_cast<Self*>(controller_); }
  static void OnAndroidAdEventReceived(const std::string& adId, const std::string& eventId,
                                       const std::string& data) {
    Route(controller_, kUnit, adId, eventId, data);
  }

  void Initialize() override {
    controller_ = this;
    WebViewControllerBase::Initialize();
  }
  void Deinitialize() override {
    if (controller_ == this) controller_ = nullptr;
    WebViewControllerBase::Deinitialize();
  }

 protected:
  std::shared_ptr<WebViewAd> MakeAd(std::string id, const AdData& data, DisplayedAdInfo info) override {
    return std::make_shared<Ad>(Service(), kUnit, std::move(id), data.localHostAssetUrl,
                                data.localContentAssetUrl, std::move(info));
  }

 private:
  static inline WebViewController* controller_ = nullptr;
};

class BannerController final : public WebViewController<BannerController, Banner, AdUnit::Banner> {
 public:
  explicit BannerController(CrossPromoService& s);
  // The process-wide supported banner size: 320 × 50 from its first read.
  static int SupportedBannerWidth() { return 320; }
  static int SupportedBannerHeight() { return 50; }

  void OnHidden(const std::string& adId, bool grantReward) override;
  void OnOverridden(const std::string& adId);
  void OnUnloaded(const std::string& adId);

 protected:
  bool HandleOwnEvent(const std::string& eventId, const std::string& adId) override;
};

class InterstitialController final
    : public WebViewController<InterstitialController, Interstitial, AdUnit::Interstitial> {
 public:
  explicit InterstitialController(CrossPromoService& s);
  void OnHidden(const std::string& adId, bool grantReward) override;
};

// Answered through the listener passed to each show, so it has no receiver object.
class RewardedController final : public WebViewController<RewardedController, Rewarded, AdUnit::Rewarded> {
 public:
  using WebViewController::WebViewController;
  void OnHidden(const std::string& adId, bool grantReward) override;
};

}  // namespace framework::crosspromo
