// The SDK's start-up behind consent, its parameters and its once-per-run rules, on a simulated
// device with the stand-ins of the outside SDKs.
#include <gtest/gtest.h>

#include "engine/Application.h"
#include "engine/Preferences.h"
#include "framework/core/Core.h"
#include "platform/DeviceLog.h"
#include "sdk/AppsFlyerProvider.h"
#include "sdk/FirebaseServices.h"
#include "sdk/QVSDK.h"
#include "sdk/RemoteConfig.h"
#include "sdk/ads/HuaweiAdsService.h"
#include "sdk/ads/Mechanisms.h"
#include "tests/framework/Capture.h"
#include "tests/sdk/SdkFixture.h"

namespace {

using sdk::ConsentAnswer;
using sdk::QVSDK;
using sdk_test::SdkSetup;

// The cases share one pattern: set the consents, device profile and settings, call Start, step the
// simulated clock, then read the run's record and the device log. What has to be in force during
// start-up is set before Start.
class FacadeTest : public sdk_test::SdkTest {};

TEST_F(FacadeTest, NothingIsMeasuredOrAdvertisedUntilTheAnalyticsConsentIsAnswered) {
  Start();
  // Half a minute with the question open shows that no timeout stands in for an answer.
  harness.StepSeconds(30);
  EXPECT_FALSE(run_.startUp.attribution);
  EXPECT_FALSE(run_.startUp.remoteConfig);
  EXPECT_FALSE(QVSDK::InitializationComplete());
  for (const char* cls :
       {"AttributionSdk", "MediationSdk", "SocialSdk", "com.tarvolo.sdk.firebase.core.Analytics",
        "com.tarvolo.sdk.firebaseremoteconfig.NativeFirebaseRemoteConfig"})
    EXPECT_EQ(Calls(cls), 0u) << cls;

  // The handler can be added after Start because the adverts wait for the answer given on the next
  // line.
  int starts = 0;
  QVSDK::InitializationStartEvent.Add([&] { ++starts; });
  consents.Answer(ConsentAnswer::Granted);
  EXPECT_TRUE(run_.startUp.attribution);
  EXPECT_TRUE(run_.startUp.remoteConfig);
  EXPECT_EQ(CallsOf("com.tarvolo.sdk.firebase.core.Analytics", "setConsent"), 1u);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  EXPECT_EQ(run_.startUp.adapterName, "MoPub");
  // The adapter waited for the conversion data (2 s in the default profile).
  EXPECT_GE(*run_.startUp.adapter - *run_.startUp.attribution, 2.0 - 1e-6);
  // Both the same answer and a bare change notice are repeated after completion; each count below
  // has to stay at one.
  consents.Answer(ConsentAnswer::Granted);
  consents.changed.Invoke();
  harness.StepSeconds(2);
  EXPECT_EQ(starts, 1) << "the ads start once per run";
  EXPECT_EQ(CallsOf("MediationSdk", "initializeSdk"), 1u);
  EXPECT_EQ(CallsOf("AttributionSdk", "initSDK"), 1u);
}

// The start-up moves one way through its states; consent and attribution are passed within the call
// that brings the answer. A run whose facade is gone is not started again; a new run's record is.
TEST_F(FacadeTest, TheStartUpPassesItsStatesInOrderAndALostFacadeStaysLostForTheRun) {
  using sdk::StartUpState;
  EXPECT_EQ(run_.state, StartUpState::NotStarted);
  Start();
  std::vector<StartUpState> seen{run_.state};
  // Appends the state only when it differs from the last one seen, and returns whether the adverts
  // have started, so it also serves as the stop condition of StepUntil. The five idle seconds add
  // nothing, the answer adds AdsStarting, and the stepping adds AdsStarted.
  auto note = [&] {
    if (seen.back() != run_.state) seen.push_back(run_.state);
    return run_.state == StartUpState::AdsStarted;
  };
  harness.StepSeconds(5);
  note();
  consents.Answer(ConsentAnswer::Granted);
  note();
  ASSERT_TRUE(harness.StepUntil(note, 60 * 20));
  EXPECT_EQ(seen, (std::vector<StartUpState>{StartUpState::Started, StartUpState::AdsStarting,
                                             StartUpState::AdsStarted}));
  EXPECT_TRUE(QVSDK::InitializationComplete());

  // The object is given one step to go away before the state and the instance are read.
  engine::Object::Destroy(engine::GameObject::Find("QVSDK"));
  harness.Step();
  EXPECT_EQ(run_.state, StartUpState::Destroyed);
  EXPECT_EQ(QVSDK::Instance(), nullptr);
  EXPECT_FALSE(QVSDK::InitializationComplete());
  // The record still says Destroyed, and that alone blocks this start: after the record is reset
  // below, the same call succeeds.
  QVSDK::StartQVSDK(run_);
  EXPECT_EQ(engine::GameObject::Find("QVSDK"), nullptr) << "not again in the same run";
  run_ = {};
  QVSDK::StartQVSDK(run_);
  EXPECT_NE(engine::GameObject::Find("QVSDK"), nullptr) << "a new run starts";
  EXPECT_EQ(run_.state, StartUpState::AdsStarting) << "the answer is in: on to the adverts at once";
}

TEST_F(FacadeTest, AnEmptyMediationChoiceStartsTheAlternativeNetworkWithItsAppKey) {
  SdkSetup s;
  // Empty is a choice of its own and not a missing value: it selects IronSource, while a start
  // without this line ends with "MoPub".
  s.local["ads_mediation"] = "";
  s.local["IronSource_id"] = "is-app-key";
  consents.privacy = consents.analytics = ConsentAnswer::Granted;
  Start(s);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  harness.Step(2);
  EXPECT_EQ(run_.startUp.adapterName, "IronSource");
  ASSERT_NE(engine::GameObject::Find("IronSourceProvider"), nullptr);
  // Checked before the loop, which would pass without comparing anything if the call were absent.
  ASSERT_EQ(CallsOf("IronSourceSdk", "init"), 1u);
  // The log search goes by method name alone, so calls of other classes named "init" have to be
  // filtered out.
  for (const auto& call : platform::DeviceLog::Find("call", "init"))
    if (call["class"] == "IronSourceSdk") {
      EXPECT_EQ(call["args"].dump(), R"(["is-app-key"])");
    }
  const auto additional = platform::DeviceLog::Find("call", "setAdditionalData");
  ASSERT_EQ(additional.size(), 1u);
  // Attribution is told which mediation runs, so this value has to change together with the
  // adapter.
  EXPECT_EQ(additional[0]["args"][0]["mediation"], "IS");
  EXPECT_EQ(Calls("MediationSdk"), 0u);
}

TEST_F(FacadeTest, DeniedAnalyticsStillStartsAttributionAndRemoteConfigurationWithConsentOff) {
  // The answer comes after Start, so the denial travels the same path as a grant given in the
  // popup.
  Start();
  consents.Answer(ConsentAnswer::Denied);
  auto setConsent = platform::DeviceLog::Find("call", "setConsent");
  // A denial is passed on as an explicit false. Leaving the call out would not satisfy this.
  ASSERT_EQ(setConsent.size(), 1u);
  EXPECT_EQ(setConsent[0]["args"][0], false);
  EXPECT_TRUE(run_.startUp.attribution);
  EXPECT_TRUE(run_.startUp.remoteConfig);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
}

// Crash collection follows the same answer; the whole-program consent test sees it in the device log.
TEST_F(FacadeTest, ALaterChangeOfTheAnalyticsAnswerReachesAnalyticsAndAttributionAsTheFirstDid) {
  Start();
  consents.Answer(ConsentAnswer::Granted);
  // The pointer is kept through the changes below, so they have to reach this same component and
  // not a new one.
  auto* attribution = engine::GameObject::Find("AppsFlyerProvider")->GetComponent<sdk::AppsFlyerProvider>();
  // Collects the consent values in the order they were sent, so that a repeated or missing message
  // shows up in the comparison.
  const auto told = [] {
    std::vector<bool> out;
    for (const auto& call : platform::DeviceLog::Find("call", "setConsent"))
      out.push_back(call["args"][0].get<bool>());
    return out;
  };
  // The field is set apart from the notice, which lets the test also raise a notice with no new
  // answer behind it.
  consents.analytics = ConsentAnswer::Denied;  // withdrawn in the settings screen
  consents.changed.Invoke();
  EXPECT_FALSE(attribution->HasGdprConsent());
  consents.changed.Invoke();  // another type's change: nothing new to tell
  consents.analytics = ConsentAnswer::Granted;
  consents.changed.Invoke();
  EXPECT_TRUE(attribution->HasGdprConsent());
  // Four notices give three messages: the grant, the withdrawal and the second grant. The notice
  // in between finds the answer unchanged and sends nothing.
  EXPECT_EQ(told(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(CallsOf("AttributionSdk", "initSDK"), 1u) << "attribution starts once";
}

TEST_F(FacadeTest, WithoutAConsentServiceTheAdvertsNeverStart) {
  consents.available = false;
  // Analytics is granted, so attribution can start and the missing consent service is the one
  // thing left to hold the adverts back.
  consents.analytics = ConsentAnswer::Granted;
  Start();
  harness.StepSeconds(20);
  EXPECT_TRUE(run_.startUp.attribution);
  EXPECT_FALSE(QVSDK::InitializationComplete());
  EXPECT_EQ(Calls("MediationSdk"), 0u);
}

TEST_F(FacadeTest, ADeviceWithHuaweiServicesOnlyFetchesThroughHuaweisWrapperAndNeverAsksGoogles) {
  SdkSetup s;
  // The device kind picks the wrapper class. The fetch counts below are taken per class, so a
  // fallback to the other wrapper would be noticed.
  s.hmsOnly = true;
  s.remoteConfig = R"({"ZorqRewardedInterval": "3", "BannerRefreshTime": "30"})";
  consents.analytics = ConsentAnswer::Granted;
  Start(s);
  ASSERT_TRUE(harness.StepUntil([] { return sdk::FirebaseRemoteConfig::FirebaseConfigReady(); }, 60 * 20));
  EXPECT_EQ(QVSDK::GetRemoteParameter("ZorqRewardedInterval"), "3");
  EXPECT_EQ(CallsOf(sdk::FirebaseRemoteConfig::HmsWrapperClass, "fetch"), 1u);
  EXPECT_EQ(Calls(sdk::FirebaseRemoteConfig::WrapperClass), 0u) << "Google's service cannot answer there";
}

TEST_F(FacadeTest, WaitingForTheFirstFetchEndsOnADeviceWithoutGoogleServicesOrHuaweisWrapper) {
  // Without the wrapper no fetch could ever end; it counts as a failed fetch so the adverts start.
  SdkSetup s;
  // Makes the adverts wait for the end of the first fetch, which is what could hang here.
  s.local["initialize_after_remote_config"] = "TRUE";
  s.hmsOnly = true;
  s.missingRemoteConfigWrapper = true;
  consents.analytics = ConsentAnswer::Granted;
  Start(s);
  // Fetched means that the first fetch has ended in some way, Ready that values arrived; a failure
  // sets the first and not the second. No step lies between Start and this check, so the failure
  // has to be recorded during Start itself.
  EXPECT_TRUE(sdk::FirebaseRemoteConfig::FirebaseConfigFetched());
  EXPECT_FALSE(sdk::FirebaseRemoteConfig::FirebaseConfigReady());
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
}

TEST_F(FacadeTest, OnTheHuaweiStorefrontTheHuaweiAdapterStartsWithItsOwnIdsAndNoOtherNetwork) {
  SdkSetup s;
  s.local["HUAWEI_ADS_VIDEO_ID"] = "hw-video";
  s.local["HUAWEI_ADS_INTERSTITIAL_ID"] = "hw-interstitial";
  s.local["HUAWEI_ADS_BANNER_ID"] = "hw-banner";
  consents.privacy = consents.analytics = ConsentAnswer::Granted;
  adjustProfile = [](platform::DeviceProfile& profile) {
    // Package name and storefront are changed together, before Start, because the adapter is
    // chosen during the start-up.
    profile.app.packageName = "com.tarvolo.roadside.huawei";
    profile.app.storefront = "HuaweiAppGallery";
  };
  Start(s);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  EXPECT_EQ(run_.startUp.adapterName, "Huawei");
  // The first load may come some steps after the start-up is complete, so it gets a wait of its
  // own.
  ASSERT_TRUE(harness.StepUntil(
      [&] { return CallsOf(sdk::ads::HuaweiAdsService::PluginClass, "loadRewarded") > 0; }, 60 * 20));
  std::vector<nlohmann::json> loads;
  for (const auto& e : platform::DeviceLog::Entries())
    if (e.value("method", "") == "loadRewarded") loads.push_back(e["args"]);
  // Only the first load is compared, since an advert may be loaded again while the test steps.
  EXPECT_EQ(loads.front(), nlohmann::json::array({"hw-video"}));
  EXPECT_EQ(CallsOf(sdk::ads::HuaweiAdsService::PluginClass, "setConsent"), 1u);
  // The counts are unsigned, so a sum of zero means that neither network was called.
  EXPECT_EQ(Calls("MediationSdk") + Calls("IronSourceSdk"), 0u) << "only one network starts";
  ASSERT_NE(engine::GameObject::Find("QVSDK")->FindChild("HuaweiAdsService"), nullptr);
}

TEST_F(FacadeTest, WaitingForTheFirstFetchEndsWhenTheWrapperClassIsMissing) {
  SdkSetup s;
  s.local["initialize_after_remote_config"] = "TRUE";
  // Unlike the Huawei case above, the device kind stays at its default here, so the missing class
  // alone has to end the wait.
  s.missingRemoteConfigWrapper = true;
  consents.analytics = ConsentAnswer::Granted;
  Start(s);
  EXPECT_TRUE(sdk::FirebaseRemoteConfig::FirebaseConfigFetched());
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  // A resume has no wrapper to ask: nothing happens.
  engine::Application::SetPaused(true);
  // The test passes if the resume and the step after it simply return; there is no call to look
  // for in the log.
  engine::Application::SetPaused(false);
  harness.Step();
}

// --- how long the start-up waits

// A case's name (an identifier) names its test, and is how it prints.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}
// The constraint limits this printer to case types whose name converts to a string view. Without
// it the template would also match other types of this namespace and fail to compile on those
// without a name.
template <class Case>
requires requires(const Case& c) {
  std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// One row per form of the setting, with the wait it leads to: a missing or unparsable value gives
// 6 seconds, a number gives itself.
struct DeepLinkCase {
  const char* name;
  const char* waitTime;  // "deepling_wait_time"; nullptr: absent
  double seconds;
};

// Each case covers two runs, because the wait depends on a preference that the first run leaves
// behind.
class DeepLinkWaitTest : public sdk_test::SdkTest, public ::testing::WithParamInterface<DeepLinkCase> {};

TEST_P(DeepLinkWaitTest, FirstRunWaitsForADeepLinkAndLaterRunsDoNot) {
  SdkSetup s;
  s.local["wait_for_deeplink"] = "TRUE";
  // The "Given" row passes only if the SDK reads this exact spelling of the key; with any other it
  // would wait the default 6 seconds.
  if (GetParam().waitTime) s.local["deepling_wait_time"] = GetParam().waitTime;
  // Shorter than the shortest wait in the table, so the conversion data cannot be what delays the
  // adapter.
  s.attribution.latencySeconds = 0.5;
  consents.analytics = ConsentAnswer::Granted;
  Start(s);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  // A frame, then the wait (the conversion data is in by then).
  EXPECT_GT(*run_.startUp.adapter, GetParam().seconds - 0.01);
  EXPECT_LT(*run_.startUp.adapter, GetParam().seconds + 0.1);
  // The fallback passed here is 1, so reading 0 proves that the run stored the value.
  EXPECT_EQ(engine::PlayerPrefs::GetInt("QVSDK_FIRST_SESSION", 1), 0);

  // The engine goes down first, while the outside SDKs it may still call exist.
  engine::Engine::Shutdown();
  // A new run: fresh outside SDKs and a fresh record.
  standIns_.reset();
  // The old set is already destroyed by now. Assignment alone would build the new set while the
  // old one still existed.
  standIns_ = std::make_unique<platform::outside::StandIns>(platform::outside::StandInSettings{});
  run_ = {};
  // The same clock goes on, so times in the second run do not begin at zero.
  engine::Engine::Init({&harness.Clock(), 1});
  QVSDK::StartQVSDK(run_);
  // Serves as the zero point for the second run, whose record holds times on the continuing clock.
  const double started = engine::Time::UnscaledTimeAsDouble();
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  // The limit lies well under 2.5 seconds, the shortest wait in the table, so a repeated wait
  // would fail in every row.
  EXPECT_LT(*run_.startUp.adapter - started, 1.0);
}

INSTANTIATE_TEST_SUITE_P(WaitTimes, DeepLinkWaitTest,
                         ::testing::Values(DeepLinkCase{"Absent", nullptr, 6},
                                           DeepLinkCase{"Unparsable", "soon", 6},
                                           DeepLinkCase{"Given", "2.5", 2.5}),
                         CaseName<DeepLinkCase>);

// The expected delay equals the setting only for a positive number; zero, negative, absent and
// unparsable values all mean no wait.
struct RemoteConfigDelayCase {
  const char* name;
  const char* delay;  // "delay_for_remote_config"; nullptr: absent
  double seconds;
};

class RemoteConfigDelayTest : public sdk_test::SdkTest,
                              public ::testing::WithParamInterface<RemoteConfigDelayCase> {};

TEST_P(RemoteConfigDelayTest, TheRemoteConfigurationWaitsOnlyForAPositiveDelay) {
  SdkSetup s;
  if (GetParam().delay) s.local["delay_for_remote_config"] = GetParam().delay;
  consents.analytics = ConsentAnswer::Granted;
  // Consent is already given, so the delay counts from the start-up, and the time has to be read
  // before Start: without a delay the configuration may begin inside that call.
  const double answered = engine::Time::UnscaledTimeAsDouble();
  Start(s);
  ASSERT_TRUE(harness.StepUntil([this] { return run_.startUp.remoteConfig.has_value(); }, 60 * 10));
  // The tolerance leaves room for a few frames. "-3" has to land at 0 like "later", not at 3.
  EXPECT_NEAR(*run_.startUp.remoteConfig - answered, GetParam().seconds, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Delays, RemoteConfigDelayTest,
                         ::testing::Values(RemoteConfigDelayCase{"Positive", "2.5", 2.5},
                                           RemoteConfigDelayCase{"Absent", nullptr, 0},
                                           RemoteConfigDelayCase{"Zero", "0", 0},
                                           RemoteConfigDelayCase{"Negative", "-3", 0},
                                           RemoteConfigDelayCase{"Unparsable", "later", 0}),
                         CaseName<RemoteConfigDelayCase>);

// The switch works only as the exact text "TRUE": the "true" row expects the same as the row
// without the setting. A failed fetch ends the wait just as a successful one does.
struct FirstFetchCase {
  const char* name;
  const char* waitForFetch;  // "initialize_after_remote_config"; nullptr: absent
  const char* faults;        // how the first fetch ends: 5 s after it was sent, as answered or refused
  bool waits;
};

class FirstFetchWaitTest : public sdk_test::SdkTest, public ::testing::WithParamInterface<FirstFetchCase> {};

TEST_P(FirstFetchWaitTest, TheAdvertsWaitForTheFirstFetchOnlyWhenAskedToExactly) {
  SdkSetup s;
  if (GetParam().waitForFetch) s.local["initialize_after_remote_config"] = GetParam().waitForFetch;
  s.remoteConfig = R"({"ZorqRewardedInterval": "3"})";
  s.faults = GetParam().faults;
  consents.analytics = ConsentAnswer::Granted;
  // Empty means that the start event never came, which the later assertion tells apart from an
  // event that came before the fetch had ended.
  std::optional<bool> fetchedAtStart;
  // Added before Start because consent is already given. The fetch state is noted inside the
  // event, since by the time the test looks again it may have changed.
  QVSDK::InitializationStartEvent.Add(
      [&] { fetchedAtStart = sdk::FirebaseRemoteConfig::FirebaseConfigFetched(); });
  Start(s);
  ASSERT_TRUE(harness.StepUntil([] { return QVSDK::InitializationComplete(); }, 60 * 20));
  ASSERT_TRUE(fetchedAtStart);
  EXPECT_EQ(*fetchedAtStart, GetParam().waits);
  // The conversion data arrives after 2 s, the fetch's end after 5.
  if (GetParam().waits) {
    // The two limits leave a gap between 3 and 5 seconds, so a start held by the conversion data
    // at 2 cannot be taken for one held by the fetch at 5.
    EXPECT_GE(*run_.startUp.adapter, 5.0);
  } else {
    EXPECT_LT(*run_.startUp.adapter, 3.0);
  }
}

// Both fault scripts delay the route by the same 5 seconds, so the success and failure rows differ
// in the outcome and not in the timing.
constexpr const char* kLateFetch = R"({"faults": [{"route": "GET /remote-config", "delaySeconds": 5}]})";
constexpr const char* kLateFailedFetch =
    R"({"faults": [{"route": "GET /remote-config", "status": [500], "delaySeconds": 5}]})";

INSTANTIATE_TEST_SUITE_P(Switches, FirstFetchWaitTest,
                         ::testing::Values(FirstFetchCase{"AfterASuccess", "TRUE", kLateFetch, true},
                                           FirstFetchCase{"AfterAFailure", "TRUE", kLateFailedFetch, true},
                                           FirstFetchCase{"Absent", nullptr, kLateFetch, false},
                                           FirstFetchCase{"LowerCase", "true", kLateFetch, false}),
                         CaseName<FirstFetchCase>);

TEST_F(FacadeTest, ParametersAreRemoteFirstThenLocal) {
  SdkSetup s;
  s.local["ZorqRewardedInterval"] = "4";
  s.local["MP_LOG_LEVEL"] = "Debug";
  // One remote value overrides a local one and the other is empty; MP_LOG_LEVEL is left out so
  // that its local value has to show through.
  s.remoteConfig = R"({"ZorqRewardedInterval": "2", "ads_mediation": ""})";
  consents.analytics = ConsentAnswer::Granted;
  Start(s);
  // The fetch has not been stepped to its end yet, so the local "4" still answers; the same
  // question gives "2" once the values are in.
  EXPECT_EQ(QVSDK::GetParameter("ZorqRewardedInterval"), "4");
  ASSERT_TRUE(harness.StepUntil([] { return sdk::FirebaseRemoteConfig::FirebaseConfigReady(); }, 60 * 10));
  EXPECT_EQ(QVSDK::GetParameter("ZorqRewardedInterval"), "2");
  EXPECT_EQ(QVSDK::GetParameter("MP_LOG_LEVEL"), "Debug");
  EXPECT_EQ(QVSDK::GetParameter("ads_mediation"), "MP") << "an empty remote value falls back";
  EXPECT_EQ(QVSDK::GetAppId(), "com.tarvolo.roadside");
}

TEST_F(FacadeTest, QuestionsBeforeTheStartCreateNothingAndAnswerNo) {
  SdkSetup s;
  Start(s);
  // Start is called first to put the device and the outside SDKs in place; restarting the engine
  // then leaves them without a facade.
  engine::Engine::Shutdown();
  engine::Engine::Init({&harness.Clock(), 1});
  EXPECT_FALSE(QVSDK::IsRewardedReady("DEFAULT"));
  EXPECT_FALSE(QVSDK::IsInterstitialReady("Default"));
  EXPECT_EQ(QVSDK::GetLocalParameter("appId"), "");
  // Checked after the questions above, since a question that created the facade on demand would
  // leave it behind.
  EXPECT_EQ(QVSDK::Instance(), nullptr);
  EXPECT_EQ(engine::GameObject::Find("QVSDK"), nullptr);
  EXPECT_EQ(engine::GameObject::Find("RewardedMechanism"), nullptr);
  // The old record says that this run has already started, so the start below needs a fresh one.
  run_ = {};
  QVSDK::StartQVSDK(run_);
  EXPECT_NE(engine::GameObject::Find("RewardedMechanism"), nullptr);
  EXPECT_EQ(QVSDK::GetLocalParameter("appId"), "com.tarvolo.roadside");
}

TEST_F(FacadeTest, ReviewModeAsksForTheIdentifierOncePerRun) {
  Start();
  QVSDK::SetReviewMode(true);
  QVSDK::SetReviewMode(true);
  // Two switches on and one off add up to a single request: the repeat is ignored and switching
  // off does not ask.
  QVSDK::SetReviewMode(false);
  EXPECT_EQ(consents.identifierAsks, 1);
}

TEST_F(FacadeTest, ReviewModePromptSwitchedOffInAnyLetterCaseNeverAsks) {
  SdkSetup s;
  // Lower case is enough to turn the prompt off, whereas "initialize_after_remote_config" is
  // matched exactly. The case above shows that the same SetReviewMode call asks when this setting
  // is not given.
  s.local["QVSDK_SHOW_IDFA_POPUP"] = "false";
  Start(s);
  QVSDK::SetReviewMode(true);
  EXPECT_EQ(consents.identifierAsks, 0);
}

TEST_F(FacadeTest, AResumeFetchesAgainOnlyOnceRemoteConfigurationStarted) {
  Start();
  int backs = 0;
  QVSDK::BackFromBackgroundEvent.Add([&] { ++backs; });
  // The first pause and resume come before any answer: the game hears of the return, but nothing
  // may be fetched yet.
  engine::Application::SetPaused(true);
  engine::Application::SetPaused(false);
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(CallsOf("com.tarvolo.sdk.firebaseremoteconfig.NativeFirebaseRemoteConfig", "fetch"), 0u);
  consents.Answer(ConsentAnswer::Granted);
  harness.StepSeconds(1);
  std::vector<nlohmann::ordered_json> initialized;
  // Other wrappers may log a method of the same name, so the class is compared before the
  // arguments are kept.
  for (const auto& call : platform::DeviceLog::Find("call", "initialize"))
    if (call["class"] == sdk::FirebaseRemoteConfig::WrapperClass) initialized.push_back(call["args"]);
  EXPECT_EQ(initialized, std::vector<nlohmann::ordered_json>{nlohmann::ordered_json::array({3600})})
      << "the minimum fetch interval, in seconds";
  // The start-up has made its own fetch by now, so the resume is measured as an increase and not
  // as a total.
  const std::size_t fetches = platform::DeviceLog::Find("call", "fetch").size();
  engine::Application::SetPaused(true);
  engine::Application::SetPaused(false);
  EXPECT_EQ(platform::DeviceLog::Find("call", "fetch").size(), fetches + 1);
}

TEST_F(FacadeTest, OutcomesOfAnUnreadyRequestReachTheGameBeforeTheAdvertsStart) {
  Start();
  // Consent is left unanswered, so no network has started and the failure has to come from the
  // facade's own handling of the request.
  int fails = 0;
  QVSDK::VideoFailEvent.Add([&] { ++fails; });
  EXPECT_FALSE(QVSDK::IsRewardedReady("SHOP"));
  QVSDK::ShowRewarded("SHOP");
  // The outcome is looked for one step after the request, so it need not be delivered inside
  // ShowRewarded.
  harness.Step();
  EXPECT_EQ(fails, 1);
}

TEST_F(FacadeTest, EachAdvertOutcomeLogsItsAnalyticsEvent) {
  consents.privacy = consents.analytics = ConsentAnswer::Granted;
  Start();
  // The events are raised by hand on the running components, which tests the facade's listeners
  // without loading or showing an advert.
  auto* rewarded = engine::GameObject::Find("RewardedMechanism")->GetComponent<sdk::ads::RewardedMechanism>();
  auto* interstitial =
      engine::GameObject::Find("InterstitialMechanism")->GetComponent<sdk::ads::InterstitialMechanism>();
  struct Case {
    const char* what;
    std::function<void()> happen;
    // The parameters are compared as JSON text, so their order counts as well as their values. An
    // empty list means that the outcome must log nothing.
    std::vector<std::string> logged;  // "name {parameters}"
  };
  // A shown video logs two events: "ad" with type and location, then "ad_video" with the location
  // alone. A cancelled video logs the same fill event as a loaded one, while the reward and a
  // failed interstitial log none.
  const Case cases[] = {
      {"video loaded",
       [&] { rewarded->VideoCachedSuccessfulEvent.Invoke(); },
       {R"(ad_fill {"ad_type":"rewarded"})"}},
      {"video cancelled",
       [&] { rewarded->VideoCanceledEvent.Invoke(); },
       {R"(ad_fill {"ad_type":"rewarded"})"}},
      {"video failed",
       [&] { rewarded->VideoFailEvent.Invoke("SHOP"); },
       {R"(ad_fail {"ad_type":"rewarded","ad_location":"SHOP"})"}},
      {"no video for the game",
       [] { QVSDK::TrackNoRewardedVideo("TIME_BOOSTER"); },
       {R"(ad_fail {"ad_type":"rewarded","ad_location":"TIME_BOOSTER"})"}},
      {"video shown",
       [&] { rewarded->VideoDisplayEvent.Invoke("SHOP"); },
       {R"(ad {"ad_type":"rewarded","ad_location":"SHOP"})", R"(ad_video {"ad_location":"SHOP"})"}},
      {"video rewarded", [&] { rewarded->VideoSuccessEvent.Invoke(); }, {}},
      {"interstitial shown",
       [&] { interstitial->InterstitialDisplayEvent.Invoke("Default"); },
       {R"(ad {"ad_type":"interstitial","ad_location":"Default"})"}},
      {"interstitial failed", [&] { interstitial->InterstitialFailEvent.Invoke(); }, {}},
  };
  for (const Case& c : cases) {
    // Drops the events of the start-up and of earlier rows, so each row sees only its own.
    platform::DeviceLog::ClearEntries();
    c.happen();
    std::vector<std::string> logged;
    for (const auto& call : platform::DeviceLog::Find("call", "logEvent")) {
      std::string line = call["args"][0].get<std::string>();
      // An event without parameters has a single argument, and its line is then just the name.
      if (call["args"].size() > 1) line.append(" ").append(call["args"][1]["entries"].dump());
      logged.push_back(line);
    }
    EXPECT_EQ(logged, c.logged) << c.what;
  }
}

// --- what leaves for outside parties, and when

constexpr const char* kAnalytics = "com.tarvolo.sdk.firebase.core.Analytics";
constexpr const char* kCrashlytics = "com.tarvolo.sdk.firebase.crashlytics.Crashlytics";

// A messaging service that has no token until the test gives one.
class LateTokenMessaging : public framework::core::CoreService, public sdk::IFirebaseMessagingService {
 public:
  static constexpr std::string_view TypeName = "test.LateTokenMessaging";
  // The empty string stands for "no token yet": the facade must not hand it on, and has to listen
  // for TokenReceived instead.
  std::string PushToken() const override { return ""; }
};

// The facade with the framework's crash-reporting and messaging services running, as in the app.
class FacadeServicesTest : public sdk_test::SdkTest {
 protected:
  // The messaging type is a parameter so that a case can put in a service without a token; crash
  // reporting stays the real service.
  template <class Messaging = sdk::FirebaseMessagingService>
  void StartWithServices(SdkSetup s = {}) {
    auto& types = framework::core::Core::Types();
    types.Register<sdk::FirebaseCrashlyticsService, sdk::IFirebaseCrashlyticsService>();
    types.Register<Messaging, sdk::IFirebaseMessagingService>();
    // The types are registered before the framework is initialized, and the services run before
    // Start, so the facade can find them while it starts.
    framework::core::Core::Initialize();
    Start(s);
  }
  void TearDown() override {
    // The framework's services are shut down before the base fixture takes down what it set up.
    framework::core::Core::ShutDown();
    SdkTest::TearDown();
  }
  // "method first-argument" of every call into the analytics and crash-reporting wrappers.
  static std::vector<std::string> AnalyticsAndCrashCalls() {
    std::vector<std::string> calls;
    for (const auto& e : platform::DeviceLog::Entries()) {
      const std::string cls = e.value("class", "");
      if (cls != kAnalytics && cls != kCrashlytics) continue;
      const auto& args = e["args"];
      // A text argument is added bare and anything else as JSON, so a boolean reads "setConsent
      // true" and a call without arguments is just its method name.
      calls.push_back(
          e["method"].get<std::string>() +
          (args.empty() ? "" : " " + (args[0].is_string() ? args[0].get<std::string>() : args[0].dump())));
    }
    return calls;
  }
  // Reads the first argument as text, so it suits only methods that take a string first; another
  // type would throw.
  static std::vector<std::string> ArgumentsOf(std::string_view cls, std::string_view method) {
    std::vector<std::string> out;
    for (const auto& e : platform::DeviceLog::Entries())
      if (e.value("class", "") == cls && e.value("method", "") == method)
        out.push_back(e["args"][0].get<std::string>());
    return out;
  }
};

class HeldAnalyticsTest : public FacadeServicesTest, public ::testing::WithParamInterface<ConsentAnswer> {};

TEST_P(HeldAnalyticsTest, WhatTheGameReportsWaitsForTheAnswerThenArrivesInOrderOrNever) {
  StartWithServices();
  // Seven calls of different kinds go in, because events, properties and crash reports have to
  // share one order when they are released.
  QVSDK::SendEvent("level_up_02");
  QVSDK::SendEvent("world_opened", {{"world", 2}});
  QVSDK::SetProperty("favourite_pump", "diesel");
  QVSDK::CrashlyticsSetCustomKey("world", 2);
  QVSDK::CrashlyticsLogMessage("opened the shop");
  QVSDK::CrashlyticsLogException(std::runtime_error("no fuel"));
  QVSDK::SetCrashlyticsCollectionEnabled(true);
  harness.StepSeconds(5);
  EXPECT_EQ(AnalyticsAndCrashCalls(), std::vector<std::string>{}) << "nothing while the answer is unknown";

  consents.Answer(GetParam());
  harness.StepSeconds(1);
  // Consent is passed on first, since the held calls may leave only after it. Collection is
  // switched on twice: once by the game's held call and once by the facade itself.
  const std::vector<std::string> granted = {
      "setConsent true",
      // held, in the order the game made them
      "logEvent level_up_02", "logEvent world_opened", "setUserProperty favourite_pump", "setCustomKey world",
      "log opened the shop", "recordException no fuel", "setCrashlyticsCollectionEnabled true",
      // the facade's own, after the answer
      "setCrashlyticsCollectionEnabled true", "getAppInstanceId", "logEvent no_tablet"};
  // The held calls are dropped and not sent late; the denial leaves just the two switches.
  const std::vector<std::string> denied = {"setConsent false", "setCrashlyticsCollectionEnabled false"};
  EXPECT_EQ(AnalyticsAndCrashCalls(), GetParam() == ConsentAnswer::Granted ? granted : denied);

  // After the answer nothing is held any more.
  QVSDK::SendEvent("level_up_03");
  // Four events are the two held ones, the facade's "no_tablet" and this one, which arrives
  // without a further step. After a denial it is discarded at once.
  EXPECT_EQ(CallsOf(kAnalytics, "logEvent"), GetParam() == ConsentAnswer::Granted ? 4u : 0u);
}

// Applies to both parameterized tests of this fixture, including the one defined further down.
INSTANTIATE_TEST_SUITE_P(Answers, HeldAnalyticsTest,
                         ::testing::Values(ConsentAnswer::Granted, ConsentAnswer::Denied),
                         [](const auto& info) {
                           return info.param == ConsentAnswer::Granted ? "Granted" : "Denied";
                         });

TEST_F(FacadeServicesTest, APopupLeftOpenKeepsOnlyTheNewestHeldEventsAndSaysSoOnce) {
  // Set up before the events are sent, because the overflow line may be written while they are
  // being held.
  framework_tests::ConsoleCapture console;
  StartWithServices();
  // With 150 sent and 100 kept, the first 50 are lost: event_50 to event_149 have to arrive,
  // oldest first.
  constexpr std::size_t kHeld = 100, kSent = 150;
  for (std::size_t i = 0; i < kSent; ++i)
    QVSDK::SendEvent("event_" + std::to_string(i));
  EXPECT_EQ(CallsOf(kAnalytics, "logEvent"), 0u);
  consents.Answer(ConsentAnswer::Granted);
  std::vector<std::string> expected;
  for (std::size_t i = kSent - kHeld; i < kSent; ++i)
    expected.push_back("event_" + std::to_string(i));
  std::vector<std::string> names = ArgumentsOf(kAnalytics, "logEvent");
  // The facade logs this event itself after a grant, so it does not belong to the held ones.
  std::erase(names, "no_tablet");
  EXPECT_EQ(names, expected);
  int overflowLines = 0;
  // Fifty events are dropped, but the console may say so only once.
  for (const auto& text : console.Texts())
    overflowLines += text.find("holding only the newest") != std::string::npos;
  EXPECT_EQ(overflowLines, 1);
}

TEST_P(HeldAnalyticsTest, AttributionGetsTheAnalyticsIdWhenItArrivesOnlyWithAnalyticsGranted) {
  // Both answers are in before the start, so the identifier follows from the start-up alone,
  // without a popup.
  consents.privacy = consents.analytics = GetParam();
  StartWithServices();
  harness.StepSeconds(1);
  ASSERT_EQ(CallsOf("AttributionSdk", "initSDK"), 1u) << "attribution starts either way";
  const auto ids = ArgumentsOf("AttributionSdk", "setCustomerUserId");
  if (GetParam() == ConsentAnswer::Granted) {
    EXPECT_EQ(ids, std::vector<std::string>{"stand-in-app-instance-id"});
  } else {
    EXPECT_EQ(ids, std::vector<std::string>{})
        << "without analytics consent there is no analytics id to hand on";
    // The identifier is not even asked for after a denial, which is stricter than asking and not
    // handing it on.
    EXPECT_EQ(CallsOf(kAnalytics, "getAppInstanceId"), 0u);
  }
}

TEST_F(FacadeServicesTest, AttributionGetsThePushTokenForUninstallMeasurement) {
  consents.privacy = consents.analytics = ConsentAnswer::Granted;
  StartWithServices();
  // No step is taken after the start, so a token that already exists has to be handed over within
  // it.
  EXPECT_EQ(ArgumentsOf("AttributionSdk", "updateServerUninstallToken"),
            std::vector<std::string>{"stand-in-push-token"});
}

TEST_F(FacadeServicesTest, APushTokenThatComesLaterIsHandedOverOnce) {
  consents.privacy = consents.analytics = ConsentAnswer::Granted;
  StartWithServices<LateTokenMessaging>();
  // Attribution is already running here with no token, so the handover below has to come from the
  // event.
  EXPECT_EQ(CallsOf("AttributionSdk", "updateServerUninstallToken"), 0u);
  auto* messaging = QVSDK::FirebaseMessaging();
  ASSERT_NE(messaging, nullptr);
  messaging->TokenReceived.Invoke("late-token");
  // The second token is ignored: once one has been handed over, later ones do not replace it.
  messaging->TokenReceived.Invoke("newer-token");
  EXPECT_EQ(ArgumentsOf("AttributionSdk", "updateServerUninstallToken"),
            std::vector<std::string>{"late-token"});
}

}  // namespace
