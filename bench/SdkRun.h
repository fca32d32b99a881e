#pragma once
// The SDK on a simulated device with the stand-ins, as the program's run context owns it, for the
// benchmarks that play adverts: every consent granted, the console quiet, a data folder of its own
// removed at the end. Construct, create the services bridge and start the SDK, then step frames.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Runtime.h"
#include "engine/Time.h"
#include "game/services/Services.h"
#include "game/state/Manager.h"
#include "platform/Device.h"
#include "platform/outside/StandIns.h"
#include "sdk/Consent.h"
#include "sdk/QVSDK.h"

namespace bench {

class GrantedConsents final : public sdk::IConsents {
 public:
  bool ServiceAvailable() const override { return true; }
  sdk::ConsentAnswer PrivacyPolicy() const override { return sdk::ConsentAnswer::Granted; }
  sdk::ConsentAnswer Analytics() const override { return sdk::ConsentAnswer::Granted; }
  sdk::ConsentAnswer AdvertisingIdentifier() const override { return sdk::ConsentAnswer::Granted; }
  engine::Event<>& Changed() override { return changed_; }
  engine::Task<> AskPrivacyPolicyAndAnalytics() override { co_return; }
  engine::Task<> AskAdvertisingIdentifier() override { co_return; }

 private:
  engine::Event<> changed_;
};

struct SdkRun {
  explicit SdkRun(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / name) {
    std::filesystem::create_directories(dir);
    engine::Application::SetPersistentDataPath(dir);
    engine::Application::SetResourcesPath(std::filesystem::path(ROADSIDE_CONTENT_DIR) / "resources");
    engine::Engine::Init({&clock, 1});
    platform::outside::RegisterProfileSections();
    game::state::Manager::UseRun(&game);
    platform::Device::Install(device);
    standIns = std::make_unique<platform::outside::StandIns>(platform::outside::StandInSettings{});
    sdk::Consents::Set(&consents);
    // The start-up's log lines are not what is measured.
    console = engine::Debug::SetSink([](engine::LogType, std::string_view) {});
  }
  ~SdkRun() {
    engine::Engine::Shutdown();
    game::state::Manager::UseRun(nullptr);
    sdk::Consents::Set(nullptr);
    engine::Debug::SetSink(console);
    standIns.reset();
    platform::Device::Uninstall();
    std::filesystem::remove_all(dir);
  }
  SdkRun(const SdkRun&) = delete;
  SdkRun& operator=(const SdkRun&) = delete;

  void Frame() {
    clock.Advance(1.0 / 60.0);
    engine::Engine::Frame();
  }

  std::filesystem::path dir;
  engine::ManualClock clock;
  platform::DeviceRun device;
  game::state::ManagerRun game;
  game::services::AdStats ads;
  sdk::SdkRun sdk;
  std::unique_ptr<platform::outside::StandIns> standIns;
  GrantedConsents consents;
  engine::Debug::Sink console;
};

}  // namespace bench
