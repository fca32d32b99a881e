// The SDK's start-up behind consent, its parameters and its once-per-run rules, on a simulated
// device with the stand-ins of the outside SDKs.
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/Preferences.h"
#include "platform/DeviceLog.h"
#include "sdk/AppsFlyerProvider.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "tests/sdk/SdkFixture.h"

namespace {

using sdk::ConsentAnswer;
using sdk::QVSDK;
using sdk_test::SdkSetup;

class FacadeTest : public sdk_test::SdkTest {};

TEST_F(FacadeTest, NothingIsMeasuredOrAdvertisedUntilTheAnalyticsConsentIsAnswered) {
  Start();
  harness.StepSeconds(30);
  EXPECT_FALSE(QVSDK::Times().attribution);
  EXPECT_FALSE(QVSDK::Times().remoteConfig);
  EXPECT_FALSE(QVSDK::InitializationComplete());
  for (const char* cls : {"AttributionSdk", "MediationSdk", "SocialSdk", "com.tarvolo.sdk.firebase.core.Analytics",
                          "com.tarvolo.sdk.firebaseremoteconfig.NativeFirebaseRemoteConfig"})
    EXPECT_EQ(Calls(cls), 0u) << cls;

  int starts = 0;
  QVSDK::InitializationStartEvent.Add([&] { ++starts; });
  consents.Answer(ConsentAnswer::Granted);
  EXPECT_TRUE(QVSDK::Times().attribution);
  EXPECT_TRUE(QVSDK::Times().remoteConfig);
  EXPECT_EQ(CallsOf("com.tarvolo.sdk.firebase.core.Analytics", "setConsent"), 1u);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  EXPECT_EQ(QVSDK::Times().adapterName, "MoPub");
  // The adapter waited for the conversion data (2 s in the default profile).
  EXPECT_GE(*QVSDK::Times().adapter - *QVSDK::Times().attribution, 2.0 - 1e-6);
  consents.Answer(ConsentAnswer::Granted);
  consents.changed.Invoke();
  harness.StepSeconds(2);
  EXPECT_EQ(starts, 1) << "the ads start once per run";
  EXPECT_EQ(CallsOf("MediationSdk", "initializeSdk"), 1u);
  EXPECT_EQ(CallsOf("AttributionSdk", "initSDK"), 1u);
}

TEST_F(FacadeTest, AnEmptyMediationChoiceStartsTheAlternativeNetworkWithItsAppKey) {
  SdkSetup s;
  s.local["ads_mediation"] = "";
  s.local["IronSource_id"] = "is-app-key";
  consents.privacy = consents.analytics = ConsentAnswer::Granted;
  Start(s);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  harness.Step(2);
  EXPECT_EQ(QVSDK::Times().adapterName, "IronSource");
  ASSERT_NE(engine::GameObject::Find("IronSourceProvider"), nullptr);
  ASSERT_EQ(CallsOf("IronSourceSdk", "init"), 1u);
  for (const auto& call : platform::DeviceLog::Find("call", "init"))
    if (call["class"] == "IronSourceSdk") {
      EXPECT_EQ(call["args"].dump(), R"(["is-app-key"])");
    }
  const auto additional = platform::DeviceLog::Find("call", "setAdditionalData");
  ASSERT_EQ(additional.size(), 1u);
  EXPECT_EQ(additional[0]["args"][0]["mediation"], "IS");
  EXPECT_EQ(Calls("MediationSdk"), 0u);
}

TEST_F(FacadeTest, DeniedAnalyticsStillStartsAttributionAndRemoteConfigurationWithConsentOff) {
  Start();
  consents.Answer(ConsentAnswer::Denied);
  auto setConsent = platform::DeviceLog::Find("call", "setConsent");
  ASSERT_EQ(setConsent.size(), 1u);
  EXPECT_EQ(setConsent[0]["args"][0], false);
  EXPECT_TRUE(QVSDK::Times().attribution);
  EXPECT_TRUE(QVSDK::Times().remoteConfig);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
}

// Crash collection follows the same answer; the whole-program consent test sees it in the device log.
TEST_F(FacadeTest, ALaterChangeOfTheAnalyticsAnswerReachesAnalyticsAndAttributionAsTheFirstDid) {
  Start();
  consents.Answer(ConsentAnswer::Granted);
  auto* attribution = engine::GameObject::Find("AppsFlyerProvider")->GetComponent<sdk::AppsFlyerProvider>();
  const auto told = [] {
    std::vector<bool> out;
    for (const auto& call : platform::DeviceLog::Find("call", "setConsent")) out.push_back(call["args"][0].get<bool>());
    return out;
  };
  consents.analytics = ConsentAnswer::Denied;  // withdrawn in the settings screen
  consents.changed.Invoke();
  EXPECT_FALSE(attribution->HasGdprConsent());
  consents.changed.Invoke();  // another type's change: nothing new to tell
  consents.analytics = ConsentAnswer::Granted;
  consents.changed.Invoke();
  EXPECT_TRUE(attribution->HasGdprConsent());
  EXPECT_EQ(told(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(CallsOf("AttributionSdk", "initSDK"), 1u) << "attribution starts once";
}

TEST_F(FacadeTest, WithoutAConsentServiceTheAdvertsNeverStart) {
  consents.available = false;
  consents.analytics = ConsentAnswer::Granted;
  Start();
  harness.StepSeconds(20);
  EXPECT_TRUE(QVSDK::Times().attribution);
  EXPECT_FALSE(QVSDK::InitializationComplete());
  EXPECT_EQ(Calls("MediationSdk"), 0u);
}

TEST_F(FacadeTest, WaitingForTheFirstFetchEndsOnADeviceWithoutGoogleServices) {
  // Without the wrapper no fetch could ever end; it counts as a failed fetch so the adverts start.
  SdkSetup s;
  s.local["initialize_after_remote_config"] = "TRUE";
  s.hmsOnly = true;
  consents.analytics = ConsentAnswer::Granted;
  Start(s);
  EXPECT_TRUE(sdk::FirebaseRemoteConfig::FirebaseConfigFetched());
  EXPECT_FALSE(sdk::FirebaseRemoteConfig::FirebaseConfigReady());
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
}

TEST_F(FacadeTest, WaitingForTheFirstFetchEndsWhenTheWrapperClassIsMissing) {
  SdkSetup s;
  s.local["initialize_after_remote_config"] = "TRUE";
  s.missingRemoteConfigWrapper = true;
  consents.analytics = ConsentAnswer::Granted;
  Start(s);
  EXPECT_TRUE(sdk::FirebaseRemoteConfig::FirebaseConfigFetched());
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  // A resume has no wrapper to ask: nothing happens.
  engine::Application::SetPaused(true);
  engine::Application::SetPaused(false);
  harness.Step();
}

TEST_F(FacadeTest, FirstRunWaitsForADeepLinkAndLaterRunsDoNot) {
  SdkSetup s;
  s.local["wait_for_deeplink"] = "TRUE";
  s.attribution.latencySeconds = 0.5;
  consents.analytics = ConsentAnswer::Granted;
  Start(s);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  EXPECT_GE(*QVSDK::Times().adapter, 6.0) << "a frame plus 6 s when deepling_wait_time is absent";
  EXPECT_EQ(engine::PlayerPrefs::GetInt("QVSDK_FIRST_SESSION", 1), 0);

  engine::Engine::Shutdown();
  sdk::QVSDK::ResetForTests();
  platform::outside::InstallOutsideSdks();  // a new process has fresh outside SDKs
  engine::Engine::Init({&harness.Clock(), 1});
  QVSDK::StartQVSDK();
  const double started = engine::Time::UnscaledTimeAsDouble();
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  EXPECT_LT(*QVSDK::Times().adapter - started, 1.0);
}

TEST_F(FacadeTest, ParametersAreRemoteFirstThenLocal) {
  SdkSetup s;
  s.local["ZorqRewardedInterval"] = "4";
  s.local["MP_LOG_LEVEL"] = "Debug";
  s.remoteConfig = R"({"ZorqRewardedInterval": "2", "ads_mediation": ""})";
  consents.analytics = ConsentAnswer::Granted;
  Start(s);
  EXPECT_EQ(QVSDK::GetParameter("ZorqRewardedInterval"), "4");
  ASSERT_TRUE(harness.StepUntil([] { return sdk::FirebaseRemoteConfig::FirebaseConfigReady(); }, 60 * 10));
  EXPECT_EQ(QVSDK::GetParameter("ZorqRewardedInterval"), "2");
  EXPECT_EQ(QVSDK::GetParameter("MP_LOG_LEVEL"), "Debug");
  EXPECT_EQ(QVSDK::GetParameter("ads_mediation"), "MP") << "an empty remote value falls back";
  EXPECT_EQ(QVSDK::GetAppId(), "com.tarvolo.roadside");
}

TEST_F(FacadeTest, AskingForReadinessStartsTheSdk) {
  SdkSetup s;
  Start(s);
  engine::Engine::Shutdown();
  QVSDK::ResetForTests();
  engine::Engine::Init({&harness.Clock(), 1});
  EXPECT_EQ(engine::GameObject::Find("QVSDK"), nullptr);
  EXPECT_FALSE(QVSDK::IsRewardedReady("DEFAULT"));
  EXPECT_NE(engine::GameObject::Find("QVSDK"), nullptr);
  EXPECT_NE(engine::GameObject::Find("RewardedMechanism"), nullptr);
}

TEST_F(FacadeTest, ReviewModeAsksForTheIdentifierOncePerRun) {
  Start();
  QVSDK::SetReviewMode(true);
  QVSDK::SetReviewMode(true);
  QVSDK::SetReviewMode(false);
  EXPECT_EQ(consents.identifierAsks, 1);
}

TEST_F(FacadeTest, ReviewModePromptSwitchedOffInAnyLetterCaseNeverAsks) {
  SdkSetup s;
  s.local["QVSDK_SHOW_IDFA_POPUP"] = "false";
  Start(s);
  QVSDK::SetReviewMode(true);
  EXPECT_EQ(consents.identifierAsks, 0);
}

TEST_F(FacadeTest, AResumeFetchesAgainOnlyOnceRemoteConfigurationStarted) {
  Start();
  int backs = 0;
  QVSDK::BackFromBackgroundEvent.Add([&] { ++backs; });
  engine::Application::SetPaused(true);
  engine::Application::SetPaused(false);
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(CallsOf("com.tarvolo.sdk.firebaseremoteconfig.NativeFirebaseRemoteConfig", "fetch"), 0u);
  consents.Answer(ConsentAnswer::Granted);
  harness.StepSeconds(1);
  const std::size_t fetches = platform::DeviceLog::Find("call", "fetch").size();
  engine::Application::SetPaused(true);
  engine::Application::SetPaused(false);
  EXPECT_EQ(platform::DeviceLog::Find("call", "fetch").size(), fetches + 1);
}

TEST_F(FacadeTest, OutcomesOfAnUnreadyRequestReachTheGameBeforeTheAdvertsStart) {
  Start();
  int fails = 0;
  QVSDK::VideoFailEvent.Add([&] { ++fails; });
  EXPECT_FALSE(QVSDK::IsRewardedReady("SHOP"));
  QVSDK::ShowRewarded("SHOP");
  harness.Step();
  EXPECT_EQ(fails, 1);
}

}  // namespace
