// The program's start-up in named levels (the model is Godot's module initialisation levels): each
// level is one function that owns its steps and names the levels it needs; StartGame runs them in
// that order and StopLevels takes down, after the engine, what they installed.
//
// The run's one services address (RunContext::servicesUrl, set by Host::StartServices before the
// levels) is handed here to every room that talks to the services: the remote-configuration wrapper
// (platform and device), the framework's configuration (framework services) and the impression
// collector (SDK).
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/Host.h"
#include "app/alloc/AllocationCounter.h"
#include "engine/Application.h"
#include "engine/Display.h"
#include "engine/MainThread.h"
#include "engine/Rendering.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "framework/assets/AssetsService.h"
#include "framework/core/Core.h"
#include "framework/core/FrameHost.h"
#include "framework/crosspromo/CrossPromoService.h"
#include "framework/localization/LocalizationService.h"
#include "framework/logging/LoggerConfigurator.h"
#include "framework/privacy/PrivacyTypes.h"
#include "framework/privacy/SystemLocaleProvider.h"
#include "game/Scenes.h"
#include "game/services/Services.h"
#include "game/ui/Video.h"
#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "platform/UrlOpener.h"
#include "platform/outside/WebViewStandIn.h"
#include "render/OffscreenRenderer.h"
#include "sdk/Consent.h"
#include "sdk/FirebaseServices.h"

namespace app {

namespace {

constexpr std::string_view kAppIdentifier = "com.tarvolo.roadside";

// The framework configuration's remote addresses (Core/config.json gives each a host that does not
// exist), pointed at this run's services. Only the ones the file has: a configuration without them
// runs on its defaults.
void PointAtServices(framework::core::Config& config, const std::string& services) {
  const std::pair<std::string_view, std::string> addresses[] = {
      {"CoreAssets/serverConfig/url", services + "/assets"},
      {"CrossPromo.Zorq/serviceUrl", services + "/"},
      {"CrossPromo.Zorq/bannerHtmlContainer", services + "/pages/banner.html"},
  };
  for (const auto& [path, address] : addresses)
    if (auto property = config.GetProperty(path)) property->SetValue(address);
}

}  // namespace

bool Host::StartGame() {
  StartEngine();
  StartPlatformAndDevice();
  StartFrameworkServices();
  if (!StartGameContent()) return false;
  StartSdk();
  return StartScenes();
}

// [SECTION] Engine. Needs nothing.

void Host::StartEngine() {
  engine::Engine::Init({&clock_, options_.seed});
  engine::Display::SetVisible(DisplayWanted());
  engine::MainThread::SetForeignWorkHook(&PauseAllocationCounting);
  engine::Application::SetTargetFrameRate(60);
}

// [SECTION] Platform and device. Needs the engine: the device answers on its frames.

void Host::StartPlatformAndDevice() {
  // The device Prepare read, with the app's identity unless its profile gave one (the waterfall asks
  // for this app).
  platform::Device::Install(context_.device);
  if (engine::Application::Identifier().empty())
    engine::Application::SetIdentity(std::string(kAppIdentifier), "1.0");
  // The outside SDKs' stand-ins, answering rewarded videos as --videos says; the remote
  // configuration is fetched from this run's services.
  context_.standIns = std::make_unique<platform::outside::StandIns>(
      platform::outside::StandInSettings{context_.servicesUrl + "/remote-config", context_.videos});
  platform::outside::InstallWebViewAds();
}

// [SECTION] Framework services. Needs the platform and the device: the device's locale, its privacy
// popup and package manager.

void Host::StartFrameworkServices() {
  using framework::core::Core;
  auto& types = Core::Types();
  types.Register<framework::core::FrameHostService, framework::core::IFrameHostService>();
  types.Register<framework::logging::LoggerConfiguratorService,
                 framework::logging::ILoggerConfiguratorService>();
  types.Register<framework::localization::LocalizationService,
                 framework::localization::ILocalizationService>();
  // The SDK's crash-reporting and messaging services are framework services: they join the registry
  // here, since the framework makes every registered service once, when it loads.
  types.Register<sdk::FirebaseCrashlyticsService, sdk::IFirebaseCrashlyticsService>();
  types.Register<sdk::FirebaseMessagingService, sdk::IFirebaseMessagingService>();
  types.Register<framework::assets::AssetsService, framework::assets::IAssetsService>();
  types.RegisterWith<framework::crosspromo::CrossPromoService>(
      std::string(framework::crosspromo::CrossPromoService::TypeName), [&run = context_.crossPromo] {
        return std::make_shared<framework::crosspromo::CrossPromoService>(run);
      });
  framework::privacy::RegisterTypes(types);
  // The device's language is read once at load, before the first scene.
  framework::privacy::SystemLocaleProvider::Initialize();
  // The framework reads Core/config.json and starts its services; a missing or damaged file is
  // reported and the framework runs on defaults.
  Core::Load(
      [&url = context_.servicesUrl](framework::core::Config& config) { PointAtServices(config, url); });
  context_.consent.Attach();
}

// [SECTION] Game content. Needs the framework services: the screens' translations and consent.

bool Host::StartGameContent() {
  // The game's static API reads this run's slices.
  game::state::Manager::UseRun(&context_.game);
  game::simulation::Vehicle::UseRun(&context_.traffic);
  game::ui::UseRun(&context_.screens);
  game::RegisterComponents();
  // Until the services bridge answers, every rewarded video ends as --videos says.
  game::ui::Videos::SetBuiltInAnswer(context_.videos.value_or(
      options_.headless ? platform::VideoAnswer::Watched : platform::VideoAnswer::Unavailable));
  // The game's square screenshot is drawn off-screen, whatever the host shows.
  engine::ScreenCapture::SetWriter(
      [](const engine::Camera*, glm::ivec2 size, const std::filesystem::path& file) {
        auto offscreen = render::OffscreenRenderer::Create(size);
        if (!offscreen) return false;
        offscreen->RenderFrame();
        return offscreen->WritePng(file);
      });
  engine::SceneManager::SetLoader(game::LoadScene, game::SceneCount());
  // A content folder that cannot make every scene is refused before anything is played: a world
  // that fails to build would otherwise be played around, empty, for the whole run.
  if (auto checked = game::CheckContent(); !checked) {
    refused_ = Failed(exit_status::kContentRefused, "the content under " +
                                                        (options_.contentDir / "resources").string() +
                                                        " can't be played: " + checked.Reason());
    return false;
  }
  // A language the configuration does not have would show English without a word: the names are
  // the localization service's, so the check waits for it.
  if (!options_.language.empty()) {
    const auto* localization =
        framework::core::Core::GetService<framework::localization::ILocalizationService>();
    const auto names = localization ? localization->GetAllLanguageNames() : std::vector<std::string>();
    const auto same = [this](const std::string& name) {
      return std::equal(
          name.begin(), name.end(), options_.language.begin(), options_.language.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          });
    };
    if (!names.empty() && std::none_of(names.begin(), names.end(), same)) {
      std::string list;
      for (const auto& name : names)
        list += (list.empty() ? "" : ", ") + name;
      refused_ = Failed(exit_status::kUsage, "--language '" + options_.language +
                                                 "' is not a language of the configuration; it has " + list);
      return false;
    }
  }
  return true;
}

// [SECTION] SDK. Needs the framework services (consent) and the game content: the SDK starts, and
// writes its first-session mark, only for content that will be played.

void Host::StartSdk() {
  context_.sdk.ads.collectorAddress = context_.servicesUrl;
  consentLink_ = std::make_unique<sdk::ConsentLink>();
  sdk::Consents::Set(consentLink_.get());
  // The game's services bridge takes over the videos and opens the rating prompt's store page on
  // the device, as every other address; the SDK starts right behind it.
  using game::services::Services;
  game::ui::Videos::SetService(&Services::VideoDoorway());
  Services::SetUrlOpener(&platform::UrlOpener::Open);
  // Every advert decision from here on reaches the run's inspector.
  Services::Create(context_.ads, context_.inspector);
  sdk::QVSDK::StartQVSDK(context_.sdk);
}

// [SECTION] Scenes. Needs the game content and the SDK.

bool Host::StartScenes() {
  sceneFailure_ = engine::SceneManager::SceneLoadFailed.Add([this](int index) {
    if (failedScene_ < 0) failedScene_ = index;
  });
  sceneLoaded_ = engine::SceneManager::SceneLoaded.Add([this](int) { ++scenesLoaded_; });
  // The start-up scene opens the saved world.
  engine::SceneManager::LoadSceneImmediate(0);
  if (timeline_) {
    lastCoins_ = game::state::Manager::Coins().Value();
    coinsSubscription_ = game::state::Manager::Coins().OnValueChange.Add([this](std::int64_t coins) {
      if (coins > lastCoins_) earned_ += static_cast<double>(coins - lastCoins_);
      if (coins < lastCoins_) {
        ++purchases_;
        lastPurchaseAt_ = simulated_;
      }
      lastCoins_ = coins;
    });
    WriteTimelineRow(0);
  }
  return !Stopped();
}

void Host::StopLevels() {
  game::ui::Videos::SetService(nullptr);
  sdk::Consents::Set(nullptr);
  consentLink_.reset();
  game::state::Manager::UseRun(nullptr);
  game::simulation::Vehicle::UseRun(nullptr);
  game::ui::UseRun(nullptr);
  context_.standIns.reset();
  platform::Device::Uninstall();
  platform::DeviceLog::Close();
}

}  // namespace app
