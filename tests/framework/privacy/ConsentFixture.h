/*
 * Lets a test run the consent service against a scripted device and compare three things: the
 * service's answers, the events it raised and what reached the preferences. The JSON helpers build
 * members that Config wraps into one object; Start loads that text, registers the scripted views
 * and the counting store, and starts the framework. Scripts and the save count are static because
 * Start registers types, not instances, so a test has no handle on the objects. Script a view
 * before the ask that shows it, and step the harness to let waiting tasks go on.
 */
#pragma once
// The consent subsystem on a simulated device: the scene harness, a device profile, the framework
// configured from a JSON text and started, and a record of every status change and store save.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Preferences.h"
#include "framework/core/Core.h"
#include "framework/localization/LocalizationService.h"
#include "framework/privacy/ConsentService.h"
#include "framework/privacy/ConsentStatusData.h"
#include "framework/privacy/PrivacyTypes.h"
#include "framework/privacy/SystemLocaleProvider.h"
#include "platform/Device.h"
#include "platform/PrivacyDialog.h"
#include "tests/framework/Capture.h"
#include "tests/platform/DeviceFixture.h"

namespace privacy_tests {

using framework::core::Core;
using framework::privacy::ConsentService;
using framework::privacy::ConsentState;
using framework::privacy::ConsentStatus;
using framework::privacy::ConsentType;
using framework::privacy::ConsentViewResult;
using framework::privacy::IConsentService;
using framework::privacy::IConsentView;

constexpr ConsentType PP = ConsentType::PrivacyPolicy;
constexpr ConsentType AN = ConsentType::Analytics;
constexpr ConsentType PR = ConsentType::Profiling;
constexpr ConsentType AD = ConsentType::AdvertisingIdentifier;
constexpr ConsentType O16 = ConsentType::Over16YearsOld;

// The preferences store, counting its saves.
class CountingStore final : public framework::privacy::IConsentStatusData {
 public:
  static constexpr std::string_view TypeName = "test.CountingStore";
  static inline int saves = 0;
  engine::Task<> WaitForInitialization() override { return inner_.WaitForInitialization(); }
  ConsentStatus GetConsentStatus(ConsentType type) override { return inner_.GetConsentStatus(type); }
  void SetConsentStatus(ConsentType type, ConsentStatus status) override {
    inner_.SetConsentStatus(type, status);
  }
  engine::Task<bool> SaveConsentStatuses() override {
    // Counted before the inner save runs, so a save that fails counts as well.
    ++saves;
    return inner_.SaveConsentStatuses();
  }

 private:
  framework::privacy::PreferencesConsentStatusData inner_;
};

// A consent view whose supported types and answers a test scripts. Each instance records the
// states it was shown; by default it answers Denied for each and completes at once.
struct ViewScript {
  ConsentType supported = ConsentType::All;
  std::function<ConsentViewResult(const std::vector<ConsentState>&)> answer;
  std::vector<std::vector<ConsentState>> shown;
};
template <int N>
class ScriptedView final : public IConsentView {
 public:
  static constexpr std::string_view TypeName = N == 1   ? "test.ViewOne"
                                               : N == 2 ? "test.ViewTwo"
                                                        : "test.ViewThree";
  // Each N is a class of its own and so has its own script, which lets one test steer three views
  // apart.
  static inline ViewScript script;
  ConsentType SupportedConsentTypes() const override { return script.supported; }
  engine::Task<ConsentViewResult> Show(std::vector<ConsentState> states) override {
    // The copy is taken before the loop below overwrites the statuses, so the record holds what
    // the view was given, not what it answered.
    script.shown.push_back(states);
    if (script.answer) co_return script.answer(states);
    for (auto& s : states)
      s.ConsentStatus = ConsentStatus::Denied;
    co_return ConsentViewResult::FromStates(std::move(states));
  }
};

// JSON texts built by appending (gcc 12 warns falsely about "literal" + std::string temporaries).
inline std::string Joined(std::string_view open, std::initializer_list<std::string> parts,
                          std::string_view close) {
  std::string out(open);
  for (const auto& p : parts) {
    // The text is longer than the opening only once a part is in, so commas fall between parts:
    // "[" with a and b gives [a, b], and an empty list gives [].
    if (out.size() > open.size()) out.append(", ");
    out.append(p);
  }
  return out.append(close);
}
inline std::string Views(std::initializer_list<std::string> entries) {
  return Joined("[", entries, "]");
}
inline std::string Config(std::initializer_list<std::string> nodes) {
  return Joined("{", nodes, "}");
}

inline std::string ViewEntry(ConsentType types, std::string_view view, bool automatic) {
  std::string out("{\"consentType\": ");
  // The types go in as the number of their combined bits, so one entry can cover several types.
  // The view name is copied without escaping.
  out.append(std::to_string(static_cast<int>(types)))
      .append(", \"consentViewTypeName\": \"")
      .append(view)
      .append("\", \"askForConsentAutomatically\": ")
      .append(automatic ? "true" : "false")
      .append("}");
  return out;
}

// The program's own arrangement: the popup asks for the policy and analytics at start-up, the
// advertising identifier follows the device.
inline std::string DefaultViews() {
  return Views({ViewEntry(PP | AN, "framework.privacy.PrivacyPolicyView", true),
                ViewEntry(AD, "framework.privacy.AdvertisingIdentifierConsentView", false)});
}

// Gives one member, not a whole JSON text, so it has to pass through Config. By default no
// management view is named.
inline std::string ConsentNode(const std::string& views = DefaultViews(), std::string_view management = "",
                               std::string_view store = "test.CountingStore") {
  std::string out("\"consent\": {\"consentTypeViewConfigurations\": ");
  out.append(views)
      .append(", \"consentManagementViewTypeName\": \"")
      .append(management)
      .append("\", \"consentStatusDataTypeName\": \"")
      .append(store)
      .append("\"}");
  return out;
}

inline const std::string kPopupNode = R"("core.default_pp_screen": {
    "privacyPolicyUrl": "https://pp.test/en", "termsOfServiceUrl": "https://tos.test/en",
    "localizedUrls": [{"isoLanguageCode": "de", "privacyPolicyUrl": "https://pp.test/de", "termsOfServiceUrl": "https://tos.test/de"},
                      {"isoLanguageCode": "fr", "privacyPolicyUrl": "https://pp.test/fr", "termsOfServiceUrl": "https://tos.test/fr"}]})";

class ConsentTest : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed, so the framework shuts down while the harness
  // and the device still exist.
  ~ConsentTest() override {
    Core::Deinitialize();
    platform::Device::Uninstall();
    framework::privacy::SystemLocaleProvider::Reset();
  }

  // Installs the device, reads the configuration, registers the privacy types (and the
  // localization service when asked) and starts.
  void Start(const std::string& device, const std::string& config, bool withLocalization = false) {
    // The order matters: the locale is read from the installed device, and the configuration and
    // the type registrations must be in place before Initialize uses them.
    device_ = {platform_tests::ProfileFrom(device)};
    platform::Device::Install(device_);
    framework::privacy::SystemLocaleProvider::Initialize();
    ASSERT_TRUE(Core::Config().LoadFromText(config));
    if (withLocalization)
      Core::Types()
          .Register<framework::localization::LocalizationService,
                    framework::localization::ILocalizationService>();
    framework::privacy::RegisterTypes(Core::Types());
    Core::Types()
        .Register<CountingStore, framework::privacy::IConsentStatusData>()
        .Register<ScriptedView<1>, IConsentView>()
        .Register<ScriptedView<2>, IConsentView>()
        .Register<ScriptedView<3>, IConsentView>();
    Core::Initialize();
    service = Core::GetService<IConsentService>();
    ASSERT_NE(service, nullptr);
    // Subscribed after Initialize, so a change announced inside that call would be missed. The
    // device's identifier answer comes on a later frame and is recorded.
    service->ConsentStatusChanged.Add([this](ConsentType t, ConsentStatus s) { events.push_back({t, s}); });
  }
  void StartDefault(const std::string& device = "{}") { Start(device, Config({ConsentNode(), kPopupNode})); }

  ConsentService& Service() { return *Core::GetService<ConsentService>(); }

  // Runs an ask as a caller would, keeping its outcome.
  struct Ask {
    std::optional<ConsentViewResult> result;
  };
  std::shared_ptr<Ask> Keep(engine::Task<ConsentViewResult> task) {
    auto ask = std::make_shared<Ask>();
    // The task and the pointer are parameters, not captures: the lambda object is gone after this
    // statement, while parameters live on in the coroutine. Sharing the outcome lets the test or
    // the task end first.
    [](engine::Task<ConsentViewResult> t, std::shared_ptr<Ask> a)
        -> engine::Task<> { a->result = co_await std::move(t); }(std::move(task), ask).Forget();
    return ask;
  }
  std::shared_ptr<Ask> StartAsk(ConsentType types) { return Keep(service->AskForConsentAsync(types)); }

  ConsentStatus Stored(ConsentType type) {
    // Reads the preferences past the service. The fallback -1 is no status, so a key that was not
    // written cannot be taken for Unknown.
    return static_cast<ConsentStatus>(engine::PlayerPrefs::GetInt(
        framework::privacy::ConsentStatusDataUtility::GetConsentStatusPrefKey(type), -1));
  }

  platform::DeviceRun device_;  // the installed device, outliving the harness
  testing_support::Harness harness;
  framework_tests::ConsoleCapture console;
  IConsentService* service = nullptr;
  std::vector<ConsentState> events;
};

}  // namespace privacy_tests
