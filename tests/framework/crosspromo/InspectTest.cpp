// What the advert inspector asks of cross-promotion, read without changing a queue: why a unit has
// no advert (no waterfall yet, nothing cached while downloads run, every promoted app installed),
// and the waterfall entries per placement with what is cached and downloading.
#include "tests/framework/crosspromo/CrossPromoFixture.h"

namespace crosspromo_tests {
namespace {

using Kind = CrossPromoService::Unavailability::Kind;

class CrossPromoInspect : public CrossPromoFixture {
 protected:
  bool WaterfallIn() { return service_->GetAdUnitController(AdUnit::Interstitial)->IsAvailable(); }
  std::vector<std::string> PromotedApps() const {
    std::ifstream in(fs::path(ROADSIDE_CONTENT_DIR) / "services" / "catalog.json");
    const nlohmann::json catalog = nlohmann::json::parse(in);
    std::vector<std::string> ids;
    for (const auto& game : catalog["games"])
      ids.push_back(game["app_id"]);
    return ids;
  }
};

TEST_F(CrossPromoInspect, SaysWhyAUnitHasNoAdvertAsTheRunGoesOn) {
  // Creatives that come slowly, within the assets' time-out.
  Start(R"({"faults": [{"route": "GET /creatives/*", "delaySeconds": 3}]})");
  EXPECT_EQ(service_->WhyUnavailable(AdUnit::Interstitial).kind, Kind::NotStarted);
  ASSERT_TRUE(harness_.StepUntil([&] { return WaterfallIn(); }, 600));
  const auto waiting = service_->WhyUnavailable(AdUnit::Interstitial);
  EXPECT_EQ(waiting.kind, Kind::NotCached);
  EXPECT_NE(waiting.detail.find("downloading"), std::string::npos) << waiting.detail;
  const nlohmann::json view = service_->Inspect();
  EXPECT_GT(view["downloads_in_flight"].get<int>(), 0);
  ASSERT_FALSE(view["units"]["Interstitial"]["placements"].empty());
  for (const auto& [placement, entries] : view["units"]["Interstitial"]["placements"].items())
    for (const auto& e : entries)
      EXPECT_FALSE(e["ready"].get<bool>()) << placement;

  // Once a creative is in, it says so, as handing one out finds.
  ASSERT_TRUE(harness_.StepUntil(
      [&] { return service_->WhyUnavailable(AdUnit::Interstitial).kind == Kind::None; }, 60 * 60))
      << service_->WhyUnavailable(AdUnit::Interstitial).detail;
  EXPECT_TRUE(service_->IsAdAvailable(AdUnit::Interstitial)) << "what it says is what handing out finds";
}

TEST_F(CrossPromoInspect, NamesTheInstalledAppThatKeepsEveryCreativeOut) {
  Start("", PromotedApps());
  ASSERT_TRUE(harness_.StepUntil([&] { return WaterfallIn(); }, 600));
  harness_.StepSeconds(10);  // downloads of whatever may be fetched
  EXPECT_EQ(service_->GetAd(AdUnit::Interstitial), nullptr);
  const auto why = service_->WhyUnavailable(AdUnit::Interstitial);
  EXPECT_EQ(why.kind, Kind::AppInstalled);
  EXPECT_FALSE(why.detail.empty()) << "the promoted app's name";
  bool filtered = false;
  const nlohmann::json view = service_->Inspect();
  for (const auto& [placement, entries] : view["units"]["Interstitial"]["placements"].items())
    for (const auto& e : entries)
      filtered = filtered || e["filtered"].get<bool>();
  EXPECT_TRUE(filtered);
}

TEST_F(CrossPromoInspect, CreativesWhoseDownloadsFailedAreNotCachedForGood) {
  // Slower than the assets' 5 s time-out: every download fails.
  Start(R"({"faults": [{"route": "GET /creatives/*", "delaySeconds": 20}]})");
  ASSERT_TRUE(harness_.StepUntil([&] { return WaterfallIn(); }, 600));
  ASSERT_TRUE(harness_.StepUntil(
      [&] {
        return service_->WhyUnavailable(AdUnit::Interstitial).detail == "every creative's download failed";
      },
      60 * 60))
      << service_->WhyUnavailable(AdUnit::Interstitial).detail;
  EXPECT_EQ(service_->WhyUnavailable(AdUnit::Interstitial).kind, Kind::NotCached);
}

}  // namespace
}  // namespace crosspromo_tests
