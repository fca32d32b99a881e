#include "app/DeviceSetup.h"

#include "framework/core/Core.h"
#include "game/services/Services.h"
#include "game/ui/Video.h"
#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "platform/UrlOpener.h"
#include "platform/outside/StandIns.h"
#include "platform/outside/WebViewStandIn.h"
#include "sdk/Consent.h"
#include "sdk/FirebaseServices.h"
#include "sdk/QVSDK.h"

namespace app {

// Defined here, where sdk::ConsentLink is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
DeviceSetup::DeviceSetup() = default;
DeviceSetup::~DeviceSetup() = default;

void DeviceSetup::RegisterProfileSections() {
  platform::outside::RegisterProfileSections();
}

void DeviceSetup::Install(RunContext& run) {
  run.standIns = std::make_unique<platform::outside::StandIns>(
      platform::outside::StandInSettings{run.servicesUrl + "/remote-config", run.videos});
  platform::outside::InstallWebViewAds();
  run.sdk.ads.collectorAddress = run.servicesUrl;
  link_ = std::make_unique<sdk::ConsentLink>();
  sdk::Consents::Set(link_.get());
  auto& types = framework::core::Core::Types();
  types.Register<sdk::FirebaseCrashlyticsService, sdk::IFirebaseCrashlyticsService>();
  types.Register<sdk::FirebaseMessagingService, sdk::IFirebaseMessagingService>();
}

void DeviceSetup::StartServices(RunContext& run) {
  using game::services::Services;
  // Videos get their service before the SDK starts.
  game::ui::Videos::SetService(&Services::VideoDoorway());
  // The rating prompt's store page opens on the device, as every other address does.
  Services::SetUrlOpener(&platform::UrlOpener::Open);
  Services::Create(run.ads);
  sdk::QVSDK::StartQVSDK(run.sdk);
}

// Consents was given a plain pointer to the link, so it is cleared before link_ is destroyed; the
// other order would leave it dangling.
void DeviceSetup::Uninstall(RunContext& run) {
  game::ui::Videos::SetService(nullptr);
  sdk::Consents::Set(nullptr);
  link_.reset();
  run.standIns.reset();
  platform::Device::Uninstall();
  platform::DeviceLog::Close();
}

}  // namespace app
