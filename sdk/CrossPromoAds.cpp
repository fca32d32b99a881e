/*
 * Connects the framework's cross-promotion service to the SDK's mechanisms. GetCrossPromoAd maps
 * the unit, asks FromService for an advert and wraps it in an adapter that relays calls one way
 * and events the other. CrossPromoUnavailable puts the service's own explanation into the SDK's
 * reasons for the case where no advert came.
 */
#include "sdk/CrossPromoAds.h"

#include "framework/core/Core.h"
#include "framework/crosspromo/CrossPromoService.h"
#include "framework/crosspromo/WebViewAds.h"

namespace sdk {

namespace {

using framework::crosspromo::AdUnit;
using framework::crosspromo::CrossPromoService;

class CrossPromoAd final : public ads::ICrossPromoAd {
 public:
  // The advert must not be null. The handlers capture this, and the shared advert may outlive the
  // wrapper, so the destructor removes each id from the event stored under the same index.
  explicit CrossPromoAd(std::shared_ptr<framework::crosspromo::IAd> ad) : ad_(std::move(ad)) {
    subscriptions_[0] = ad_->Shown.Add([this] { Shown.Invoke(); });
    subscriptions_[1] = ad_->Hidden.Add([this] { Hidden.Invoke(); });
    subscriptions_[2] = ad_->ShowFailed.Add([this] { ShowFailed.Invoke(); });
    subscriptions_[3] = ad_->Clicked.Add([this] { Clicked.Invoke(); });
  }
  ~CrossPromoAd() override {
    ad_->Shown.Remove(subscriptions_[0]);
    ad_->Hidden.Remove(subscriptions_[1]);
    ad_->ShowFailed.Remove(subscriptions_[2]);
    ad_->Clicked.Remove(subscriptions_[3]);
  }
  void Show() override { ad_->Show(); }
  void Hide() override { ad_->Hide(); }
  void Destroy() override { ad_->Destroy(); }
  bool GrantReward() const override {
    // Interstitials and banners fail this cast and so grant no reward.
    const auto* rewarded = dynamic_cast<const framework::crosspromo::Rewarded*>(ad_.get());
    return rewarded && rewarded->GrantReward();
  }

 private:
  std::shared_ptr<framework::crosspromo::IAd> ad_;
  engine::Subscription subscriptions_[4] = {};
};

std::shared_ptr<framework::crosspromo::IAd> FromService(AdUnit unit) {
  // The registry is asked only once the core is initialised, and the service for an advert only
  // once it is initialised and reports one available.
  if (!framework::core::Core::IsInitialized()) return nullptr;
  auto* service = framework::core::Core::GetService<CrossPromoService>();
  if (!service || !service->IsCrossPromoInitialized() || !service->IsAdAvailable(unit)) return nullptr;
  return service->GetAd(unit);
}

}  // namespace

std::shared_ptr<ads::ICrossPromoAd> GetCrossPromoAd(ads::CrossPromoUnit unit) {
  // Any unit other than Rewarded and Banner is treated as an interstitial.
  const AdUnit adUnit = unit == ads::CrossPromoUnit::Rewarded ? AdUnit::Rewarded
                        : unit == ads::CrossPromoUnit::Banner ? AdUnit::Banner
                                                              : AdUnit::Interstitial;
  auto ad = FromService(adUnit);
  // Null is passed on unwrapped, because the wrapper's constructor uses the advert at once.
  return ad ? std::make_shared<CrossPromoAd>(std::move(ad)) : nullptr;
}

ads::Reason CrossPromoUnavailable(AdUnit unit, ads::Detail& detail) {
  using Kind = CrossPromoService::Unavailability::Kind;
  auto* service = framework::core::Core::IsInitialized()
                      ? framework::core::Core::GetService<CrossPromoService>()
                      : nullptr;
  // An uninitialised core and an unregistered service give the same reason, and detail stays
  // untouched.
  if (!service) return ads::Reason::CrossPromoNotStarted;
  const auto why = service->WhyUnavailable(unit);
  detail = why.detail;
  switch (why.kind) {
    case Kind::None:
      return ads::Reason::None;
    case Kind::NotStarted:
      return ads::Reason::CrossPromoNotStarted;
    case Kind::NoEntry:
      return ads::Reason::NoWaterfallEntry;
    case Kind::NotCached:
      return ads::Reason::CreativeNotCached;
    case Kind::AppInstalled:
      return ads::Reason::PromotedAppInstalled;
    case Kind::Filtered:
      return ads::Reason::CrossPromoFiltered;
  }
  // Reached only for a kind that the switch does not list.
  return ads::Reason::CrossPromoNotStarted;
}

}  // namespace sdk
