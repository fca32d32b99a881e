// The waterfall query end to end: consent first, attempts and retries by status, malformed answers,
// the identifier sent, installed apps left out, prefetch limits and the cache across runs.
#include "framework/crosspromo/EmbeddedSquare.h"
#include "framework/crosspromo/WebViewAds.h"
#include "framework/crosspromo/zorq/ZorqConfig.h"
#include "tests/framework/crosspromo/CrossPromoFixture.h"

namespace crosspromo_tests {
namespace {

// The two scripted errors use up the first two attempts and the third gets the lists, all within
// the ten seconds stepped.
TEST_F(CrossPromoFixture, ServerErrorsAreRetriedThreeSecondsApartThenTheListsArrive) {
  Start(R"({"faults": [{"route": "POST /api/queue", "status": [500, 500]}]})");
  harness_.StepSeconds(10);
  const auto queries = RequestsTo("/api/queue");
  ASSERT_EQ(queries.size(), 3u);
  // The wait is counted from the answer and not from the request, so the gap between two requests
  // is three seconds plus the server's latency.
  EXPECT_NEAR(queries[1].time - queries[0].time, 3 + services::BaseLatencySeconds(0), 0.1);
  EXPECT_EQ(run_.stats.queueStatuses, (std::vector<int>{500, 500, 200}));
  EXPECT_EQ(ConsoleCount("[zorq] Could not fetch data from server on attempt"), 2);
  EXPECT_TRUE(AllUnitsAvailable());
  EXPECT_LE(run_.stats.peakConcurrentDownloads, 3);
  EXPECT_EQ(run_.stats.peakConcurrentDownloads, 3);
}

// One way for the query to fail: the faults given to the server, the status expected for each
// attempt, and the console line that must appear once.
struct QueryFault {
  const char* name;
  std::string faults;
  std::vector<int> statuses;
  const char* line;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of `QueryFault`. A
// failing case is then printed by name instead of as raw bytes.
void PrintTo(const QueryFault& fault, std::ostream* os) {
  *os << fault.name;
}

class QueryFaultTest : public CrossPromoFixture, public testing::WithParamInterface<QueryFault> {};

// 400 is never retried; no answer is retried up to 3 attempts, and so is one larger than a queue
// may be (nothing of it is read); a malformed body or a time-out ends the query with the exception
// line; none leaves a unit available.
TEST_P(QueryFaultTest, EndsAsTheStatusSays) {
  const QueryFault& c = GetParam();
  Start(c.faults);
  // Long enough for three attempts with their waits, and for the query's own time-out. The
  // server's delay of 60 seconds in the time-out case is longer than this, so no late answer can
  // arrive.
  harness_.StepSeconds(20);
  EXPECT_EQ(run_.stats.queueStatuses, c.statuses);
  // Exactly one line, also where three attempts failed: it is written when the query ends and not
  // for each attempt.
  EXPECT_EQ(ConsoleCount(c.line), 1);
  EXPECT_FALSE(service_->IsAdAvailable(AdUnit::Interstitial));
}

// Status 0 marks an attempt without a usable answer. A refused connection gives three of them
// because it is retried, a time-out only one because it ends the query. The oversized body is one
// byte above the limit and is treated like a refused connection.
INSTANTIATE_TEST_SUITE_P(
    Faults, QueryFaultTest,
    testing::Values(QueryFault{"BadRequest",
                               R"({"faults": [{"route": "POST /api/queue", "status": [400]}]})",
                               {400},
                               "[zorq] Bad Request."},
                    QueryFault{"Refused",
                               R"({"faults": [{"route": "POST /api/queue", "refuse": true}]})",
                               {0, 0, 0},
                               "[zorq] Could not fetch queue data after 3 failed attempts."},
                    QueryFault{"Malformed",
                               R"({"faults": [{"route": "POST /api/queue", "body": "malformed"}]})",
                               {200},
                               "[zorq] Exception during communication with server."},
                    QueryFault{"TimedOut",
                               R"({"faults": [{"route": "POST /api/queue", "delaySeconds": 60}]})",
                               {0},
                               "[zorq] Exception during communication with server."},
                    QueryFault{"TooLarge",
                               R"({"faults": [{"route": "POST /api/queue", "answer": ")" +
                                   std::string(framework::crosspromo::zorq::kMaxQueueAnswerBytes + 1, ' ') +
                                   R"("}]})",
                               {0, 0, 0},
                               "[zorq] Could not fetch queue data after 3 failed attempts."}),
    [](const testing::TestParamInfo<QueryFault>& info) { return std::string(info.param.name); });

// The query waits for an answer about the identifier, not for a yes: a refusal lets it go out as
// well, with the zero identifier in place of the device's.
TEST_F(CrossPromoFixture, NoQueryUntilTheIdentifierConsentIsKnown) {
  TestConsentService::identifier = ConsentStatus::Unknown;
  Start();
  harness_.StepSeconds(5);
  EXPECT_TRUE(RequestsTo("/api/queue").empty());
  auto* consent = framework::core::Core::GetService<framework::privacy::IConsentService>();
  // A change to another consent type reaches the same service, and must not be taken for the
  // answer being waited for.
  consent->SetConsentStatus(ConsentType::Profiling, ConsentStatus::Granted);
  harness_.StepSeconds(1);
  EXPECT_TRUE(RequestsTo("/api/queue").empty()) << "other types do not count";
  consent->SetConsentStatus(ConsentType::AdvertisingIdentifier, ConsentStatus::Denied);
  harness_.StepSeconds(2);
  const auto queries = RequestsTo("/api/queue");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(queries[0].body)["idfa"], framework::crosspromo::zorq::kZeroIdfa);
  // The names and order sent to the server are fixed here; the embedded square goes by "video".
  EXPECT_EQ(nlohmann::json::parse(queries[0].body)["ad_units"],
            nlohmann::json::parse(R"(["banner", "video", "interstitial", "rewarded"])"));
}

// The parameter is the player's later answer on analytics; the identifier consent is granted in
// both runs, so any difference comes from analytics alone.
class PrivacyAnswerTest : public CrossPromoFixture, public testing::WithParamInterface<ConsentStatus> {};

// The device grants the identifier consent at once; the player's privacy answer (analytics) comes
// later. Nothing is asked before it, and the identifier leaves only when analytics is granted.
TEST_P(PrivacyAnswerTest, NoQueryBeforeThePrivacyAnswerAndTheIdentifierOnlyWithAnalyticsGranted) {
  const ConsentStatus answer = GetParam();
  TestConsentService::identifier = ConsentStatus::Granted;
  TestConsentService::analytics = ConsentStatus::Unknown;
  Start();
  harness_.StepSeconds(5);
  // The granted identifier consent is not enough by itself: five seconds pass without a query
  // while analytics is unknown.
  EXPECT_TRUE(RequestsTo("/api/queue").empty()) << "the privacy popup is still open";
  framework::core::Core::GetService<framework::privacy::IConsentService>()->SetConsentStatus(
      ConsentType::Analytics, answer);
  harness_.StepSeconds(2);
  const auto queries = RequestsTo("/api/queue");
  ASSERT_EQ(queries.size(), 1u);
  const bool granted = answer == ConsentStatus::Granted;
  // Either answer releases exactly one query. Granted sends the profile's own identifier, denied
  // sends the zero one, and the run's statistics must agree with what was sent.
  EXPECT_EQ(nlohmann::json::parse(queries[0].body)["idfa"],
            granted ? profile_.advertisingId.id : std::string(framework::crosspromo::zorq::kZeroIdfa));
  EXPECT_EQ(run_.stats.zeroIdentifierSent, !granted);
  EXPECT_TRUE(harness_.StepUntil([&] { return AllUnitsAvailable(); }, 600));
  // Holds for both answers: even when the identifier may be sent, no console line may contain the
  // whole of it.
  for (const auto& line : console_.Texts())
    EXPECT_EQ(line.find(profile_.advertisingId.id), std::string::npos) << "logged in full: " << line;
}

INSTANTIATE_TEST_SUITE_P(Answers, PrivacyAnswerTest,
                         testing::Values(ConsentStatus::Granted, ConsentStatus::Denied),
                         [](const testing::TestParamInfo<ConsentStatus>& info) {
                           // These become part of the test's name, where GoogleTest takes only
                           // letters, digits and underscores.
                           return info.param == ConsentStatus::Granted ? "Granted" : "Denied";
                         });

class TrackingTest : public CrossPromoFixture, public testing::WithParamInterface<bool> {};

// Consent is granted in both runs, so the device's tracking switch alone decides. With it off, the
// query still goes out, but with the zero identifier.
TEST_P(TrackingTest, TheDeviceIdentifierIsSentOnlyWhenTrackingIsOn) {
  const bool tracking = GetParam();
  TestConsentService::identifier = ConsentStatus::Granted;
  Start("", {}, tracking);
  harness_.StepSeconds(2);
  const auto queries = RequestsTo("/api/queue");
  ASSERT_EQ(queries.size(), 1u);
  const std::string sent = nlohmann::json::parse(queries[0].body)["idfa"];
  EXPECT_EQ(sent == framework::crosspromo::zorq::kZeroIdfa, !tracking);
  EXPECT_EQ(run_.stats.zeroIdentifierSent, !tracking);
}

INSTANTIATE_TEST_SUITE_P(Tracking, TrackingTest, testing::Bool());

// The filter has to act before the download and not only when an advert is shown, so the server's
// request log is checked first. Each unit must then still offer some other game.
TEST_F(CrossPromoFixture, AnInstalledPromotedGameIsNeverFetchedNorShown) {
  Start("", {"com.qvgames.parkinglot"});
  harness_.StepSeconds(5);
  for (const auto& r : server_->Requests())
    EXPECT_EQ(r.path.find("parkinglot"), std::string::npos) << r.path;
  for (AdUnit unit : framework::crosspromo::kAllAdUnits) {
    auto ad = service_->GetAd(unit);
    ASSERT_TRUE(ad) << framework::crosspromo::ToString(unit);
    // An advert is one of two classes without a shared way to read what it shows here, so both
    // casts are tried. The assertion below comes first because the expression after it uses
    // `webView` whenever `square` is null.
    const auto* square = dynamic_cast<framework::crosspromo::EmbeddedSquare*>(ad.get());
    const auto* webView = dynamic_cast<framework::crosspromo::WebViewAd*>(ad.get());
    ASSERT_TRUE(square || webView);
    EXPECT_NE(
        (square ? square->CurrentlyDisplayedAdInfo() : webView->CurrentlyDisplayedAdInfo()).promotedAppId,
        "com.qvgames.parkinglot");
  }
}

std::string AppOf(const std::shared_ptr<framework::crosspromo::IAd>& ad) {
  if (auto square = std::dynamic_pointer_cast<framework::crosspromo::EmbeddedSquare>(ad))
    return square->CurrentlyDisplayedAdInfo().promotedAppName + "@" +
           square->CurrentlyDisplayedAdInfo().promotedAppId;
  if (auto webView = std::dynamic_pointer_cast<framework::crosspromo::WebViewAd>(ad))
    return webView->CurrentlyDisplayedAdInfo().promotedAppName + "@" +
           webView->CurrentlyDisplayedAdInfo().promotedAppId;
  return "none";
}

// One unusable element costs only itself, a list that is no list only its unit; a missing text is
// an empty field (an interstitial without its page is never ready); a unit nobody asked for is not
// read.
TEST_F(CrossPromoFixture, ABadElementOrListCostsOnlyItselfAndTheOtherUnitsArrive) {
  // A second server that answers only the waterfall query. The creatives and pages it points to
  // still come from the fixture's own server.
  FixedAnswers waterfall;
  waterfall.Post("/api/queue", [this] {
    // Read when the query arrives, which is after `Start()` below, and not when the handler is
    // registered.
    const std::string base = server_->Url();
    const auto element = [&](const char* app, const char* name, nlohmann::json assets) {
      return nlohmann::json{{"app_id", std::string("com.qvgames.") + app},
                            {"app_name", name},
                            {"click_url", base + "/click/" + app},
                            {"assets", assets}};
    };
    const auto creative = [&](const char* app, const char* file) {
      return base + "/creatives/" + app + "/" + file;
    };
    // A name of the wrong type makes the element unusable, so the banner unit has to fall through
    // to the car wash behind it.
    nlohmann::json badName =
        element("parkinglot", "Parking", {{"standard", creative("parkinglot", "banner.png")}});
    badName["app_name"] = 7;
    // Here the name is removed altogether, which counts as an empty text: the element stays usable
    // and the square shows it.
    nlohmann::json noName = element("parkinglot", "", {{"video", creative("parkinglot", "video.mp4")}});
    noName.erase("app_name");
    // The first interstitial has a video but no page, so it is kept in the list and passed over
    // for the second. "rewarded" is a text where a list belongs, and "native" is a unit the query
    // does not ask for.
    const nlohmann::json units = {
        {"banner",
         {badName, element("carwash", "Car Wash", {{"standard", creative("carwash", "banner.png")}})}},
        {"video", {noName}},
        {"interstitial",
         {element("parkinglot", "Parking", {{"video", creative("parkinglot", "video.mp4")}}),
          element("carwash", "Car Wash",
                  {{"video", creative("carwash", "video.mp4")}, {"html", base + "/pages/host.html"}})}},
        {"rewarded", "none today"},
        {"native", 5},
    };
    FixedAnswers::Answer answer;
    answer.body = nlohmann::json{{"app", kAppId}, {"ad_units", units}}.dump();
    return answer;
  });
  ASSERT_TRUE(waterfall.Start());
  // Set before `Start()`, so that the service's first query already goes to the second server.
  zorqServiceUrl_ = waterfall.Url();
  Start();
  harness_.StepSeconds(5);
  EXPECT_EQ(AppOf(service_->GetAd(AdUnit::Banner)), "Car Wash@com.qvgames.carwash");
  EXPECT_EQ(AppOf(service_->GetAd(AdUnit::EmbeddedSquare)), "@com.qvgames.parkinglot");
  EXPECT_EQ(AppOf(service_->GetAd(AdUnit::Interstitial)), "Car Wash@com.qvgames.carwash");
  EXPECT_FALSE(service_->IsAdAvailable(AdUnit::Rewarded));
  // The message gives unit, index and field, and appears once, so the element is reported a single
  // time.
  EXPECT_EQ(
      console_.Count("[zorq] The answer's ad_units.banner[0] is left out: \"app_name\" is not a string."), 1);
  EXPECT_EQ(console_.Count("[zorq] The answer's ad_units.rewarded is not a list; it is left out."), 1);
  // This line belongs to a body refused as a whole; its absence shows that the bad parts were
  // dealt with one by one.
  EXPECT_EQ(ConsoleCount("[zorq] Exception during communication with server."), 0);
}

// The first attempt fails with 500 and a retry is pending three seconds later. Deinitialising
// after one second must cancel it, or the ten seconds that follow would show a second request.
TEST_F(CrossPromoFixture, NothingIsAttemptedAfterDeinitialisation) {
  Start(R"({"faults": [{"route": "POST /api/queue", "status": [500, 500]}]})");
  harness_.StepSeconds(1);
  ASSERT_EQ(RequestsTo("/api/queue").size(), 1u);
  framework::core::Core::Deinitialize();
  harness_.StepSeconds(10);
  EXPECT_EQ(RequestsTo("/api/queue").size(), 1u);
}

// One way to spoil the files of the parking game; the query itself is answered normally, so the
// game is still in the lists.
struct BrokenCreative {
  const char* name;
  const char* faults;
};

// Prints the case by its name when a test fails.
void PrintTo(const BrokenCreative& c, std::ostream* os) {
  *os << c.name;
}

class BrokenCreativeTest : public CrossPromoFixture, public testing::WithParamInterface<BrokenCreative> {};

// Every file of one promoted game arrives broken: no unit offers that game, the queues move on to
// the next, and nothing of it stays cached.
TEST_P(BrokenCreativeTest, IsNeitherCachedNorOfferedByAnyUnit) {
  Start(GetParam().faults);
  harness_.StepSeconds(5);
  for (AdUnit unit : framework::crosspromo::kAllAdUnits) {
    SCOPED_TRACE(framework::crosspromo::ToString(unit));
    const std::string app = AppOf(service_->GetAd(unit));
    // Checked apart from the game's name, because "none" would also pass the search below although
    // the unit had nothing to show.
    EXPECT_NE(app, "none") << "the queue moved on";
    EXPECT_EQ(app.find("parkinglot"), std::string::npos);
  }
  // Asks the assets service by the full address it was given for the download; neither the video
  // nor the banner may have a cached path.
  auto* assets = framework::core::Core::GetService<framework::assets::IAssetsService>();
  for (const char* file : {"video.mp4", "banner.png"})
    EXPECT_FALSE(assets->GetCachedTemporaryResourcePath(server_->Url() + "/creatives/parkinglot/" + file))
        << file;
  // Looks through the whole data folder, since a partly written file left behind would not show up
  // in the service's own answer.
  for (const auto& entry : fs::recursive_directory_iterator(harness_.DataDir()))
    EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos);
}

// The last case swaps the types: the video arrives as a picture and the banner as a video. Both
// are kinds a creative may have, so the file must be checked against its own address and not just
// against a list of permitted types.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BrokenCreativeTest,
    testing::Values(
        BrokenCreative{"Empty", R"({"faults": [{"route": "GET /creatives/parkinglot/*", "body": "empty"}]})"},
        BrokenCreative{"Truncated",
                       R"({"faults": [{"route": "GET /creatives/parkinglot/*", "body": "truncated"}]})"},
        BrokenCreative{
            "Text", R"({"faults": [{"route": "GET /creatives/parkinglot/*", "contentType": "text/plain"}]})"},
        BrokenCreative{
            "OtherKind",
            R"({"faults": [{"route": "GET /creatives/parkinglot/video.mp4", "contentType": "image/png"},
                                      {"route": "GET /creatives/parkinglot/banner.png", "contentType": "video/mp4"}]})"}),
    [](const testing::TestParamInfo<BrokenCreative>& info) { return std::string(info.param.name); });

// The parameter is the content of the broken copy placed in the cache.
class CachedCopyTest : public CrossPromoFixture, public testing::WithParamInterface<std::string> {};

// A broken copy left in the cache by an earlier run (an empty file, or a page saved as a video) is
// not offered: it is fetched afresh, and the fresh file is what the square plays.
TEST_P(CachedCopyTest, ABrokenCopyCachedByAnEarlierRunIsFetchedAfresh) {
  // Started first because the cache path depends on the server's address. No time is stepped until
  // the copy is in place, so it is there before the waterfall arrives.
  Start();
  const std::string url = server_->Url() + "/creatives/parkinglot/video.mp4";
  std::optional<framework::assets::AssetMetadata> meta;
  // The cache's own function names the file, so the copy lies exactly where a lookup for this
  // address goes. The result is relative to the data folder and has no extension yet.
  const std::string base = framework::assets::AssetsUtility::GetTemporaryCachePathForUrl(url, meta);
  fs::create_directories((harness_.DataDir() / base).parent_path());
  std::ofstream(harness_.DataDir() / (base + ".mp4"), std::ios::binary) << GetParam();
  // With a metadata file naming the video type and extension, the entry looks like a finished
  // download; only the content gives it away.
  ASSERT_TRUE(framework::assets::AssetsCache::SaveFileMeta({1, "video/mp4", ".mp4"}, base + ".meta"));
  harness_.StepSeconds(3);
  auto square = std::dynamic_pointer_cast<framework::crosspromo::EmbeddedSquare>(
      service_->GetAd(AdUnit::EmbeddedSquare));
  ASSERT_TRUE(square);
  EXPECT_EQ(square->CurrentlyDisplayedAdInfo().promotedAppId, "com.qvgames.parkinglot");
  // Comparing with the size of the shipped video shows that the square plays the new file and not
  // the planted one.
  EXPECT_EQ(fs::file_size(square->AssetUrl()),
            fs::file_size(fs::path(ROADSIDE_CONTENT_DIR) / "services/creatives/parkinglot/video.mp4"));
  // One request and no more: the broken copy caused a fetch, and the fresh file was then accepted
  // without another.
  EXPECT_EQ(RequestsTo("/creatives/parkinglot/video.mp4").size(), 1u);
}

// The two kinds of copy need different checks: one has no bytes at all, the other has bytes that
// are not those of a video.
INSTANTIATE_TEST_SUITE_P(Copies, CachedCopyTest, testing::Values("", "<html>sign in to the network</html>"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param.empty() ? "Empty" : "Page";
                         });

}  // namespace
}  // namespace crosspromo_tests

namespace crosspromo_tests {
namespace {

// Consent is granted but the device does not answer, so the query cannot wait for an identifier
// without limit. After the profile's four seconds it goes out with the zero one.
TEST_F(CrossPromoFixture, AnIdentifierThatNeverArrivesGivesWayToTheZeroOneAfterTheDevicesTimeOut) {
  TestConsentService::identifier = ConsentStatus::Granted;
  profile_.advertisingId.answer = platform::AdvertisingIdProfile::Answer::Never;
  profile_.advertisingId.timeoutSeconds = 4;
  Start();
  // Just short of the four seconds nothing may have been sent; the next second carries the clock
  // to 4.9, past the time-out, and exactly one query must be there.
  harness_.StepSeconds(3.9);
  EXPECT_TRUE(RequestsTo("/api/queue").empty());
  harness_.StepSeconds(1);
  const auto queries = RequestsTo("/api/queue");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(queries.back().body)["idfa"], framework::crosspromo::zorq::kZeroIdfa);
}

}  // namespace
}  // namespace crosspromo_tests
