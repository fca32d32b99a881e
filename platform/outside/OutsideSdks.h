#pragma once
// Where the SDK finds the outside SDKs of the device: the composition root (or a test) installs
// one implementation of each; an absent one reads as null, as an SDK left out of the build.
// Main thread only.
#include "platform/outside/Attribution.h"
#include "platform/outside/IronSource.h"
#include "platform/outside/Mediation.h"
#include "platform/outside/Social.h"

namespace platform::outside {

class OutsideSdks {
 public:
  static IMediationSdk* Mediation() { return mediation_; }
  static IIronSourceSdk* IronSource() { return ironSource_; }
  static IAttributionSdk* Attribution() { return attribution_; }
  static ISocialSdk* Social() { return social_; }
  // The objects must outlive their installation; null removes one.
  static void SetMediation(IMediationSdk* sdk) { mediation_ = sdk; }
  static void SetIronSource(IIronSourceSdk* sdk) { ironSource_ = sdk; }
  static void SetAttribution(IAttributionSdk* sdk) { attribution_ = sdk; }
  static void SetSocial(ISocialSdk* sdk) { social_ = sdk; }

 private:
  static inline IMediationSdk* mediation_ = nullptr;
  static inline IIronSourceSdk* ironSource_ = nullptr;
  static inline IAttributionSdk* attribution_ = nullptr;
  static inline ISocialSdk* social_ = nullptr;
};

}  // namespace platform::outside
