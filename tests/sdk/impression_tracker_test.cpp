// The impression tracker against the real collector routes of the local services on 127.0.0.1:
// which answers are retried and which drop a record, the queue surviving a run whose collector was
// down, stored queues that are damaged, lifetime revenue and its milestones.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Preferences.h"
#include "engine/WebRequest.h"
#include "sdk/ads/AdImpressionTracker.h"
#include "sdk/ads/AdsHost.h"
#include "services/Server.h"
#include "tests/framework/Capture.h"
#include "tests/support/Harness.h"

namespace {

using sdk::ads::AdImpressionTracker;

class RecordingHost final : public sdk::ads::IAdsHost {
 public:
  std::string GetParameter(std::string_view key) const override {
    return key == "appId" ? "com.tarvolo.roadside" : "";
  }
  engine::Event<>& RemoteConfigFetchedSuccessfully() override { return fetched; }
  void LogEvent(std::string_view name, const sdk::ads::EventParameters&) override {
    events.emplace_back(name);
  }
  std::shared_ptr<sdk::ads::ICrossPromoAd> GetCrossPromoAd(sdk::ads::CrossPromoUnit) override {
    return nullptr;
  }
  engine::Event<> fetched;
  std::vector<std::string> events;
};

class ImpressionTrackerTest : public testing::Test {
 protected:
  void SetUp() override {
    engine::WebRequests::SetSimulatedTime(true);
    sdk::ads::AdsHost::Set(&host_);
    run_.revenue = {};
  }
  void TearDown() override {
    sdk::ads::AdsHost::Set(nullptr);
    server_.reset();
  }
  void StartServer(const std::string& faults = "") {
    services::ServerOptions options;
    options.contentDir = std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services";
    if (!faults.empty()) {
      options.faultsPath = harness_.DataDir() / "faults.json";
      std::ofstream(options.faultsPath) << faults;
    }
    std::string error;
    server_ = services::Server::Start(options, error);
    ASSERT_TRUE(server_) << error;
    run_.collectorAddress = server_->Url();
  }
  AdImpressionTracker* MakeTracker() {
    auto* tracker = engine::GameObject::Create("AdImpressionTracker")->AddComponent<AdImpressionTracker>();
    tracker->Initialize(run_);
    return tracker;
  }
  static nlohmann::json Record(int n) { return {{"n", n}, {"network_name", "StandInExchange"}}; }
  // The record numbers the collector answered 200 for with its own answer (late or not), in order.
  std::vector<int> Accepted() const {
    std::vector<int> out;
    for (const auto& r : server_->Requests())
      if (r.path.starts_with("/send-data/") && r.status == 200 &&
          (r.fault.empty() || r.fault.starts_with("delay")))
        out.push_back(nlohmann::json::parse(r.body)["n"]);
    return out;
  }
  int Attempts() const {
    int n = 0;
    for (const auto& r : server_->Requests())
      n += r.path.starts_with("/send-data/");
    return n;
  }

  sdk::ads::AdsRun run_;  // the counts and collector the program's run context would own
  testing_support::Harness harness_;
  RecordingHost host_;
  std::unique_ptr<services::Server> server_;
};

TEST_F(ImpressionTrackerTest, RecordsGoToTheirCollectorWithTheFieldsItNeeds) {
  StartServer();
  auto* tracker = MakeTracker();
  tracker->TrackImpression(Record(1), "MoPub", 0.01);
  tracker->TrackImpression(Record(2), "IronSource", 0.02);
  harness_.StepSeconds(2);
  std::vector<std::string> paths;
  for (const auto& r : server_->Requests()) {
    if (!r.path.starts_with("/send-data/")) continue;
    paths.push_back(r.path);
    const auto body = nlohmann::json::parse(r.body);
    EXPECT_EQ(body["app_id"], "com.tarvolo.roadside");
    EXPECT_EQ(body["server_version"], "v1");
    EXPECT_TRUE(body["event_timestamp"].is_string());
    EXPECT_TRUE(body["request_timestamp"].is_string());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/send-data/v1", "/send-data/ironsource/v1"}));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("MP_IMP_LIST")) << "an empty queue is deleted";
  EXPECT_EQ(run_.revenue.uploaded, 2);
}

// The network's texts need not be UTF-8: such bytes are replaced in the stored and the sent record,
// which a plain JSON dump would refuse by throwing.
TEST_F(ImpressionTrackerTest, AnImpressionWithBytesThatAreNotUtf8GoesUpWithThemReplaced) {
  StartServer();
  auto* tracker = MakeTracker();
  ASSERT_NO_THROW(
      tracker->TrackImpression(nlohmann::json{{"n", 1}, {"network_name", "Ex\xff"}}, "MoPub", 0.01));
  EXPECT_EQ(nlohmann::json::parse(engine::PlayerPrefs::GetString("MP_IMP_LIST"))[0]["network_name"],
            "Ex\uFFFD");
  harness_.StepSeconds(2);
  EXPECT_EQ(Accepted(), (std::vector<int>{1}));
  EXPECT_EQ(nlohmann::json::parse(server_->Requests().back().body)["network_name"], "Ex\uFFFD");
}

// Attempts add up per record. With [500, 503] record 1 takes three sends (500, 503, 200) and
// record 2 one, which makes 4. With one broken connection it is 2 + 1 = 3. With 400 or 404 record
// 1 is dropped after a single send, so 1 + 1 = 2. Two waits of 1 s and 8 s make 9 s, which fits in
// the 12 s stepped.
TEST_F(ImpressionTrackerTest, WhatIsRetriedAndWhatIsDropped) {
  const struct {
    const char* fault;
    std::vector<int> accepted;
    int attempts;
  } cases[] = {
      {R"({"route": "POST /send-data/v1", "status": [500, 503]})", {1, 2}, 4},
      {R"({"route": "POST /send-data/v1", "status": [408, 429]})", {1, 2}, 4},
      // The connection breaks off after the status line: no answer, whatever the status said.
      {R"({"route": "POST /send-data/v1", "refuse": true, "attempts": [1]})", {1, 2}, 3},
      // A record the collector will never take does not hold back the next one.
      {R"({"route": "POST /send-data/v1", "status": [400]})", {2}, 2},
      {R"({"route": "POST /send-data/v1", "status": [404]})", {2}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    StartServer(std::string(R"({"faults": [)") + c.fault + "]}");
    auto* tracker = MakeTracker();
    tracker->TrackImpression(Record(1), "MoPub", std::nullopt);
    tracker->TrackImpression(Record(2), "MoPub", std::nullopt);
    harness_.StepSeconds(12);  // back-off of 1 s then 8 s, on real time
    EXPECT_EQ(Accepted(), c.accepted);
    EXPECT_EQ(Attempts(), c.attempts);
    EXPECT_EQ(tracker->QueuedCount(), 0u);
    // The old tracker goes before the next round replaces the server. The queue was just checked
    // to be empty, so no record of this round can be sent in the next one and spoil its counts.
    engine::Object::Destroy(&tracker->GetGameObject());
    harness_.Step();
  }
}

// A 200 whose answer does not say "ok" (another status, a status that is not text, no JSON) was not
// taken: the record is dropped with an error line, counted, and gone from the store, so the next
// start does not send it again; the record behind it goes up as usual.
TEST_F(ImpressionTrackerTest, A200ThatDoesNotSayOkDropsTheRecordAndNothingThrows) {
  std::vector<std::string> errors;
  const auto previous = engine::Debug::SetSink([&errors](engine::LogType type, std::string_view line) {
    if (type == engine::LogType::Error) errors.emplace_back(line);
  });
  const std::string deep =
      R"({"status": "error", "message": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const struct {
    std::string answer;
    bool uploaded;
    const char* logged;
  } cases[] = {
      {R"({"status": "ok"})", true, "SendingImpressionData :: OK"},
      {R"({"status": 1})", false, R"(Server Error :: {"status":1})"},
      {R"({"status": null})", false, R"(Server Error :: {"status":null})"},
      {R"({"status": true, "message": "m"})", false, "Server Error :: m"},
      {R"({"status": ["ok"]})", false, "Server Error :: "},
      {R"({"status": "error", "message": {"code": 7}})", false, R"(Server Error :: {"message":{"code":7})"},
      {R"({"message": 5})", false, "Server Error :: "},
      {R"("not an object")", false, "Can't Deserialize server response :: not an object"},
      {deep, false, "Can't Deserialize server response :: the JSON nests deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 60));
    errors.clear();
    run_.revenue = {};
    StartServer(std::string(R"({"faults": [{"route": "POST /send-data/v1", "attempts": [1], "answer": )") +
                nlohmann::json(c.answer).dump() + "}]}");
    auto* tracker = MakeTracker();
    tracker->TrackImpression(Record(1), "MoPub", std::nullopt);
    tracker->TrackImpression(Record(2), "MoPub", std::nullopt);
    harness_.StepSeconds(2);
    EXPECT_EQ(Attempts(), 2) << "neither retried nor held back";
    EXPECT_EQ(run_.revenue.uploaded, c.uploaded ? 2 : 1);
    EXPECT_EQ(run_.revenue.dropped, c.uploaded ? 0 : 1);
    if (!c.uploaded) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(c.logged), std::string::npos) << errors[0];
    }
    EXPECT_FALSE(engine::PlayerPrefs::HasKey("MP_IMP_LIST"));
    engine::Object::Destroy(&tracker->GetGameObject());
    harness_.Step();

    // The next start finds nothing to send.
    engine::PlayerPrefs::Close();
    tracker = MakeTracker();
    harness_.StepSeconds(2);
    EXPECT_EQ(tracker->QueuedCount(), 0u);
    EXPECT_EQ(Attempts(), 2);
    engine::Object::Destroy(&tracker->GetGameObject());
    harness_.Step();
  }
  engine::Debug::SetSink(previous);
}

// The usual answer is known by its exact text; one a byte away from it is read in full like any other.
TEST(CollectorAnswer, OnlyTheExactUsualTextSkipsTheFullReading) {
  const struct {
    const char* body;
    bool taken;
  } cases[] = {
      {R"({"status":"ok"})", true},   {R"({"status":"ok"} )", true},  {R"( {"status" : "ok"})", true},
      {R"({"status":"ok"}x)", false}, {R"({"status":"ok")", false},   {R"({"status":"OK"})", false},
      {R"({"status":"ok","status":"no"})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sdk::ads::AdImpressionTracker::TakenByCollector(c.body), c.taken) << c.body;
}

// The queue reaches its cap while the oldest record is on its way: the cap drops the oldest record
// that is not, and the answer removes the record it answers, wherever it stands now. Every record
// goes up once or is counted as dropped; none is lost unnoticed.
TEST_F(ImpressionTrackerTest, TheCapReachedDuringAnUploadSparesTheRecordOnItsWay) {
  StartServer(R"({"faults": [{"route": "POST /send-data/v1", "attempts": [1], "delaySeconds": 5}]})");
  auto* tracker = MakeTracker();
  tracker->TrackImpression(Record(0), "MoPub", std::nullopt);
  harness_.Step();
  ASSERT_EQ(Attempts(), 1);
  const int total = static_cast<int>(AdImpressionTracker::kMaxQueued) + 1;
  for (int n = 1; n < total; ++n)
    tracker->TrackImpression(Record(n), "MoPub", std::nullopt);
  EXPECT_EQ(tracker->QueuedCount(), AdImpressionTracker::kMaxQueued);
  EXPECT_EQ(run_.revenue.dropped, 1);
  const auto stored = nlohmann::json::parse(engine::PlayerPrefs::GetString("MP_IMP_LIST"));
  EXPECT_EQ(stored.front()["n"], 0) << "the record on its way stays";
  EXPECT_EQ(stored[1]["n"], 2) << "the oldest record that is not on its way goes";

  harness_.StepSeconds(60);
  EXPECT_EQ(tracker->QueuedCount(), 0u);
  std::vector<int> expected{0};
  for (int n = 2; n < total; ++n)
    expected.push_back(n);
  EXPECT_EQ(Accepted(), expected);
  EXPECT_EQ(run_.revenue.uploaded + run_.revenue.dropped, total);
}

// Failed uploads wait 1, 8, 27 … s (the failure count cubed) before the next try.
TEST_F(ImpressionTrackerTest, TheBackOffGrowsWithTheCubeOfTheFailures) {
  StartServer(R"({"faults": [{"route": "POST /send-data/v1", "status": [500, 500, 500]}]})");
  auto* tracker = MakeTracker();
  tracker->TrackImpression(Record(1), "MoPub", std::nullopt);
  harness_.StepSeconds(45);
  std::vector<double> times;
  for (const auto& r : server_->Requests())
    if (r.path.starts_with("/send-data/")) times.push_back(r.time);
  ASSERT_EQ(times.size(), 4u);
  const double expected[] = {1, 8, 27};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(times[i + 1] - times[i], expected[i], 0.25) << "wait " << i + 1;
  EXPECT_EQ(Accepted(), (std::vector<int>{1}));
}

// The collector reads its timestamps as Unix seconds in decimal text, not milliseconds.
TEST_F(ImpressionTrackerTest, TimestampsAreUnixSeconds) {
  StartServer();
  auto* tracker = MakeTracker();
  const long long now = static_cast<long long>(engine::WallClock::UnixSeconds());
  tracker->TrackImpression(Record(1), "MoPub", 0.01);
  harness_.StepSeconds(2);
  ASSERT_EQ(Accepted(), (std::vector<int>{1}));
  const auto body = nlohmann::json::parse(server_->Requests().back().body);
  for (const char* field : {"event_timestamp", "request_timestamp"}) {
    const long long value = std::stoll(body[field].get<std::string>());
    EXPECT_GE(value, now) << field;
    EXPECT_LE(value, now + 5) << field;
  }
}

// The first send gets 500 and the retry is due 1 s later, inside the 2 s stepped. If the wait
// followed game time, a time scale of 0 would keep it from ever ending and Accepted() would stay
// empty.
TEST_F(ImpressionTrackerTest, TheBackOffRunsOnRealTimeWhateverTheGameSpeed) {
  StartServer(R"({"faults": [{"route": "POST /send-data/v1", "status": [500]}]})");
  engine::Time::SetTimeScale(0);  // a paused game still uploads
  auto* tracker = MakeTracker();
  tracker->TrackImpression(Record(1), "MoPub", std::nullopt);
  harness_.StepSeconds(2);
  EXPECT_EQ(Accepted(), (std::vector<int>{1}));
}

TEST_F(ImpressionTrackerTest, ACollectorDownForAWholeRunIsDrainedByTheNextExactlyOnce) {
  // First run: nothing answers, the impressions wait in the store.
  run_.collectorAddress = "http://127.0.0.1:1";
  {
    auto* tracker = MakeTracker();
    for (int n = 1; n <= 3; ++n)
      tracker->TrackImpression(Record(n), "MoPub", 0.01);
    harness_.StepSeconds(30);
    EXPECT_EQ(tracker->QueuedCount(), 3u);
    engine::Object::Destroy(&tracker->GetGameObject());
    harness_.Step();
  }
  // The queue was written with each impression, so even a run killed now keeps it.
  const auto stored = nlohmann::json::parse(engine::PlayerPrefs::GetString("MP_IMP_LIST"));
  ASSERT_EQ(stored.size(), 3u);
  engine::PlayerPrefs::Close();

  StartServer();
  auto* tracker = MakeTracker();
  harness_.StepSeconds(3);
  EXPECT_EQ(Accepted(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(tracker->QueuedCount(), 0u);
  EXPECT_NEAR(tracker->LifetimeRevenue(), 0.03, 1e-12);
}

// A stored record nested 100,000 deep: the queue is refused with its line (it was kept, and writing
// it out for the upload overflowed the stack at every start), and the next impression goes up and
// replaces it in the store.
TEST_F(ImpressionTrackerTest, ADeeplyNestedStoredQueueIsRefusedAndTheNextImpressionGoesUp) {
  StartServer();
  framework_tests::ConsoleCapture console;
  engine::PlayerPrefs::SetString(
      "MP_IMP_LIST", R"([{"n": 1}, {"n": )" + std::string(100000, '[') + std::string(100000, ']') + "}]");
  auto* tracker = MakeTracker();
  EXPECT_EQ(tracker->QueuedCount(), 0u);
  EXPECT_EQ(
      console.Count("AdImpressionTracker :: DeserializeImpressions :: Can't Deserialize impression list :: "
                    "the JSON nests deeper than 64 levels"),
      1);
  tracker->TrackImpression(Record(2), "MoPub", std::nullopt);
  harness_.StepSeconds(2);
  EXPECT_EQ(Accepted(), (std::vector<int>{2}));
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("MP_IMP_LIST"));
}

TEST_F(ImpressionTrackerTest, AStoredQueueKeepsOnlyItsObjects) {
  EXPECT_TRUE(AdImpressionTracker::ParseStoredQueue("", nullptr, nullptr).empty());
  int dropped = 0;
  std::string error;
  auto list =
      AdImpressionTracker::ParseStoredQueue(R"([{"n":1}, 2, "x", null, [1], {"n":2}])", &dropped, &error);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(dropped, 4);
  EXPECT_TRUE(error.empty());
  for (const char* bad : {"{", "{\"n\":1}", "42"}) {
    error.clear();
    EXPECT_TRUE(AdImpressionTracker::ParseStoredQueue(bad, nullptr, &error).empty()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  std::string many = "[";
  for (std::size_t i = 0; i < AdImpressionTracker::kMaxQueued + 10; ++i) {
    if (i) many += ',';
    many += Record(int(i)).dump();
  }
  dropped = 0;
  list = AdImpressionTracker::ParseStoredQueue(many + "]", &dropped, nullptr);
  EXPECT_EQ(list.size(), AdImpressionTracker::kMaxQueued);
  EXPECT_EQ(list.front()["n"], 10) << "the newest are kept";
  EXPECT_EQ(dropped, 10);
}

// A stored lifetime revenue that is no finite, non-negative number starts again from 0, with a line.
TEST_F(ImpressionTrackerTest, AnUnsoundStoredRevenueStartsFromZeroWithALine) {
  run_.collectorAddress = "";
  framework_tests::ConsoleCapture console;
  const struct {
    const char* stored;
    double revenue;
    bool warned;
  } cases[] = {{"nan", 0, true}, {"inf", 0, true},      {"-1", 0, true}, {"1e400", 0, true},
               {"abc", 0, true}, {"0.25", 0.25, false}, {"", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    console.Clear();
    engine::PlayerPrefs::SetString("QV_LIFETIME_REVENUE", c.stored);
    auto* tracker = MakeTracker();
    EXPECT_EQ(tracker->LifetimeRevenue(), c.revenue);
    const auto warnings = console.Texts(engine::LogType::Warning);
    if (c.warned) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("lifetime revenue \"" + std::string(c.stored) + "\" is not a finite"),
                std::string::npos)
          << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty());
    }
    engine::Object::Destroy(&tracker->GetGameObject());
    harness_.Step();
  }
}

TEST_F(ImpressionTrackerTest, RevenueMilestonesOnceAndOnlyFromSoundRevenue) {
  run_.collectorAddress = "";
  auto* tracker = MakeTracker();
  tracker->TrackImpression(Record(1), "MoPub", 0.15);
  EXPECT_EQ(host_.events, (std::vector<std::string>{"ad_revenue_over_0_1"}));
  tracker->TrackImpression(Record(2), "MoPub", 0.30);
  EXPECT_EQ(host_.events, (std::vector<std::string>{"ad_revenue_over_0_1", "ad_revenue_over_0_2",
                                                    "ad_revenue_over_0_3", "ad_revenue_over_0_4"}));
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()})
    tracker->TrackImpression(Record(3), "MoPub", bad);
  EXPECT_NEAR(tracker->LifetimeRevenue(), 0.45, 1e-12);
  // Past the last floor the loop stops at the end of the list.
  tracker->TrackImpression(Record(4), "MoPub", 10.0);
  EXPECT_EQ(host_.events.back(), "ad_revenue_over_2");
  EXPECT_EQ(host_.events.size(), 7u);
  tracker->TrackImpression(Record(5), "MoPub", 1.0);
  EXPECT_EQ(host_.events.size(), 7u);
  EXPECT_EQ(engine::PlayerPrefs::GetString("QV_LIFETIME_REVENUE"), "11.45");

  // A new run starts from the stored total and logs no milestone again.
  engine::Object::Destroy(&tracker->GetGameObject());
  harness_.Step();
  auto* next = MakeTracker();
  next->TrackImpression(Record(6), "MoPub", 0.01);
  EXPECT_EQ(host_.events.size(), 7u);
  EXPECT_NEAR(next->LifetimeRevenue(), 11.46, 1e-9);
}

}  // namespace
