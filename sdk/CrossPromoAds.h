#pragma once
// The publisher's own advert units as the SDK's mechanisms use them: an interstitial, rewarded or
// banner web-view advert of the cross-promotion service behind the mechanisms' ICrossPromoAd. The advert's
// events pass straight through; a rewarded advert's reward is its last hide result.
// Main thread only.
#include <memory>

#include "sdk/ads/AdsHost.h"

namespace sdk {

// An advert of that unit from the framework's cross-promotion service, or null when it has none
// (no service, not initialised, nothing ready).
std::shared_ptr<ads::ICrossPromoAd> GetCrossPromoAd(ads::CrossPromoUnit unit);

}  // namespace sdk
