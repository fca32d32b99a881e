#pragma once
// The publisher's own advert units as the SDK's mechanisms use them: an interstitial, rewarded or
// banner web-view advert of the cross-promotion service behind the mechanisms' ICrossPromoAd. The advert's
// events pass straight through; a rewarded advert's reward is its last hide result.
// Main thread only.
#include <cstdint>
#include <memory>

#include "sdk/ads/AdsHost.h"
#include "sdk/ads/Decisions.h"

namespace framework::crosspromo {
enum class AdUnit : std::int32_t;
}

namespace sdk {

// An advert of that unit from the framework's cross-promotion service, or null when it has none
// (no service, not initialised, nothing ready).
std::shared_ptr<ads::ICrossPromoAd> GetCrossPromoAd(ads::CrossPromoUnit unit);
// Why the cross-promotion service has no advert of that unit now, with what names it (the
// placement, the installed app); asks nothing of the device and changes no queue.
ads::Reason CrossPromoUnavailable(framework::crosspromo::AdUnit unit, ads::Detail& detail);

}  // namespace sdk
