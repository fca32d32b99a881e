#pragma once
// The SDK on a simulated device: the scene harness, a device with the stand-ins of the outside SDKs
// and the publisher's wrappers, the SDK's local configuration written as a property list, a
// scriptable consent and, when a case asks for it, the local services serving remote configuration
// on 127.0.0.1 (with a fault plan when given).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/Application.h"
#include "engine/WebRequest.h"
#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "platform/Java.h"
#include "platform/outside/OutsideSdks.h"
#include "platform/outside/StandIns.h"
#include "sdk/Consent.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "services/Server.h"
#include "tests/support/Harness.h"

namespace sdk_test {

class FakeConsents : public sdk::IConsents {
 public:
  bool ServiceAvailable() const override { return available; }
  sdk::ConsentAnswer PrivacyPolicy() const override { return privacy; }
  sdk::ConsentAnswer Analytics() const override { return analytics; }
  sdk::ConsentAnswer AdvertisingIdentifier() const override { return identifier; }
  engine::Event<>& Changed() override { return changed; }
  // Counts the question and finishes at once without an answer; the consents stay as they were
  // until the test calls Answer.
  engine::Task<> AskPrivacyPolicyAndAnalytics() override {
    ++asks;
    co_return;
  }
  engine::Task<> AskAdvertisingIdentifier() override {
    ++identifierAsks;
    co_return;
  }
  // Both values are stored before the event is raised, so listeners read the new answer. The
  // advertising identifier keeps its own value.
  void Answer(sdk::ConsentAnswer answer) {
    privacy = analytics = answer;
    changed.Invoke();
  }
  bool available = true;
  sdk::ConsentAnswer privacy = sdk::ConsentAnswer::Unknown, analytics = sdk::ConsentAnswer::Unknown,
                     identifier = sdk::ConsentAnswer::Unknown;
  engine::Event<> changed;
  int asks = 0, identifierAsks = 0;
};

struct SdkSetup {
  std::map<std::string, std::string> local = {
      {"appId", "com.tarvolo.roadside"},   {"ads_mediation", "MP"},
      {"MoPub_rewarded", "rewarded-unit"}, {"MoPub_interstitial", "interstitial-unit"},
      {"MoPub_banner", "banner-unit"},     {"AppsFlyer_appId", "com.tarvolo.roadside"},
      {"AppsFlyer_devKey", "dev-key"},     {"Facebook_appId", "123"},
  };
  platform::outside::MediationProfile mediation;
  platform::outside::AttributionProfile attribution;
  bool hmsOnly = false;
  // The remote-configuration wrapper classes (Google's and Huawei's) are left out of the device.
  bool missingRemoteConfigWrapper = false;
  // Served at /remote-config by a local server when set.
  std::optional<std::string> remoteConfig;
  // That server's fault plan (JSON, services/Faults.h); none when empty.
  std::string faults;
  platform::DisplayProfile display;
  // --videos for the advert networks (the profile's answer when unset).
  std::optional<platform::VideoAnswer> videos;
};

inline std::string Plist(const std::map<std::string, std::string>& values) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [k, v] : values)
    text += "  <key>" + k + "</key><string>" + v + "</string>\n";
  return text + "</dict>\n</plist>\n";
}

class SdkTest : public ::testing::Test {
 protected:
  void Start(SdkSetup setup = {}) {
    const auto resources = harness.DataDir() / "resources";
    std::filesystem::create_directories(resources / "Android");
    std::ofstream(resources / "Android" / "AndroidConfiguration.plist") << Plist(setup.local);
    engine::Application::SetResourcesPath(resources);
    device_.profile.hmsOnly = setup.hmsOnly;
    device_.profile.display = setup.display;
    if (adjustProfile) adjustProfile(device_.profile);
    device_.profile.sections["mediation"] = setup.mediation;
    device_.profile.sections["attribution"] = setup.attribution;
    device_.profile.sections["social"] = platform::outside::SocialProfile{};
    platform::Device::Install(device_);
    std::string remoteConfigAddress;
    if (setup.remoteConfig) {
      const auto content = harness.DataDir() / "services";
      std::filesystem::create_directories(content);
      std::ofstream(content / "remote-config.json") << *setup.remoteConfig;
      std::string error;
      services::ServerOptions options;
      options.contentDir = content;
      if (!setup.faults.empty()) {
        options.faultsPath = content / "faults.json";
        std::ofstream(options.faultsPath) << setup.faults;
      }
      server_ = services::Server::Start(options, error);
      ASSERT_TRUE(server_) << error;
      remoteConfigAddress = server_->Url() + "/remote-config";
      // Answers land on the frame their simulated latency says, the frame waiting for them.
      engine::WebRequests::SetSimulatedTime(true);
    }
    standIns_ = std::make_unique<platform::outside::StandIns>(
        platform::outside::StandInSettings{remoteConfigAddress, setup.videos});
    if (setup.missingRemoteConfigWrapper) {
      platform::Java::Unregister(sdk::FirebaseRemoteConfig::WrapperClass);
      platform::Java::Unregister(sdk::FirebaseRemoteConfig::HmsWrapperClass);
    }
    sdk::Consents::Set(&consents);
    sdk::QVSDK::StartQVSDK(run_);
  }

  void TearDown() override {
    engine::Engine::Shutdown();
    sdk::Consents::Set(nullptr);
    standIns_.reset();
    platform::Device::Uninstall();
    platform::DeviceLog::ClearEntries();
    engine::WebRequests::SetSimulatedTime(false);
    if (server_) server_->Stop();
  }

  // Entries of the device log for this class (or outside SDK).
  static std::size_t Calls(std::string_view cls) {
    std::size_t n = 0;
    // An entry without a class field reads as an empty string and so matches no named class.
    for (const auto& e : platform::DeviceLog::Entries())
      if (e.value("class", "") == cls) ++n;
    return n;
  }
  static std::size_t CallsOf(std::string_view cls, std::string_view method) {
    std::size_t n = 0;
    for (const auto& e : platform::DeviceLog::Entries())
      if (e.value("class", "") == cls && e.value("method", "") == method) ++n;
    return n;
  }

  // Changes the device's profile before it is installed.
  std::function<void(platform::DeviceProfile&)> adjustProfile;
  FakeConsents consents;
  // What the program's run context owns, before the harness so they outlive the scene.
  sdk::SdkRun run_;
  platform::DeviceRun device_;
  std::unique_ptr<platform::outside::StandIns> standIns_;
  testing_support::Harness harness;
  std::unique_ptr<services::Server> server_;
};

}  // namespace sdk_test
