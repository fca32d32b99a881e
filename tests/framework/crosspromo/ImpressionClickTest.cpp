// Adverts handed out, impressions that move the queue and reach the right address, clicks that open
// the store or nothing unsafe.
#include "framework/crosspromo/EmbeddedSquare.h"
#include "framework/crosspromo/Targets.h"
#include "framework/crosspromo/WebViewAds.h"
#include "tests/framework/crosspromo/CrossPromoFixture.h"

namespace crosspromo_tests {
namespace {

// The app id is read through the concrete classes, so each is tried in turn. A null ad fails both
// casts and gives "none", which shows up as a failed comparison instead of a crash.
std::string AppOf(const std::shared_ptr<framework::crosspromo::IAd>& ad) {
  if (auto square = std::dynamic_pointer_cast<framework::crosspromo::EmbeddedSquare>(ad))
    return square->CurrentlyDisplayedAdInfo().promotedAppId;
  if (auto webView = std::dynamic_pointer_cast<framework::crosspromo::WebViewAd>(ad))
    return webView->CurrentlyDisplayedAdInfo().promotedAppId;
  return "none";
}

TEST_F(CrossPromoFixture, RequestsRepeatUntilAnImpressionThenTheQueueMovesOnAndWraps) {
  Start();
  // Simulated time lets the waterfall and the first creatives arrive before an ad is requested.
  harness_.StepSeconds(3);
  // Only the first creatives are prefetched; impressions fetch the next.
  EXPECT_EQ(AppOf(service_->GetAd(AdUnit::EmbeddedSquare)), "com.qvgames.parkinglot");
  // A second request returns the same game, because asking for an ad does not advance the queue.
  EXPECT_EQ(AppOf(service_->GetAd(AdUnit::EmbeddedSquare)), "com.qvgames.parkinglot");
  std::vector<std::string> shown;
  // Four games and five rounds: the fifth must show parkinglot again, which proves the wrap.
  for (int i = 0; i < 5; ++i) {
    auto ad = service_->GetAd(AdUnit::EmbeddedSquare);
    shown.push_back(AppOf(ad));
    // The square reports its impressions itself once its video plays; here the caller does.
    std::dynamic_pointer_cast<framework::crosspromo::EmbeddedSquare>(ad)->SetAutoExecuteImpression(false);
    // A manual impression counts only with automatic ones switched off, hence the call above. It
    // advances the queue, and the second that follows gives the next creative time to download
    // before the next request.
    ad->Impress();
    harness_.StepSeconds(1);
  }
  EXPECT_EQ(shown,
            (std::vector<std::string>{"com.qvgames.parkinglot", "com.qvgames.carwash", "com.qvgames.towtruck",
                                      "com.qvgames.diner", "com.qvgames.parkinglot"}));
}

TEST_F(CrossPromoFixture, ImpressionsCallTheCreativesOwnAddressOrSendTheDisplayEvent) {
  Start();
  harness_.StepSeconds(3);
  // parkinglot has its own tracking address, carwash does not.
  service_->GetAd(AdUnit::Interstitial)->Impress();
  // The pause lets the first impression go out and the next creative become ready, so the second
  // request gets carwash.
  harness_.StepSeconds(2);
  service_->GetAd(AdUnit::Interstitial)->Impress();
  harness_.StepSeconds(2);
  const auto tracking = RequestsTo("/track/impression/");
  ASSERT_EQ(tracking.size(), 1u) << "the Zorq target leaves a creative's own address to the default target";
  EXPECT_EQ(tracking[0].path, "/track/impression/com.qvgames.parkinglot");
  const auto events = RequestsTo("/api/event");
  // Two impressions but one event: parkinglot's went to its own address, and only carwash's was
  // reported here.
  ASSERT_EQ(events.size(), 1u);
  const auto event = nlohmann::json::parse(events[0].body);
  EXPECT_EQ(event["event_type"], "display");
  EXPECT_EQ(event["placement_name"], "interstitial");
  EXPECT_EQ(event["promoted_app_id"], "com.qvgames.carwash");
  EXPECT_EQ(event["app_id"], kAppId);
  // Both routes feed the same counter: one tracking call plus one display event makes 2.
  EXPECT_EQ(run_.stats.impressionsSent, 2);
}

TEST_F(CrossPromoFixture, AnImpressionAddressThatKeepsFailingIsTriedThreeTimesAtOnce) {
  // Three failures are queued, one for each permitted attempt, so no attempt can succeed.
  Start(R"({"faults": [{"route": "GET /track/*", "status": [500, 500, 500]}]})");
  harness_.StepSeconds(3);
  service_->GetAd(AdUnit::Banner)->Impress();
  harness_.StepSeconds(2);
  const auto tracking = RequestsTo("/track/impression/");
  ASSERT_EQ(tracking.size(), 3u);
  // Three requests have two gaps, each as long as one answer's latency. A wait between attempts
  // would push the difference past the tolerance.
  EXPECT_NEAR(tracking[2].time - tracking[0].time, 2 * services::BaseLatencySeconds(0), 0.05) << "no pause";
  for (int attempt = 1; attempt <= 3; ++attempt)
    EXPECT_EQ(console_.Count("[cp] Can't execute impression request on attempt " + std::to_string(attempt) +
                             " of 3."),
              1);
  // Each attempt logs its own failure, but giving up is logged once, after the last.
  EXPECT_EQ(console_.Count("[cp] Could not find suitable target for impression!"), 1);
}

TEST_F(CrossPromoFixture, AClickFollowsOneRedirectToTheStoreApp) {
  Start();
  harness_.StepSeconds(3);
  // The record of opened addresses is static, so entries from earlier tests must go first.
  platform::UrlOpener::Clear();
  service_->GetAd(AdUnit::Rewarded)->Click();
  harness_.StepSeconds(1);
  // The list holds one entry: the tracking address is requested by the framework, and only the
  // redirect's destination is opened.
  EXPECT_EQ(platform::UrlOpener::Opened(),
            (std::vector<std::string>{"market://details?id=com.qvgames.parkinglot&referrer=roadside"}));
}

// The tracking answer's redirect is followed to a web or store address; another scheme opens nothing;
// a relative one leaves the click address to the default target.
TEST_F(CrossPromoFixture, AClickFollowsItsRedirectToAWebOrStoreAddressOnly) {
  // The /store row is rewritten: a Play Store web page becomes a market address with the same id
  // and referrer. The /web row, on another host, is opened unchanged.
  const struct {
    const char* path;
    const char* location;
    const char* opened;  // "" nothing; "click" the click address itself
  } cases[] = {
      {"/market", "market://details?id=P&referrer=R", "market://details?id=P&referrer=R"},
      {"/store", "https://play.google.com/store/apps/details?id=P&referrer=R",
       "market://details?id=P&referrer=R"},
      {"/web", "https://promo.example.test/p", "https://promo.example.test/p"},
      {"/intent", "intent://details?id=P#Intent;scheme=market;end", ""},
      {"/script", "javascript:alert(1)", ""},
      {"/relative", "/elsewhere", "click"},
  };
  FixedAnswers tracking;
  for (const auto& c : cases)
    tracking.Get(c.path, [location = std::string(c.location)] {
      FixedAnswers::Answer answer;
      answer.status = 302;
      answer.headers = {{"Location", location}};
      return answer;
    });
  // The port is chosen here, so Url() is usable only afterwards, and the routes have to be in
  // place already.
  ASSERT_TRUE(tracking.Start());
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::UrlOpener::Clear();
    framework::crosspromo::DisplayedAdInfo info;
    info.clickTrackingUrl = tracking.Url() + c.path;
    // The task is not awaited; stepping the harness below carries it through the request and the
    // redirect.
    service_->ExecuteClickAsync(AdUnit::Banner, info).Forget();
    harness_.StepSeconds(1);
    // For /relative the expected address is the full click address on the tracking server, not the
    // Location value.
    const std::string opened = std::string(c.opened) == "click" ? info.clickTrackingUrl : c.opened;
    EXPECT_EQ(platform::UrlOpener::Opened(),
              opened.empty() ? std::vector<std::string>{} : std::vector{opened});
  }
  // Two matches the two rows that open nothing, /intent and /script.
  EXPECT_EQ(ConsoleCount("[cp] The click address "), 2);
  // The relative redirect must not count as a failure, since the default target still takes the
  // click address.
  EXPECT_EQ(ConsoleCount("[cp] Could not find suitable target for invoking click!"), 0);
}

TEST_F(CrossPromoFixture, UnsafeOrEmptyClickAddressesOpenNothing) {
  Start();
  platform::UrlOpener::Clear();
  // Here the bad address is the click address itself, not a redirect's destination, and the empty
  // one stands for an ad without any.
  for (const char* url : {"", "file:///etc/passwd", "javascript:alert(1)", "intent://x#Intent;end"}) {
    framework::crosspromo::DisplayedAdInfo info;
    info.clickTrackingUrl = url;
    service_->ExecuteClickAsync(AdUnit::Banner, info).Forget();
  }
  harness_.StepSeconds(1);
  EXPECT_TRUE(platform::UrlOpener::Opened().empty());
  // One line for each of the four addresses shows that every click ran to its end, so the empty
  // list above is not just a click still pending.
  EXPECT_EQ(console_.Count("[cp] Could not find suitable target for invoking click!"), 4);
}

TEST(AddressTest, StoreHostsMatchExactlyOrAsSubdomains) {
  using framework::crosspromo::HostMatches;
  using framework::crosspromo::IsOpenableAddress;
  using framework::crosspromo::ParseUrl;
  EXPECT_TRUE(HostMatches("play.google.com", "play.google.com"));
  EXPECT_TRUE(HostMatches("m.play.google.com", "play.google.com"));
  // The store's name at the front is not enough; the end of the host decides.
  EXPECT_FALSE(HostMatches("play.google.com.evil.test", "play.google.com"));
  // This host ends with the same letters, but no dot stands before "play", so it is a different
  // host and not a subdomain.
  EXPECT_FALSE(HostMatches("notplay.google.com", "play.google.com"));
  // Scheme and host come back in lower case, the user and port are dropped from the host, and the
  // query keeps its "?" but loses the "#top" fragment.
  const auto parts = ParseUrl("HTTPS://user@Play.Google.com:443/store/apps/details?id=P&referrer=R#top");
  EXPECT_EQ(parts.scheme, "https");
  EXPECT_EQ(parts.host, "play.google.com");
  EXPECT_EQ(parts.query, "?id=P&referrer=R");
  EXPECT_TRUE(IsOpenableAddress("market://details?id=x"));
  EXPECT_TRUE(IsOpenableAddress("http://a.test/x"));
  // An allowed scheme alone does not suffice: the host between the slashes is empty.
  EXPECT_FALSE(IsOpenableAddress("http:///x"));
  EXPECT_FALSE(IsOpenableAddress("/relative"));
  EXPECT_FALSE(IsOpenableAddress("content://x"));
}

}  // namespace
}  // namespace crosspromo_tests
