#include "app/DeviceSetup.h"

#include <cstdio>
#include <memory>

#include "framework/core/Core.h"
#include "game/services/Services.h"
#include "game/ui/Video.h"
#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "platform/DeviceProfile.h"
#include "platform/UrlOpener.h"
#include "platform/outside/StandIns.h"
#include "platform/outside/WebViewStandIn.h"
#include "sdk/Consent.h"
#include "sdk/ads/AdImpressionTracker.h"
#include "sdk/FirebaseServices.h"
#include "sdk/QVSDK.h"

namespace app {

namespace {
std::unique_ptr<sdk::ConsentLink>& Link() {
  static std::unique_ptr<sdk::ConsentLink> link;
  return link;
}
nlohmann::json Seconds(const std::optional<double>& s) {
  return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
}
}  // namespace

void DeviceSetup::RegisterProfileSections() {
  platform::outside::RegisterProfileSections();
}

void DeviceSetup::Install(const Options& options, const std::string& servicesUrl) {
  using platform::outside::VideoAnswer;
  if (options.videos)
    platform::outside::SetVideoAnswer(*options.videos == VideosMode::Watched   ? VideoAnswer::Watched
                                      : *options.videos == VideosMode::Skipped ? VideoAnswer::Skipped
                                                                               : VideoAnswer::Unavailable);
  platform::outside::InstallOutsideSdks();
  platform::outside::InstallPublisherWrappers();
  platform::outside::InstallWebViewAds();
  platform::outside::SetRemoteConfigAddress(servicesUrl + "/remote-config");
  sdk::ads::AdImpressionTracker::SetCollectorAddress(servicesUrl);
  Link() = std::make_unique<sdk::ConsentLink>();
  sdk::Consents::Set(Link().get());
  auto& types = framework::core::Core::Types();
  types.Register<sdk::FirebaseCrashlyticsService, sdk::IFirebaseCrashlyticsService>();
  types.Register<sdk::FirebaseMessagingService, sdk::IFirebaseMessagingService>();
}

void DeviceSetup::StartServices() {
  using game::services::Services;
  game::ui::Videos::SetService(&Services::VideoDoorway());
  // The rating prompt's store page opens on the device, as every other address does.
  Services::SetUrlOpener(&platform::UrlOpener::Open);
  Services::Create();
}

void DeviceSetup::Uninstall() {
  game::ui::Videos::SetService(nullptr);
  sdk::Consents::Set(nullptr);
  Link().reset();
  platform::outside::UninstallOutsideSdks();
  platform::Device::Uninstall();
  platform::DeviceLog::Close();
}

nlohmann::json DeviceSetup::AdsReport() {
  const auto& stats = game::services::Services::Stats();
  auto kind = [](const game::services::AdStats::Kind& k) {
    return nlohmann::json{{"requested", k.requested},
                          {"shown", k.shown},
                          {"rewarded", k.rewarded},
                          {"failed", k.failed},
                          {"cancelled", k.cancelled}};
  };
  return {{"rewarded", kind(stats.rewarded)},
          {"interstitial", kind(stats.interstitial)},
          {"interstitials_shown", stats.interstitial.shown},
          {"smallest_interstitial_gap_seconds", Seconds(stats.smallestInterstitialGap)},
          {"smallest_video_to_interstitial_seconds", Seconds(stats.smallestVideoToInterstitial)},
          {"first_advert_second", Seconds(stats.firstAdvertSecond)}};
}

nlohmann::json DeviceSetup::SdkReport() {
  const auto& t = sdk::QVSDK::Times();
  return {{"attribution_started_second", Seconds(t.attribution)},
          {"remote_config_started_second", Seconds(t.remoteConfig)},
          {"adapter_started_second", Seconds(t.adapter)},
          {"adapter", t.adapterName}};
}

}  // namespace app
