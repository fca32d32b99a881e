// The order of adverts on the device, read back from the device log of a greedy session whose remote
// configuration gives the publisher's own units every third turn of each kind: the banner's showings
// alternate cross-promotion, network, network; interstitials and rewarded videos never let a third
// network advert pass the cross-promotion turn; and the banner is off the screen for the whole of
// every full-screen advert, network or cross-promotion, and back once it is over.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/RunRoadside.h"

namespace {

constexpr const char* kWebBanner = "com.tarvolo.crosspromotion.WebViewBanner";
constexpr const char* kNetwork = "MediationSdk";
// One frame of a headless run, and a little: the banner goes in the frame its advert is reported up.
constexpr double kFrameSlack = 2.0 / 60.0;
// A network video's reward comes about a second after it closes; the banner follows the outcome.
constexpr double kBannerBackWithin = 2.5;

struct Entry {
  double time;
  std::string kind, who, what;
  nlohmann::json args;
};

std::vector<Entry> DeviceLog(const std::filesystem::path& path) {
  std::vector<Entry> entries;
  for (const auto& line : e2e::ReadJsonLines(path)) {
    if (!line.is_object()) continue;
    Entry e{line.value("time", 0.0), line.value("kind", ""), "", "",
            line.value("args", nlohmann::json::array())};
    for (const char* who : {"class", "object", "service"})
      if (line.contains(who) && line[who].is_string()) e.who = line[who];
    for (const char* what : {"method", "event"})
      if (line.contains(what) && line[what].is_string()) e.what = line[what];
    entries.push_back(std::move(e));
  }
  return entries;
}

bool Arg(const Entry& e, std::size_t i, const char* text) {
  return e.args.is_array() && e.args.size() > i && e.args[i].is_string() && e.args[i] == text;
}

// The rewarded web view's answers come through its listener: OnAdEventReceived(id, event, data).
bool ListenerSays(const Entry& e, const char* event) {
  return e.what == "OnAdEventReceived" && Arg(e, 1, event);
}

// What reached the screen, in order: 'N' the network's advert, 'C' a cross-promotion unit.
struct Shows {
  std::string banners, interstitials, rewarded;
};

Shows ShowOrder(const std::vector<Entry>& log) {
  Shows shows;
  for (const auto& e : log) {
    if (e.kind == "call" && e.who == kWebBanner && e.what == "ShowBanner") shows.banners += 'C';
    // The network's first banner is shown by loading it; later ones by making it visible.
    if (e.kind == "call" && e.who == kNetwork &&
        (e.what == "requestBanner" || (e.what == "showBanner" && Arg(e, 1, "true"))))
      shows.banners += 'N';
    if (e.kind == "answer" && e.what == "InterstitialShown") shows.interstitials += 'N';
    if (e.kind == "message" && e.what == "OnAdShown") shows.interstitials += 'C';
    if (e.kind == "answer" && e.what == "RewardedVideoShown") shows.rewarded += 'N';
    if (ListenerSays(e, "shown") && Arg(e, 2, "true")) shows.rewarded += 'C';
  }
  return shows;
}

// A turn of 3: after two network adverts the next one is the publisher's own. A cross-promotion
// unit may also stand in earlier when the network has nothing ready, which starts the count again.
void ExpectEveryThirdIsCrossPromotion(const std::string& order, const char* what) {
  SCOPED_TRACE(std::string(what) + " " + order);
  int sinceCrossPromo = 0, turnsTaken = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (sinceCrossPromo == 2) {
      EXPECT_EQ(order[i], 'C') << "show " << i + 1 << " was the cross-promotion turn";
      ++turnsTaken;
    }
    sinceCrossPromo = order[i] == 'C' ? 0 : sinceCrossPromo + 1;
  }
  EXPECT_GE(turnsTaken, 2);
}

class AdRotation : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = e2e::ScratchDir("rotation");
    const auto config = e2e::RemoteConfigWith(
        dir_,
        {{"ZorqBannerInterval", "3"}, {"ZorqInterstitialInterval", "3"}, {"ZorqRewardedInterval", "3"}});
    run_ = e2e::RunRoadside("--headless --seconds 900 --seed 3 --quiet --remote-config '" + config.string() +
                                "'" + e2e::LogFlags(dir_),
                            dir_);
    log_ = DeviceLog(dir_ / "device.jsonl");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static inline std::filesystem::path dir_;
  static inline e2e::Run run_;
  static inline std::vector<Entry> log_;
};

TEST_F(AdRotation, TheRunKeepsEveryPromise) {
  ASSERT_EQ(run_.exitCode, 0) << run_.output;
  EXPECT_EQ(e2e::BrokenPromises(dir_), "");
}

TEST_F(AdRotation, EveryThirdShowOfEachKindIsACrossPromotionUnit) {
  ASSERT_EQ(run_.exitCode, 0) << run_.output;
  const Shows shows = ShowOrder(log_);
  // The banner's showings are counted whatever is ready, so they keep the strict pattern.
  ASSERT_GE(shows.banners.size(), 9u);
  for (std::size_t i = 0; i < shows.banners.size(); ++i)
    EXPECT_EQ(shows.banners[i], i % 3 == 0 ? 'C' : 'N')
        << "banner showing " << i + 1 << " of " << shows.banners;
  ExpectEveryThirdIsCrossPromotion(shows.interstitials, "interstitials");
  ExpectEveryThirdIsCrossPromotion(shows.rewarded, "rewarded");

  // The report's figures by source are the same shows.
  const auto& bySource = run_.report["ads"]["shown_by_source"];
  auto count = [](const std::string& order, char source) {
    return static_cast<int>(std::count(order.begin(), order.end(), source));
  };
  EXPECT_EQ(bySource["network"]["interstitials"], count(shows.interstitials, 'N')) << bySource.dump();
  EXPECT_EQ(bySource["crosspromo"]["interstitials"], count(shows.interstitials, 'C')) << bySource.dump();
  EXPECT_EQ(bySource["network"]["rewarded"], count(shows.rewarded, 'N')) << bySource.dump();
  EXPECT_EQ(bySource["crosspromo"]["rewarded"], count(shows.rewarded, 'C')) << bySource.dump();
  EXPECT_GE(bySource["network"]["banners"].get<int>(), 1) << bySource.dump();
  EXPECT_GE(bySource["crosspromo"]["banners"].get<int>(), 1) << bySource.dump();
  EXPECT_EQ(run_.report["ads"]["rewarded"]["failed"], 0);
}

TEST_F(AdRotation, TheBannerIsOffTheScreenDuringEveryFullScreenAdvertAndBackAfterIt) {
  ASSERT_EQ(run_.exitCode, 0) << run_.output;
  struct FullScreen {
    std::string kind;
    double start = 0, end = -1;
    bool bannerBefore = false, bannerDuring = false, bannerBack = false;
  };
  std::vector<FullScreen> adverts;
  std::vector<double> bannerShowCalls;
  bool crossPromoBanner = false, networkBanner = false;
  for (const auto& e : log_) {
    const bool call = e.kind == "call";
    bool bannerShowCall = false;
    if (call && e.who == kWebBanner) {
      if (e.what == "ShowBanner") crossPromoBanner = bannerShowCall = true;
      if (e.what == "HideBanner" || e.what == "UnloadBanner") crossPromoBanner = false;
    }
    if (call && e.who == kNetwork && e.what == "requestBanner") bannerShowCall = true;
    if (call && e.who == kNetwork && e.what == "showBanner")
      networkBanner = bannerShowCall = Arg(e, 1, "true");
    if (bannerShowCall) bannerShowCalls.push_back(e.time);
    const bool bannerUp = crossPromoBanner || networkBanner;

    const char* started = e.what == "InterstitialShown"                   ? "network interstitial"
                          : e.what == "RewardedVideoShown"                ? "network video"
                          : e.what == "OnAdShown"                         ? "cross-promotion interstitial"
                          : ListenerSays(e, "shown") && Arg(e, 2, "true") ? "cross-promotion video"
                                                                          : nullptr;
    const bool ended = e.what == "InterstitialDismissed" || e.what == "RewardedVideoClosed" ||
                       e.what == "OnAdHidden" || ListenerSays(e, "hidden");
    if (started) {
      FullScreen advert;
      advert.kind = started;
      advert.start = e.time;
      advert.bannerBefore = bannerUp || (!bannerShowCalls.empty() && bannerShowCalls.back() == e.time);
      adverts.push_back(advert);
    }
    auto* up = !adverts.empty() && adverts.back().end < 0 ? &adverts.back() : nullptr;
    if (up && ended)
      up->end = e.time;
    else if (up && e.time > up->start + kFrameSlack && (bannerUp || bannerShowCall))
      up->bannerDuring = true;
  }
  for (auto& advert : adverts)
    for (const double t : bannerShowCalls)
      if (advert.end >= 0 && t >= advert.end && t <= advert.end + kBannerBackWithin) advert.bannerBack = true;

  std::set<std::string> kinds;
  int wanted = 0;
  for (const auto& advert : adverts) {
    SCOPED_TRACE(advert.kind + " at " + std::to_string(advert.start) + " s");
    kinds.insert(advert.kind);
    EXPECT_FALSE(advert.bannerDuring);
    if (advert.end < 0 || !advert.bannerBefore) continue;
    ++wanted;
    EXPECT_TRUE(advert.bannerBack);
  }
  EXPECT_EQ(kinds.size(), 4u) << "every kind of full-screen advert was seen";
  EXPECT_GE(wanted, 10) << "most adverts came while the banner was up";
}

}  // namespace
