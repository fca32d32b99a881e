/*
 * Drives the privacy policy view directly, without the service in between, and checks what it
 * hands to the Android popup and how it ends. Show starts a view's task, the device log gives the
 * arguments of the popup call, and stepping the harness lets the dialog's close come back through
 * a proxy object. The last tests cover the locale provider alone, which reads culture and region
 * from the device and needs no started framework.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/Runtime.h"
#include "framework/privacy/PrivacyPolicyView.h"
#include "platform/DeviceLog.h"
#include "platform/Java.h"
#include "tests/framework/privacy/ConsentFixture.h"

namespace privacy_tests {
namespace {

using framework::privacy::PrivacyPolicyView;
using framework::privacy::SystemLocaleProvider;
using platform::PrivacyDialog;

class PrivacyPolicyViewTest : public ConsentTest {
 protected:
  // Shows a fresh view with these states and keeps its outcome.
  std::shared_ptr<std::optional<ConsentViewResult>> Show(PrivacyPolicyView& view,
                                                         std::vector<ConsentState> states) {
    auto out = std::make_shared<std::optional<ConsentViewResult>>();
    // The view is held by reference and has to live until its task is done, while the states and
    // the outcome are kept by the coroutine itself.
    [](PrivacyPolicyView& v, std::vector<ConsentState> s, std::shared_ptr<std::optional<ConsentViewResult>> o)
        -> engine::Task<> { *o = co_await v.Show(std::move(s)); }(view, std::move(states), out).Forget();
    return out;
  }
  // The arguments of the last ShowTosAndPrivacyPolicyPopup call in the device log.
  nlohmann::ordered_json ShownArgs() {
    auto calls = platform::DeviceLog::Find("call", "ShowTosAndPrivacyPolicyPopup");
    // Without a logged call the result is null JSON, whose size is 0, so a size check catches it
    // before an argument is read.
    return calls.empty() ? nlohmann::ordered_json() : calls.back()["args"];
  }
  void StartOn(const std::string& device, const std::string& popupNode = kPopupNode) {
    // The empty view list keeps the service from opening a popup of its own, which would add to
    // the log and the shown count.
    Start(device, Config({ConsentNode("[]"), popupNode}));
  }
};

TEST_F(PrivacyPolicyViewTest, ClosingTheDialogGrantsEveryTypeAsked) {
  StartOn(R"({"privacyDialog": {"answer": "accept", "afterSeconds": 1}})");
  PrivacyPolicyView view;
  // Analytics comes in as Denied and still ends as Granted: accepting covers each type passed in,
  // whatever its status was.
  auto result = Show(view, {{PP, ConsentStatus::Unknown}, {AN, ConsentStatus::Denied}});
  harness.StepSeconds(0.5);
  EXPECT_FALSE(*result);
  harness.StepSeconds(1);
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->ConsentsStates(),
            (std::vector<ConsentState>{{PP, ConsentStatus::Granted}, {AN, ConsentStatus::Granted}}));
  harness.Step();
  EXPECT_EQ(engine::GameObject::FindIncludingInactive(PrivacyPolicyView::ProxyObjectName), nullptr)
      << "the proxy goes with the dialog";
}

TEST_F(PrivacyPolicyViewTest, AddressesFollowTheDeviceLanguage) {
  struct Case {
    const char* device;
    const char* pp;
    const char* tos;
  };
  // Austria shows that the language decides, not the country. Japanese has no entry, so it gets
  // the node's top-level addresses.
  const Case cases[] = {
      {R"({"locale": {"language": "fr", "country": "FR"}})", "https://pp.test/fr", "https://tos.test/fr"},
      {R"({"locale": {"language": "de", "country": "AT"}})", "https://pp.test/de", "https://tos.test/de"},
      {R"({"locale": {"language": "ja", "country": "JP"}})", "https://pp.test/en", "https://tos.test/en"},
  };
  platform::DeviceRun device;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    device = {platform_tests::ProfileFrom(c.device)};
    platform::Device::Install(device);
    SystemLocaleProvider::Initialize();
    // Only the first round starts the framework. Later rounds swap the device and read the locale
    // again, so the addresses have to be chosen at Show, not once at start-up.
    if (!service) StartOn(c.device);
    PrivacyPolicyView view;
    Show(view, {{PP, ConsentStatus::Unknown}});
    const auto args = ShownArgs();
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[5], c.tos);
    EXPECT_EQ(args[6], c.pp);
    // Closes the dialog and lets the task end before the view, a local of this round, is
    // destroyed.
    PrivacyDialog::Accept();
    harness.Step(3);
  }
}

TEST_F(PrivacyPolicyViewTest, WithoutLocalizationTheNodeTextsAreShown) {
  StartOn("{}");
  PrivacyPolicyView view;
  Show(view, {{PP, ConsentStatus::Unknown}});
  // No step is needed, because the popup call is made before Show first waits.
  const auto args = ShownArgs();
  EXPECT_EQ(args[0], "Important Notice");
  EXPECT_EQ(args[4], "Accept & Continue");
}

TEST_F(PrivacyPolicyViewTest, TextsAreTranslatedWhereTheLocalizationServiceKnowsThem) {
  // Path and language are set before Start so that they hold when the localization service comes
  // up. The table has one German entry, so one popup shows both a translated text and an
  // untranslated one.
  engine::Application::SetResourcesPath(harness.DataDir() / "resources");
  engine::Application::SetSystemLanguage("German");
  const std::string localization = R"("localization": {
      "languages": [{"name": "German", "translatedName": "Deutsch"}],
      "languageTranslationsCollection": {"german": {"Important Notice": "Wichtiger Hinweis"}}})";
  Start("{}", Config({ConsentNode("[]"), kPopupNode, localization}), true);
  PrivacyPolicyView view;
  Show(view, {{PP, ConsentStatus::Unknown}});
  const auto args = ShownArgs();
  EXPECT_EQ(args[0], "Wichtiger Hinweis");
  EXPECT_EQ(args[1], "I confirm I have read and accept the Privacy Policy and Terms of Service.")
      << "no translation: the node's text";
}

TEST_F(PrivacyPolicyViewTest, OneDialogPerView) {
  StartOn(R"({"privacyDialog": {"answer": "never"}})");
  PrivacyPolicyView view;
  auto first = Show(view, {{PP, ConsentStatus::Unknown}});
  // Unlike asks through the service, a second Show on the same view does not queue but fails at
  // once, and the first stays open.
  auto second = Show(view, {{PP, ConsentStatus::Unknown}});
  ASSERT_TRUE(*second);
  EXPECT_EQ((*second)->Error(), "Can't show multiple consent screens at once");
  EXPECT_FALSE(*first);
  EXPECT_EQ(PrivacyDialog::ShownCount(), 1);
}

TEST_F(PrivacyPolicyViewTest, WithoutTheAndroidPopupNothingIsGranted) {
  StartOn("{}");
  // Removed after the start, so the view meets the missing class when it makes its call. It has to
  // end with an error, since ending like a closed dialog would grant consents nobody was asked
  // for.
  platform::Java::Unregister(PrivacyPolicyView::JavaClassName);
  PrivacyPolicyView view;
  auto result = Show(view, {{PP, ConsentStatus::Unknown}});
  ASSERT_TRUE(*result);
  EXPECT_THAT((*result)->Error(), testing::HasSubstr("java.lang.ClassNotFoundException"));
  harness.Step();
  EXPECT_EQ(engine::GameObject::FindIncludingInactive(PrivacyPolicyView::ProxyObjectName), nullptr);
}

// A scene load while the dialog is up used to take the proxy with it, so the close never arrived.
TEST_F(PrivacyPolicyViewTest, TheProxySurvivesASceneChange) {
  StartOn(R"({"privacyDialog": {"answer": "accept", "afterSeconds": 1}})");
  PrivacyPolicyView view;
  auto result = Show(view, {{PP, ConsentStatus::Unknown}});
  // Unloaded while the dialog is up and before its answer at 1 s. If the proxy went too, the
  // result below would stay empty.
  engine::Runtime::Get().UnloadSceneObjects();
  harness.StepSeconds(1.5);
  ASSERT_TRUE(*result);
  EXPECT_FALSE((*result)->HasError());
}

TEST(SystemLocaleProviderTest, CultureAndRegionFromTheDevice) {
  testing_support::Harness harness;
  struct Case {
    const char* device;
    const char* culture;
    const char* language;
    const char* region;
  };
  // In the last case only the culture falls back to plain "de"; the region is still the device's
  // JP, so one does not depend on the other.
  const Case cases[] = {
      {R"({"locale": {"language": "en", "country": "US"}})", "en-US", "en", "US"},
      {R"({"locale": {"language": "fr", "country": "CA"}})", "fr-CA", "fr", "CA"},
      // A combination ICU does not know keeps the language.
      {R"({"locale": {"language": "de", "country": "JP"}})", "de", "de", "JP"},
  };
  platform::DeviceRun device;
  for (const auto& c : cases) {
    device = {platform_tests::ProfileFrom(c.device)};
    platform::Device::Install(device);
    SystemLocaleProvider::Initialize();
    EXPECT_EQ(SystemLocaleProvider::Culture().Name, c.culture);
    EXPECT_EQ(SystemLocaleProvider::Culture().TwoLetterISOLanguageName, c.language);
    EXPECT_EQ(SystemLocaleProvider::Region().TwoLetterISORegionName, c.region);
    SystemLocaleProvider::Reset();
  }
}

// An error of the Android call used to escape from application load.
TEST(SystemLocaleProviderTest, AFailingDeviceCallFallsBackToTheCurrentCultureAndLogs) {
  testing_support::Harness harness;
  framework_tests::ConsoleCapture console;
  platform::DeviceRun device{
      platform_tests::ProfileFrom(R"({"locale": {"language": "fr", "country": "FR"}})")};
  platform::Device::Install(device);
  EXPECT_EQ(SystemLocaleProvider::Culture().Name, "") << "invariant before it is read";
  platform::Java::Unregister("java.util.Locale");
  SystemLocaleProvider::Initialize();
  // The profile says French, so another language here shows that the value did not come from the
  // device.
  EXPECT_NE(SystemLocaleProvider::Culture().TwoLetterISOLanguageName, "fr");
  EXPECT_FALSE(SystemLocaleProvider::Region().TwoLetterISORegionName.empty());
  EXPECT_THAT(console.Texts(),
              testing::Contains(testing::HasSubstr(
                  "SystemLocaleProvider could not read the device locale "
                  "(java.lang.ClassNotFoundException: java.util.Locale); using the current culture.")));
}

}  // namespace
}  // namespace privacy_tests
