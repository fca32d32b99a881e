// The SDK's parts one by one: the local configuration, remote configuration answers, attribution's
// conversion data and the advert analytics.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include "engine/Preferences.h"
#include "platform/DeviceLog.h"
#include "sdk/Analytics.h"
#include "sdk/AppsFlyerProvider.h"
#include "sdk/LocalConfiguration.h"
#include "sdk/RemoteConfig.h"
#include "tests/sdk/SdkFixture.h"

namespace {

using sdk::LocalConfiguration;

// Takes four parts of the SDK one at a time: the two parsers get raw text, while the remote
// configuration, attribution and tracker components are created on a running SDK and have their
// callbacks or methods called directly. Effects are read back from event counters, the preferences
// store and the device log. The store and the log outlive a single step, so tests preset, delete
// or clear entries before the step they measure. Fixture tests call Start or StartGranted first,
// and whatever start-up itself must see, such as the setup, has to be filled in before that call.
TEST(LocalConfigurationTest, ReadsEveryValueAsTextAndOnlyExactTRUEIsOn) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>switch</key><string>TRUE</string>
  <key>lower</key><string>true</string>
  <key>boolean</key><true/>
  <key>count</key><integer>-3</integer>
  <key>delay</key><real>2.5</real>
  <key>list</key><array><string>x</string></array>
</dict></plist>)";
  auto values = LocalConfiguration::Parse(xml);
  ASSERT_TRUE(values) << values.Reason();
  EXPECT_EQ(values->at("boolean"), "True");
  EXPECT_EQ(values->at("count"), "-3");
  EXPECT_EQ(values->at("delay"), "2.5");
  // An array has no text form, so its key is left out while the rest of the dictionary is still
  // read.
  EXPECT_FALSE(values->count("list"));
  EXPECT_TRUE(LocalConfiguration::IsTrue(values->at("switch")));
  EXPECT_FALSE(LocalConfiguration::IsTrue(values->at("lower")));
  // A plist boolean is read as "True", which is not the exact "TRUE", so even a real true value
  // leaves a switch off.
  EXPECT_FALSE(LocalConfiguration::IsTrue(values->at("boolean")));
}

TEST(LocalConfigurationTest, ReadsBinaryListsAndRefusesWhatIsNotADictionary) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "appId", plist_new_string("com.example"));
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bin, &length);
  // A binary list may hold zero bytes, so the length is passed along instead of relying on a
  // terminator. The buffer is freed before the values are read, so the result must own its text.
  auto values = LocalConfiguration::Parse(std::string_view(bin, length));
  std::free(bin);
  plist_free(dict);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("appId"), "com.example");
  // The last text is a well-formed list whose root is an array: being readable is not enough, the
  // root must be a dictionary.
  for (const char* bad : {"", "not a plist", "<plist version=\"1.0\"><array/></plist>"})
    EXPECT_FALSE(LocalConfiguration::Parse(bad)) << bad;
}

TEST(RemoteConfigJsonTest, TextFormsDuplicatesAndRefusals) {
  // Receives the repeated keys. "A" is given as 5 and then 7, so the value ends as "7" and this
  // text as "A".
  std::string duplicates;
  auto values =
      sdk::FirebaseRemoteConfig::ParseJson(R"({"A": 5, "B": true, "C": "x", "A": 7, "D": 1.5})", &duplicates);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("A"), "7") << "the last duplicate wins";
  EXPECT_EQ(duplicates, "A");
  EXPECT_EQ(values->at("B"), "True");
  EXPECT_EQ(values->at("C"), "x");
  EXPECT_EQ(values->at("D"), "1.5");
  // The first two are valid JSON but not objects, the third is cut off and the fourth is not JSON.
  // The call also shows that the duplicates argument may be omitted.
  for (const char* bad : {"[1, 2]", "\"text\"", "{\"A\": ", "nonsense"})
    EXPECT_FALSE(sdk::FirebaseRemoteConfig::ParseJson(bad)) << bad;
}

class RemoteConfigTest : public sdk_test::SdkTest {
 protected:
  sdk::FirebaseRemoteConfig* Config() {
    auto* go = engine::GameObject::Create("FirebaseRemoteConfig");
    return go->AddComponent<sdk::FirebaseRemoteConfig>();
  }
};

TEST_F(RemoteConfigTest, ABadAnswerKeepsTheValuesAndCountsAsAFailedFetch) {
  Start();
  auto* config = Config();
  int ok = 0, failed = 0;
  sdk::FirebaseRemoteConfig::FirebaseRemoteConfigFetchedSuccessfulEvent.Add([&] { ++ok; });
  sdk::FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent.Add([&] { ++failed; });
  config->ConfigJsonReceiver(R"({"STORE_VERSION": "1.2", "X": "1"})");
  // One answer is cut off and the next is a valid array instead of an object. Each must raise the
  // fail event and leave the values of the first answer in place.
  config->ConfigJsonReceiver("{\"STORE_VERSION\": ");
  config->ConfigJsonReceiver("[\"STORE_VERSION\"]");
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(sdk::FirebaseRemoteConfig::GetValueForKey("STORE_VERSION"), "1.2");
  // Empty text is not handled as broken JSON: it raises the success event, taking ok from 1 to 2,
  // and X keeps its "1".
  config->ConfigJsonReceiver("");
  EXPECT_EQ(ok, 2) << "an empty answer succeeds with the values unchanged";
  EXPECT_EQ(sdk::FirebaseRemoteConfig::GetValueForKey("X"), "1");
  config->ConfigJsonReceiver(R"({"Y": "2"})");
  EXPECT_EQ(sdk::FirebaseRemoteConfig::GetValueForKey("X"), "") << "a good answer replaces the whole set";
}

TEST_F(RemoteConfigTest, ServerFaultsReachTheAppAsFailedFetches) {
  sdk_test::SdkSetup s;
  s.remoteConfig = "{\"ads_mediation\": \"MP\"";  // truncated on disk: served as it is
  consents.analytics = sdk::ConsentAnswer::Granted;
  int failed = 0;
  // Added before Start, because the fetch belongs to start-up and its failure must not pass
  // unheard.
  sdk::FirebaseRemoteConfig::FirebaseRemoteConfigFetchedFailEvent.Add([&] { ++failed; });
  Start(s);
  ASSERT_TRUE(harness.StepUntil([&] { return failed > 0; }, 60 * 10));
  EXPECT_FALSE(sdk::FirebaseRemoteConfig::FirebaseConfigReady());
  // One request in all: the failure has not led to a second fetch by now. The assertion also
  // guards the index below.
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].path, "/remote-config");
}

// The player has granted analytics, so what these parts send reaches the wrapper at once.
class GrantedTest : public sdk_test::SdkTest {
 protected:
  // Consent is set after Start, straight on the binding, so tests that log events need no consent
  // dialogue.
  void StartGranted(sdk_test::SdkSetup s = {}) {
    Start(s);
    sdk::FirebaseBinding::SetConsent(true);
  }
  // Names of the analytics events logged, oldest first.
  static std::vector<std::string> LoggedEvents() {
    // Collects from everything still in the device log, so a test that compares the whole list
    // clears the log after start-up and before its own calls.
    std::vector<std::string> names;
    for (const auto& e : platform::DeviceLog::Find("call", "logEvent"))
      names.push_back(e["args"][0].get<std::string>());
    return names;
  }
};

// --- attribution

class AttributionTest : public GrantedTest {
 protected:
  // Each call makes a new object with a new provider, so no conversion data carries over from an
  // earlier one.
  sdk::AppsFlyerProvider* Provider() {
    return engine::GameObject::Create("AppsFlyerProvider")->AddComponent<sdk::AppsFlyerProvider>();
  }
  // Later entries overwrite earlier ones, so the last value sent wins; a property that was never
  // set gives an empty string.
  static std::string LastProperty(const std::string& name) {
    std::string value;
    for (const auto& e : platform::DeviceLog::Find("call", "setUserProperty"))
      if (e["args"][0] == name) value = e["args"][1].get<std::string>();
    return value;
  }
};

TEST_F(AttributionTest, ConversionDataDecidesTheAdSource) {
  struct Case {
    std::string data;
    const char* adNetwork;
    const char* storedSource;
  };
  // Nesting the attribution SDK would never send, deep enough to overflow the stack of a walk.
  const std::string deep = R"({"af_status": "Non-organic", "media_source": )" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  // Non-organic data without a media source still counts as organic. The last two texts, one cut
  // off and one nested 100000 deep, cannot be used: the network is reported as "unknown" and
  // nothing is stored.
  const Case cases[] = {
      {R"({"af_status": "Organic"})", "organic", "organic"},
      {R"({"af_status": "Non-organic"})", "organic", "organic"},
      {R"({"af_status": "Non-organic", "media_source": "roadnet", "campaign": "spring"})", "roadnet",
       "roadnet"},
      {R"({"af_status": "Non-organic", "media_source": )", "unknown", ""},
      {deep, "unknown", ""},
  };
  StartGranted();
  for (const Case& c : cases) {
    // Without this the source stored by an earlier case would still be there, and the last two
    // cases could not show that they store nothing.
    engine::PlayerPrefs::DeleteKey(sdk::AppsFlyerProvider::AdSourceKey);
    auto* provider = Provider();
    int received = 0;
    provider->ReceivedConversionData.Add([&] { ++received; });
    provider->onConversionDataSuccess(c.data);
    const std::string shown = c.data.substr(0, 80);
    // The event comes exactly once for unusable data too, so whoever waits for attribution is not
    // left waiting.
    EXPECT_EQ(received, 1) << shown;
    EXPECT_TRUE(provider->HasConversionData());
    EXPECT_EQ(LastProperty("ad_network"), c.adNetwork) << shown;
    EXPECT_EQ(engine::PlayerPrefs::GetString(sdk::AppsFlyerProvider::AdSourceKey), c.storedSource) << shown;
  }
  // Only the third case names a campaign. The two after it must not have replaced it, since the
  // last value sent is the one found.
  EXPECT_EQ(LastProperty("campaign"), "spring");
}

TEST_F(AttributionTest, ALaterFailureDoesNotOverwriteAKnownSource) {
  StartGranted();
  auto* provider = Provider();
  provider->onConversionDataSuccess(R"({"af_status": "Non-organic", "media_source": "roadnet"})");
  provider->onConversionDataFail("late failure");
  // Had the failure sent "unknown", that would be the later entry and would be returned here.
  EXPECT_EQ(LastProperty("ad_network"), "roadnet");
}

TEST_F(AttributionTest, NoAnswerWithinTenSecondsCountsAsAFailure) {
  sdk_test::SdkSetup s;
  // The profile never answers, so only the provider's own time limit can raise the event.
  s.attribution.conversion = platform::outside::AttributionProfile::Conversion::Never;
  StartGranted(s);
  auto* provider = Provider();
  int received = 0;
  provider->ReceivedConversionData.Add([&] { ++received; });
  provider->Initialize("app", "key");
  // The two steps bracket the limit: nothing at 9.9 s, the event by 10.1 s.
  harness.StepSeconds(9.9);
  EXPECT_EQ(received, 0);
  harness.StepSeconds(0.2);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(LastProperty("ad_network"), "unknown");
}

// --- advert analytics

TEST(AnalyticsTrackerTest, TabletMeansASevenInchDiagonalAndAZeroDensityIsAPhone) {
  struct Case {
    double w, h, xdpi, ydpi;
    bool tablet;
  };
  // At 409.4 dots per inch the first screen is about 2.6 by 5.7 inches, a diagonal of 6.3, so a
  // phone. The second is 5 by 8 inches, a diagonal of 9.4, so a tablet. Dividing by a zero density
  // would give an endless diagonal, hence the phone answer even when only one axis is zero.
  for (const Case& c : {Case{1080, 2340, 409.4, 409.4, false}, Case{1600, 2560, 320, 320, true},
                        Case{1600, 2560, 0, 0, false}, Case{1600, 2560, 320, 0, false}})
    EXPECT_EQ(sdk::AnalyticsTracker::IsTabletDiagonal(c.w, c.h, c.xdpi, c.ydpi), c.tablet)
        << c.xdpi << " " << c.ydpi;
}

class TrackerTest : public GrantedTest {};

TEST_F(TrackerTest, TheTwentyFifthDisplayLogsItsMilestoneAndTheTwentySixthNone) {
  StartGranted();
  sdk::AnalyticsTracker tracker;
  // Starting at 23, the three displays below are numbers 24, 25 and 26, so the milestone falls on
  // the middle one.
  engine::PlayerPrefs::SetInt(sdk::AnalyticsTracker::DisplayedAdsKey, 23);
  platform::DeviceLog::ClearEntries();
  for (int i = 0; i < 3; ++i)
    tracker.TrackDisplay(sdk::AdType::rewarded, "DEFAULT");
  // A banner logs nothing and is not counted: the expected events end with the third rewarded
  // display and the count stays at 26.
  tracker.TrackDisplay(sdk::AdType::banner, "DEFAULT");
  EXPECT_EQ(LoggedEvents(),
            (std::vector<std::string>{"ad", "ad_video", "ad", "ad_video", "ads_25", "ad", "ad_video"}));
  EXPECT_EQ(engine::PlayerPrefs::GetInt(sdk::AnalyticsTracker::DisplayedAdsKey), 26);
}

TEST_F(TrackerTest, OnlyTheTrackedDisplayCountsLogAMilestone) {
  struct Case {
    int displayed;          // before this display
    const char* milestone;  // nullptr: none
  };
  // The milestone belongs to the display being made, so 4 stored gives "ads_5". Displays 150 and
  // 300 have none, so the milestones are a fixed set and not every multiple of 25 or 50.
  const Case cases[] = {{0, nullptr},     {3, nullptr},   {4, "ads_5"},   {5, nullptr},    {9, "ads_10"},
                        {24, "ads_25"},   {49, "ads_50"}, {74, "ads_75"}, {99, "ads_100"}, {149, nullptr},
                        {199, "ads_200"}, {200, nullptr}, {299, nullptr}};
  StartGranted();
  sdk::AnalyticsTracker tracker;
  for (const Case& c : cases) {
    // One tracker serves all the cases, which works only because it takes the count from the store
    // at each display and keeps no copy.
    engine::PlayerPrefs::SetInt(sdk::AnalyticsTracker::DisplayedAdsKey, c.displayed);
    platform::DeviceLog::ClearEntries();
    tracker.TrackDisplay(sdk::AdType::interstitial, "Default");
    std::vector<std::string> expected = {"ad"};
    if (c.milestone) expected.push_back(c.milestone);
    EXPECT_EQ(LoggedEvents(), expected) << "display " << c.displayed + 1;
  }
}

// The one-time device event is for phones only, on the screens of the device profiles.
class NoTabletTest : public GrantedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NoTabletTest, OnlyAPhoneLogsTheOneTimeEventAndOnlyOnce) {
  const bool tablet = GetParam();
  sdk_test::SdkSetup s;
  // 1600 and 2560 pixels at 276 per inch are about 5.8 by 9.3 inches, well over the seven-inch
  // limit. The screen must be set before the SDK starts.
  if (tablet) s.display = {1600, 2560, 320, 276.0, 276.0};  // the tablet profile's 10.9 inches
  StartGranted(s);
  platform::DeviceLog::ClearEntries();
  sdk::AnalyticsTracker tracker;
  tracker.TrackNoTablet();
  // The repeated call must add nothing: a phone ends with one event, a tablet with none.
  tracker.TrackNoTablet();
  EXPECT_EQ(LoggedEvents(), tablet ? std::vector<std::string>{} : std::vector<std::string>{"no_tablet"});
}

INSTANTIATE_TEST_SUITE_P(Screens, NoTabletTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace
