#pragma once
// Cross-promotion over the real local services on 127.0.0.1: a simulated device, the framework with
// the assets and cross-promotion services, and a consent service the test answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/WebRequest.h"
#include "framework/assets/AssetsService.h"
#include "framework/core/Core.h"
#include "framework/core/FrameHost.h"
#include "framework/crosspromo/CrossPromoService.h"
#include "framework/privacy/IConsentService.h"
#include "platform/Device.h"
#include "platform/UrlOpener.h"
#include "services/Server.h"
#include "tests/framework/Capture.h"
#include "tests/support/Harness.h"

namespace crosspromo_tests {

namespace fs = std::filesystem;
using framework::crosspromo::AdUnit;
using framework::crosspromo::CrossPromoService;
using framework::privacy::ConsentStatus;
using framework::privacy::ConsentType;

// The player's answers, set by the test; a change raises the event as the real service does.
class TestConsentService final : public framework::core::CoreService,
                                 public framework::privacy::IConsentService {
 public:
  static constexpr std::string_view TypeName = "tests.TestConsentService";
  // Static, so a test can choose the answers before Core has created the service. They last for
  // the whole process, and assigning them directly changes the answer without raising the event.
  static inline ConsentStatus identifier = ConsentStatus::Granted;
  static inline ConsentStatus analytics = ConsentStatus::Granted;

  ConsentStatus GetConsentStatus(ConsentType type) override {
    if (type == ConsentType::AdvertisingIdentifier) return identifier;
    if (type == ConsentType::Analytics) return analytics;
    return ConsentStatus::Granted;
  }
  void SetConsentStatus(ConsentType type, ConsentStatus status) override {
    if (type == ConsentType::AdvertisingIdentifier) identifier = status;
    if (type == ConsentType::Analytics) analytics = status;
    // Raised after the answer is stored, so a handler that calls GetConsentStatus for one of the
    // two stored types already sees the new value.
    ConsentStatusChanged.Invoke(type, status);
  }
  engine::Task<framework::privacy::ConsentViewResult> AskForConsentAsync(ConsentType) override {
    // Finishes at once with an empty result and leaves the stored answers as they are.
    co_return framework::privacy::ConsentViewResult::FromStates({});
  }
  engine::Task<framework::privacy::ConsentViewResult> OpenConsentManagementAsync() override {
    co_return framework::privacy::ConsentViewResult::FromStates({});
  }
};

// Answers the local services never give (a hand-made waterfall, a redirect to another scheme), from
// a server of its own on 127.0.0.1. Routes are added before Start; each answers what its function
// gives at the time of the request.
class FixedAnswers {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
  };
  using Route = std::function<Answer()>;

  ~FixedAnswers() {
    http_.stop();
    if (thread_.joinable()) thread_.join();
  }
  void Get(const std::string& path, Route route) { Add(path, std::move(route), false); }
  void Post(const std::string& path, Route route) { Add(path, std::move(route), true); }
  bool Start() {
    port_ = http_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    // Bound already: requests made before the loop runs wait in the socket's backlog.
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    return true;
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Add(const std::string& path, Route route, bool post) {
    auto handler = [route = std::move(route)](const httplib::Request&, httplib::Response& res) {
      const Answer a = route();
      res.status = a.status;
      for (const auto& [name, value] : a.headers)
        res.set_header(name, value);
      res.set_header("X-Simulated-Latency", "0.05");
      res.set_content(a.body, a.contentType);
    };
    if (post)
      http_.Post(path, handler);
    else
      http_.Get(path, handler);
  }

  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
};

class CrossPromoFixture : public testing::Test {
 protected:
  static constexpr const char* kAppId = "com.tarvolo.roadside";

  // The player's answers start granted in every test, whatever an earlier one left.
  CrossPromoFixture() {
    TestConsentService::identifier = ConsentStatus::Granted;
    TestConsentService::analytics = ConsentStatus::Granted;
  }

  // `faults`: the services' fault plan; `installed`: promoted apps on the device.
  void Start(const std::string& faults = "", std::vector<std::string> installed = {},
             bool trackingEnabled = true, bool withConsent = true) {
    engine::WebRequests::SetSimulatedTime(true);
    services::ServerOptions options;
    options.contentDir = servicesDir_;
    if (!faults.empty()) {
      options.faultsPath = harness_.DataDir() / "faults.json";
      std::ofstream(options.faultsPath) << faults;
    }
    std::string error;
    server_ = services::Server::Start(options, error);
    ASSERT_TRUE(server_) << error;

    device_.profile = profile_;
    device_.profile.installedPackages = std::move(installed);
    device_.profile.advertisingId.trackingEnabled = trackingEnabled;
    platform::Device::Install(device_);

    const std::string url = server_->Url();
    const nlohmann::json config = {
        {"CoreAssets", {{"timeout", 5000}, {"serverConfig", {{"url", url + "/assets"}}}}},
        {"CrossPromo",
         {{"waterfallsSource", "framework.crosspromo.zorq.ZorqWaterfallSource"},
          {"maximumConcurrentDownloads", 3}}},
        {"CrossPromo.Zorq",
         {{"serviceUrl", (zorqServiceUrl_.empty() ? url : zorqServiceUrl_) + "/"},
          {"bannerHtmlContainer", url + "/pages/banner.html"}}},
    };
    ASSERT_TRUE(framework::core::Core::Config().LoadFromText(config.dump()));
    auto& types = framework::core::Core::Types();
    types.Register<framework::core::FrameHostService, framework::core::IFrameHostService>();
    types.Register<framework::assets::AssetsService, framework::assets::IAssetsService>();
    if (withConsent) types.Register<TestConsentService, framework::privacy::IConsentService>();
    types.RegisterWith<CrossPromoService>(std::string(CrossPromoService::TypeName),
                                          [this] { return std::make_shared<CrossPromoService>(run_); });
    framework::core::Core::Initialize();
    service_ = framework::core::Core::GetService<CrossPromoService>();
    ASSERT_TRUE(service_);
  }

  void TearDown() override {
    // The framework goes down while the device and the server still exist, so nothing it does on
    // shutdown meets a missing one.
    framework::core::Core::ShutDown();
    platform::Device::Uninstall();
  }

  std::vector<services::RecordedRequest> RequestsTo(const std::string& prefix) const {
    std::vector<services::RecordedRequest> out;
    for (auto& r : server_->Requests())
      if (r.path.starts_with(prefix)) out.push_back(r);
    return out;
  }
  int ConsoleCount(const std::string& prefix) const {
    int n = 0;
    for (const auto& t : console_.Texts())
      n += t.starts_with(prefix);
    return n;
  }
  bool AllUnitsAvailable() {
    for (AdUnit unit : framework::crosspromo::kAllAdUnits)
      if (!service_->IsAdAvailable(unit)) return false;
    return true;
  }

  // What a run owns (the program's run context holds them), first so they outlive the rest.
  framework::crosspromo::CrossPromoRun run_;
  platform::DeviceRun device_;
  testing_support::Harness harness_;
  framework_tests::ConsoleCapture console_;
  platform::DeviceProfile profile_;  // the device Start installs
  std::string zorqServiceUrl_;       // the waterfall server; empty: the local services
  fs::path servicesDir_ = fs::path(ROADSIDE_CONTENT_DIR) / "services";  // what the local services serve
  std::unique_ptr<services::Server> server_;
  CrossPromoService* service_ = nullptr;
};

}  // namespace crosspromo_tests
