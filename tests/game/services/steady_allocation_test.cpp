// What a warm game repeats while it plays, a payment and the adverts' turns, must not touch the heap:
// each turn kind runs once to warm up, and its second run is counted. The device log keeps nothing
// (as in a run without --device-log), so calls into the device and the outside SDKs build no entry.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/alloc/AllocationCounter.h"
#include "engine/Preferences.h"
#include "engine/Video.h"
#include "engine/WebRequest.h"
#include "framework/crosspromo/AdQueue.h"
#include "framework/crosspromo/Targets.h"
#include "framework/crosspromo/zorq/ZorqConfig.h"
#include "framework/localization/LocalizationService.h"
#include "framework/logging/Log.h"
#include "framework/logging/LoggerOutput.h"
#include "game/state/Data.h"
#include "game/ui/Looks.h"
#include "game/ui/Boosters.h"
#include "game/ui/Vehicles.h"
#include "game/ui/toolkit/Modals.h"
#include "game/ui/toolkit/Panel.h"
#include "platform/Android.h"
#include "platform/Device.h"
#include "platform/DeviceLog.h"
#include "platform/Java.h"
#include "platform/outside/StandInParts.h"
#include "platform/outside/StandIns.h"
#include "sdk/Analytics.h"
#include "sdk/ads/AdImpressionTracker.h"
#include "sdk/ads/AdsHost.h"
#include "services/Server.h"
#include "tests/support/Harness.h"

namespace {

struct Turn {
  const char* name;
  std::function<void()> run;
  std::function<void()> after = {};  // undoes what the turns set up
  int warmTurns = 1;                 // turns before the counted one
};

class SteadyAllocation : public ::testing::TestWithParam<Turn> {
 protected:
  void SetUp() override {
    if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
    platform::Device::Install(device_);
    platform::DeviceLog::KeepEntries(false);
  }
  void TearDown() override {
    if (IsSkipped()) return;  // SetUp stopped before anything was set up
    if (GetParam().after) GetParam().after();
    platform::DeviceLog::KeepEntries(true);
    if (platform::Device::IsInstalled()) platform::Device::Uninstall();
  }

  platform::DeviceRun device_;
  testing_support::Harness harness_;
};

TEST_P(SteadyAllocation, TheSecondTurnAllocatesNothing) {
  const Turn& turn = GetParam();
  for (int i = 0; i < turn.warmTurns; ++i) {
    turn.run();
    harness_.Step(2);
  }
  const auto before = app::AllocationCount();
  ASSERT_GT(before, 0u) << "the allocation counter is not linked";
  turn.run();
  harness_.Step(2);
  EXPECT_EQ(app::AllocationCount() - before, 0u) << turn.name;
}

// Late-game coins run past fifteen digits, where a number's text no longer fits a string's own
// storage.
void Payment() {
  static game::state::Property<std::int64_t> coins("SteadyCoins", 0);
  static std::int64_t value = 16'607'923'083'072'701;
  coins.SetValue(++value);
}

void WorldFace() {
  static const std::string kIcon = "world_icon_desert_highway";
  static engine::GameObject* object = [] {
    game::ui::UiStyles::AddWorldFace(kIcon, {});
    auto* go = engine::GameObject::Create("SteadyWorldPicture");
    go->AddComponent<engine::Image>();
    return go;
  }();
  game::ui::ObjectContainer picture(object);
  game::ui::ApplyWorldFace(picture, kIcon, "circle");
}

// A vehicle card refreshed as the list opens: its name's key, past a string's own storage, is
// written into the text the card keeps.
void VehicleCard() {
  static game::state::VehicleData data;
  static game::ui::VehicleInfo* card = [] {
    data.name = "articulated_fuel_tanker";
    auto* go = engine::GameObject::Create("SteadyVehicleCard");
    auto* info = go->AddComponent<game::ui::VehicleInfo>();
    auto* name = engine::GameObject::Create("Name", go);
    name->AddComponent<engine::Text>();
    info->nameLabel = name->AddComponent<framework::localization::Label>();
    info->data = &data;
    return info;
  }();
  card->Refresh();
}

// Popups the game opens by itself, with no other popup up: each opening passes through the queue.
void PopupOpenings() {
  static game::ui::Panel* panel = engine::GameObject::Create("SteadyPopup")->AddComponent<game::ui::Panel>();
  static int opened = 0;
  for (int i = 0; i < 24; ++i) game::ui::Modals::Open(*panel, [] { ++opened; });
}

// A booster offer shown and closed: its opening passes through the popup queue.
void BoosterOffer() {
  static game::ui::BoosterPopup* popup =
      engine::GameObject::Create("SteadyBoosterOffer")->AddComponent<game::ui::BoosterPopup>();
  popup->Show(popup->type, {});
  popup->Hide();
}

// A stored queue that empties is deleted, and stored again with the next entry: its key comes back
// in the entry the deletion took out.
void StoredQueue() {
  engine::PlayerPrefs::SetString("steady_queue_of_records", "[{\"network_name\":\"StandInExchange\"}]");
  engine::PlayerPrefs::DeleteKey("steady_queue_of_records");
}

// A logged call with arguments past a string's own storage, as the framework's filters make them.
void DeviceCall() {
  static const bool registered = [] {
    platform::Java::Register(platform::JavaClass("com.example.SteadyFilter")
                                 .Static("canShow", [](platform::JavaArgs) -> platform::JavaValue { return true; }));
    return true;
  }();
  (void)registered;
  static const platform::JavaValue args[] = {std::string("crosspromo-banner-placement-main"), true};
  (void)platform::Java::CallStatic("com.example.SteadyFilter", "canShow", args);
}

// A network's full-screen advert ended and the next one shown: the card is refilled, not made again.
void AdvertCard() {
  namespace parts = platform::outside::parts;
  parts::HideAdvertCard();
  parts::ShowAdvertCard({"Interstitial advert", "A stand-in advert", false, true}, 5, [] {});
}

// A cross-promotion banner's strip along the bottom edge, hidden and shown again.
void BannerStrip() {
  namespace parts = platform::outside::parts;
  parts::HideBannerStrip("SteadyBannerStrip");
  parts::ShowBannerStrip("SteadyBannerStrip", 6.4f);
}

// The networks' banner turning off and on, as it does every half a minute.
void NetworkBanner() {
  namespace parts = platform::outside::parts;
  parts::HideNetworkBanner();
  parts::ShowNetworkBanner();
}

// A banner's picture asked for again: kept, and its file's stamp read without making text.
void BannerPicture() {
  static const std::string banner = std::string(ROADSIDE_CONTENT_DIR) + "/services/creatives/carwash/banner.png";
  ASSERT_TRUE(engine::VideoDecoder::FirstPictureOf(banner));
}

// A log line passed through a configuration with categories: the line's category is worked out once.
class CategoryConfig final : public framework::logging::ILoggerOutputConfig {
 public:
  const std::vector<framework::logging::CategoryConfig>* Categories() const override { return &categories_; }
  framework::logging::Severity TypeFilter() const override { return framework::logging::Severity::All; }
  std::string OutputProviderType() const override {
    return std::string(framework::logging::EngineOutput::TypeName);
  }
  bool DisableBuiltInOutput() const override { return false; }
  std::string_view ConfigTypeName() const override { return "steady.Config"; }

 private:
  std::vector<framework::logging::CategoryConfig> categories_{{"LogLine", framework::logging::Severity::Error}};
};

std::shared_ptr<CategoryConfig> g_logConfig;

void LogLine() {
  if (!g_logConfig) framework::logging::Log::AddConfig(g_logConfig = std::make_shared<CategoryConfig>());
  EXPECT_FALSE(framework::logging::Log::CanDisplayLog(*g_logConfig, framework::logging::Severity::Info));
}

void ForgetLogConfig() {
  framework::logging::Log::RemoveConfig(*g_logConfig);
  g_logConfig.reset();
}

// A label leaving the screen and another taking its place: the service's observer list keeps its room.
void LanguageObserver() {
  struct Observer final : framework::localization::ILanguageChangeObserver {
    void OnLanguageChanged(const framework::localization::ILanguage&) override {}
  };
  static framework::localization::LocalizationService service;
  static Observer kept, passing[3];
  service.RegisterILanguageChangeObserver(&kept);
  for (Observer& observer : passing)
    service.RegisterILanguageChangeObserver(&observer);
  for (Observer& observer : passing)
    service.UnregisterILanguageChangeObserver(&observer);
}

// The collector's usual answer to an uploaded impression.
void CollectorAnswer() {
  static const std::string kOk = R"({"status":"ok"})";
  EXPECT_TRUE(sdk::ads::AdImpressionTracker::TakenByCollector(kOk));
}

// The cross-promotion asks the activity's package manager whether an advertised game is installed.
void PackageManager() {
  const auto activity = platform::Java::GetStatic(platform::kPlayerClass, "currentActivity").AsObject();
  ASSERT_TRUE(activity);
  ASSERT_TRUE(activity->Call("getPackageManager").AsObject());
}

// The stand-in network the advert turns play, started by their first turn with answers that come
// at once (a rewarded advert expiring as soon as it loads with `expires`).
std::unique_ptr<platform::outside::MediationStandIn> g_mediation;
const std::string kUnit = "rewarded-video-unit-of-the-stand-in-exchange";

bool Started(bool expires) {
  if (g_mediation) return true;
  platform::outside::MediationProfile profile;
  profile.initSeconds = 0;
  profile.rewarded.loadSeconds = 0;
  profile.rewarded.expireSeconds = expires ? 1e-6 : 0;
  profile.rewarded.durationSeconds = 0;
  profile.rewarded.rewardDelaySeconds = 0;
  g_mediation = std::make_unique<platform::outside::MediationStandIn>(profile);
  g_mediation->InitializeSdk({});
  return false;
}

// A network's rewarded advert loaded, answered, and expired, so that the next turn loads again.
void AdvertLoad() {
  if (!Started(true)) return;
  ASSERT_FALSE(g_mediation->HasRewardedVideo(kUnit));
  g_mediation->RequestRewardedVideo(kUnit);
}

// A network's rewarded advert shown, ended with its reward and close, and the next one loaded.
void RewardedShow() {
  if (!Started(false)) return;
  if (g_mediation->HasRewardedVideo(kUnit)) g_mediation->ShowRewardedVideo(kUnit);
  g_mediation->RequestRewardedVideo(kUnit);
}

void ForgetMediation() {
  g_mediation.reset();
}

// An advert's analytics events, consent given: their parameters and the bundle they go in are those
// the last events filled.
void AdvertEvents() {
  if (!sdk::FirebaseManager::Instance()) {
    auto nothing = [](platform::JavaArgs) -> platform::JavaValue { return {}; };
    platform::Java::Register(
        platform::JavaClass(sdk::FirebaseBinding::WrapperClass).Static("logEvent", nothing).Static("setConsent", nothing));
    engine::GameObject::Create(sdk::FirebaseManager::ObjectName)->AddComponent<sdk::FirebaseManager>();
    sdk::FirebaseBinding::SetConsent(true);
  }
  sdk::AnalyticsTracker tracker;
  tracker.TrackFill(sdk::AdType::interstitial);
  tracker.TrackAdFail(sdk::AdType::rewarded, "Default");
}

void ForgetAnalytics() {
  platform::Java::Unregister(sdk::FirebaseBinding::WrapperClass);
}

// A network impression's analytics parameters, refilled at their call site with a long network name.
void ImpressionParameters() {
  static sdk::ads::EventParameters parameters{{"ad_source", std::string()}, {"value", 0.0}};
  static const std::string network = "a network name well past a string's own storage";
  const auto& filled = sdk::ads::Refill(parameters, {network, 0.5});
  EXPECT_EQ(std::get<std::string>(filled[0].second), network);
  EXPECT_EQ(std::get<double>(filled[1].second), 0.5);
}

// A promoted app's package asked of the device's package manager, as the cross-promotion's filter
// does for each queued advert on every ask.
void AdvertFilter() {
  framework::crosspromo::LocalAdFilter filter;
  EXPECT_TRUE(filter.CanShowAd({"com.tarvolo.promoted.game.not.installed", {}, {}, {}, {}}));
}

// A cross-promotion queue asked for its next ready advert: its filter sees the advert's own texts.
void AdvertQueue() {
  static const auto queue = [] {
    auto q = std::make_unique<framework::crosspromo::AdQueue>(
        "default", nullptr, [](const auto& args) { return !args.bundleId.empty(); });
    auto ad = std::make_shared<framework::crosspromo::AdData>();
    ad->internalIdentifier = "com.tarvolo.promoted.game.with.a.long.name";
    ad->name = "A promoted game with a long name";
    q->Add(ad);
    return q;
  }();
  EXPECT_TRUE(queue->GetNextReadyQueueElement(false, false));
}

INSTANTIATE_TEST_SUITE_P(Turns, SteadyAllocation,
                         ::testing::Values(Turn{"payment", Payment}, Turn{"world face", WorldFace},
                                           Turn{"device call", DeviceCall}, Turn{"advert card", AdvertCard},
                                           Turn{"banner strip", BannerStrip},
                                           Turn{"network banner", NetworkBanner},
                                           Turn{"banner picture", BannerPicture},
                                           Turn{"vehicle card", VehicleCard}, Turn{"stored queue", StoredQueue},
                                           Turn{"popup openings", PopupOpenings},
                                           Turn{"booster offer", BoosterOffer}, Turn{"log line", LogLine, ForgetLogConfig},
                                           Turn{"language observer", LanguageObserver},
                                           Turn{"collector answer", CollectorAnswer},
                                           Turn{"package manager", PackageManager},
                                           Turn{"advert load", AdvertLoad, ForgetMediation, 2},
                                           Turn{"rewarded show", RewardedShow, ForgetMediation, 3},
                                           Turn{"advert events", AdvertEvents, ForgetAnalytics},
                                           Turn{"advert filter", AdvertFilter}, Turn{"advert queue", AdvertQueue},
                                           Turn{"impression parameters", ImpressionParameters}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace

namespace {

class QuietHost final : public sdk::ads::IAdsHost {
 public:
  std::string GetParameter(std::string_view) const override { return {}; }
  engine::Event<>& RemoteConfigFetchedSuccessfully() override { return fetched_; }
  void LogEvent(std::string_view, const sdk::ads::EventParameters&) override {}
  std::shared_ptr<sdk::ads::ICrossPromoAd> GetCrossPromoAd(sdk::ads::CrossPromoUnit) override { return nullptr; }

 private:
  engine::Event<> fetched_;
};

// Every impression stores the whole waiting queue; writing it must not copy the records it holds,
// so an impression costs the same with one record waiting as with twenty (the collector is away).
TEST(ImpressionQueue, StoringItCostsTheSameHoweverLongItIs) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  testing_support::Harness harness;
  QuietHost host;
  sdk::ads::AdsHost::Set(&host);
  sdk::ads::AdsRun run;
  auto* tracker = engine::GameObject::Create("Tracker")->AddComponent<sdk::ads::AdImpressionTracker>();
  tracker->Initialize(run);
  const nlohmann::json record{{"network_name", "StandInExchange"}, {"ad_unit_name", "Rewarded Video"},
                              {"placement", "DEFAULT"},           {"currency", "USD"}};
  const auto track = [&] {
    const auto before = app::AllocationCount();
    tracker->TrackImpression(record, "MoPub", 0.0);
    return app::AllocationCount() - before;
  };
  track();
  const auto withOneWaiting = track();
  for (int i = 0; i < 18; ++i)
    track();
  EXPECT_LE(track(), withOneWaiting + 2) << "the stored text may grow, no record is copied";
  sdk::ads::AdsHost::Set(nullptr);
}

// The cross-promotion's impression event: its text is written at once into one string, and reads as
// the document it used to be built from, whatever its values hold.
TEST(ImpressionEvent, ItsTextIsOneAllocationAndTheDocumentsText) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  const std::string values[] = {"3f9a0c1e-77b2-4c1d-9e0a-5b8f2d6c4a10",
                                "say \"hi\" \\ then\ttab\nline\x01",
                                "caf\xC3\xA9 \xE2\x9C\x93",
                                "broken \xC3 text \xFF"};
  for (const std::string& value : values) {
    framework::crosspromo::zorq::EventPayload payload;
    payload.trackingIdfa = value;
    payload.trackingIdfv = "00000000-0000-0000-0000-000000000000";
    payload.appId = "com.example.roadside.filling.station";
    payload.placementName = "interstitial";
    payload.promotedAppName = value;
    payload.promotedAppId = "com.example.promoted.carwash.deluxe";
    payload.promotedAppType = "html";
    payload.url = "http://127.0.0.1:8080/click/" + value;
    payload.asset = "creative-" + value;
    const std::string expected = nlohmann::json{{"tracking_idfa", payload.trackingIdfa},
                                                {"tracking_idfv", payload.trackingIdfv},
                                                {"app_id", payload.appId},
                                                {"event_type", payload.eventType},
                                                {"placement_name", payload.placementName},
                                                {"promoted_app_name", payload.promotedAppName},
                                                {"promoted_app_id", payload.promotedAppId},
                                                {"promoted_app_type", payload.promotedAppType},
                                                {"url", payload.url},
                                                {"asset", payload.asset}}
                                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto before = app::AllocationCount();
    const std::string text = payload.ToJson();
    const auto allocations = app::AllocationCount() - before;
    EXPECT_EQ(text, expected);
    if (&value == &values[0]) {
      EXPECT_EQ(allocations, 1u);
    }
  }
}

// A target reads the impression the service's dispatch keeps: however long its texts, the target
// copies none of them.
TEST(ImpressionEvent, ATargetCostsTheSameHoweverLongTheAdvertsTexts) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  framework::crosspromo::CrossPromoStats stats;
  framework::crosspromo::DefaultImpressionTarget target(stats);
  const auto cost = [&](const std::string& text) {
    const framework::crosspromo::DisplayedAdInfo info{text, text, text, text, text, "", text};
    const auto before = app::AllocationCount();
    auto handled = target.ExecuteImpression(framework::crosspromo::AdUnit::Banner, info);
    EXPECT_TRUE(handled.IsDone());
    EXPECT_FALSE(handled.Result()) << "no tracking address: the next target's";
    return app::AllocationCount() - before;
  };
  EXPECT_EQ(cost(std::string(200, 'x')), cost("x"));
}

// A warm game's impression record is made of the storage of the one the collector settled, and
// carries its own fields only: none of the settled record's stays behind.
TEST(ImpressionRecord, TheSettledRecordsStorageMakesTheNextWithoutTheHeap) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  testing_support::Harness harness;
  engine::WebRequests::SetSimulatedTime(true);
  QuietHost host;
  sdk::ads::AdsHost::Set(&host);
  services::ServerOptions options;
  options.contentDir = std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services";
  std::string error;
  const auto server = services::Server::Start(options, error);
  ASSERT_TRUE(server) << error;
  sdk::ads::AdsRun run;
  run.collectorAddress = server->Url();
  auto* tracker = engine::GameObject::Create("Tracker")->AddComponent<sdk::ads::AdImpressionTracker>();
  tracker->Initialize(run);
  const auto fill = [&](double n, bool revenue) {
    nlohmann::json record = tracker->NewRecord();
    tracker->SetField(record, "n", n);
    tracker->SetField(record, "network_name", "StandInExchangeNetwork");
    tracker->SetField(record, "adunit_name", "Rewarded Video Main Placement");
    if (revenue) tracker->SetField(record, "publisher_revenue", 0.5);
    return record;
  };
  tracker->TrackImpression(fill(1, true), "MoPub", 0.01);
  harness.StepSeconds(2);
  ASSERT_EQ(run.revenue.uploaded, 1);

  const auto before = app::AllocationCount();
  nlohmann::json record = fill(2, false);
  EXPECT_EQ(app::AllocationCount() - before, 0u);
  tracker->TrackImpression(std::move(record), "MoPub", 0.01);
  harness.StepSeconds(2);
  ASSERT_EQ(run.revenue.uploaded, 2);
  const auto sent = nlohmann::json::parse(server->Requests().back().body);
  EXPECT_EQ(sent["n"], 2);
  EXPECT_EQ(sent["adunit_name"], "Rewarded Video Main Placement");
  EXPECT_FALSE(sent.contains("publisher_revenue"));
  EXPECT_TRUE(sent["request_timestamp"].is_string());
  sdk::ads::AdsHost::Set(nullptr);
  engine::WebRequests::SetSimulatedTime(false);
}

// A request the services in this process answer, sent again once warm: its stamped copy and its
// place among the requests in flight are those the last one left.
TEST(InProcessRequest, TheSecondRequestAllocatesNothing) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  struct Quiet final : engine::InProcessServer {
    Answer Serve(std::string_view, std::string_view, const engine::WebHeaders&, const std::string&) override {
      return {200, {}, {}, 0, false};
    }
  } server;
  testing_support::Harness harness;
  engine::WebRequests::SetSimulatedTime(true);
  engine::WebRequests::ServeInProcess("http://127.0.0.1:40123", &server);
  const auto request = engine::WebRequest::Post("http://127.0.0.1:40123/send-data/v1",
                                                std::string(200, 'x'), "application/json")
                           .SetTimeoutSeconds(30);
  static int answered = 0;
  const auto send = [&] {
    request.Send([](const engine::WebResponse&) { ++answered; });
    harness.StepSeconds(0.2);
  };
  send();
  const auto before = app::AllocationCount();
  send();
  EXPECT_EQ(app::AllocationCount() - before, 0u);
  EXPECT_EQ(answered, 2);
  engine::WebRequests::ServeInProcess("", nullptr);
  engine::WebRequests::SetSimulatedTime(false);
}

// An analytics event's text goes to the wrapper as the call's argument and the bundle's own copy,
// and is not copied again on the way: a long text costs those two allocations over a short one.
TEST(AnalyticsEvent, ALongTextIsCopiedOnlyForTheBundle) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  testing_support::Harness harness;
  platform::DeviceRun device;
  platform::Device::Install(device);
  platform::DeviceLog::KeepEntries(false);
  int logged = 0;
  platform::Java::Register(platform::JavaClass(sdk::FirebaseBinding::WrapperClass)
                               .Static("logEvent", [&logged](platform::JavaArgs) -> platform::JavaValue {
                                 ++logged;
                                 return {};
                               })
                               .Static("setConsent", [](platform::JavaArgs) -> platform::JavaValue { return {}; }));
  engine::GameObject::Create(sdk::FirebaseManager::ObjectName)->AddComponent<sdk::FirebaseManager>();
  sdk::FirebaseBinding::SetConsent(true);
  const std::string name = "ad_impression";
  const auto cost = [&](const std::string& text) {
    const sdk::ads::EventParameters parameters{{"ad_source", text}, {"value", 0.5}};
    const auto before = app::AllocationCount();
    sdk::FirebaseBinding::LogEvent(name, parameters);
    return app::AllocationCount() - before;
  };
  cost("warm");
  const auto shortText = cost("short");
  const auto longText = cost("a network name well past a string's own storage");
  EXPECT_EQ(logged, 3);
  EXPECT_LE(longText, shortText + 2);
  platform::Java::Unregister(sdk::FirebaseBinding::WrapperClass);
  platform::DeviceLog::KeepEntries(true);
  platform::Device::Uninstall();
}

engine::Task<> AwaitAnswer(const engine::WebRequest& request, int& answered) {
  const engine::WebResponse response = co_await request.Send();
  answered += response.IsSuccess();
}

// An awaited answer reaches its awaiter itself: however many texts it brings, none is copied on the
// way.
TEST(InProcessRequest, AnAwaitedAnswersTextsAreNotCopied) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  struct Headed final : engine::InProcessServer {
    Answer Serve(std::string_view, std::string_view, const engine::WebHeaders&, const std::string&) override {
      return {200, std::move(next), {}, 0, false};
    }
    engine::WebHeaders next;
  } server;
  testing_support::Harness harness;
  engine::WebRequests::SetSimulatedTime(true);
  engine::WebRequests::ServeInProcess("http://127.0.0.1:40123", &server);
  const auto request = engine::WebRequest::Get("http://127.0.0.1:40123/assets/banner.png").SetTimeoutSeconds(30);
  int answered = 0;
  const auto cost = [&](int headers) {
    server.next.clear();
    server.next.reserve(headers);
    for (int i = 0; i < headers; ++i)
      server.next.emplace_back("X-Header-Long-Enough-" + std::to_string(i), std::string(40, 'v'));
    const auto before = app::AllocationCount();
    AwaitAnswer(request, answered);
    harness.StepSeconds(0.2);
    return app::AllocationCount() - before;
  };
  cost(0);
  const auto bare = cost(0);
  const auto headed = cost(6);
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(headed, bare);
  engine::WebRequests::ServeInProcess("", nullptr);
  engine::WebRequests::SetSimulatedTime(false);
}

// A warm impression's whole round, tracked, stored, uploaded to the collector in this process and
// answered: the record, the request and its answer are made of what the last round left, and what
// is left is the preferences' own keeping of the stored queue.
TEST(ImpressionRecord, AWarmRoundAllocatesOnlyThePreferencesCopies) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  struct Collector final : engine::InProcessServer {
    Answer Serve(std::string_view, std::string_view, const engine::WebHeaders&, const std::string&) override {
      return {200, {}, R"({"status":"ok"})", 15, false};
    }
  } collector;
  testing_support::Harness harness;
  engine::WebRequests::SetSimulatedTime(true);
  engine::WebRequests::ServeInProcess("http://127.0.0.1:40123", &collector);
  QuietHost host;
  sdk::ads::AdsHost::Set(&host);
  sdk::ads::AdsRun run;
  run.collectorAddress = "http://127.0.0.1:40123";
  auto* tracker = engine::GameObject::Create("Tracker")->AddComponent<sdk::ads::AdImpressionTracker>();
  tracker->Initialize(run);
  const auto round = [&] {
    const auto before = app::AllocationCount();
    nlohmann::json record = tracker->NewRecord();
    tracker->SetField(record, "network_name", "StandInExchangeNetwork");
    tracker->SetField(record, "adunit_name", "Rewarded Video Main Placement");
    tracker->TrackImpression(std::move(record), "MoPub", 0.0);
    harness.StepSeconds(0.2);
    return app::AllocationCount() - before;
  };
  round();
  round();
  EXPECT_LE(round(), 2u);
  EXPECT_EQ(run.revenue.uploaded, 3);
  sdk::ads::AdsHost::Set(nullptr);
  engine::WebRequests::ServeInProcess("", nullptr);
  engine::WebRequests::SetSimulatedTime(false);
}

}  // namespace
