// The web-view units against the real local services and the web views' stand-in: ids, the show
// and its answers through both event paths, impressions once, hidden adverts refusing to show again
// (and saying so), the reward flag's parsing, the banner's own events.
#include <regex>
#include <set>

#include "framework/crosspromo/AssetsDownloadManager.h"
#include "framework/crosspromo/WebViewAds.h"
#include "platform/outside/WebViewStandIn.h"
#include "tests/framework/crosspromo/CrossPromoFixture.h"

namespace crosspromo_tests {
namespace {

using framework::crosspromo::AssetsDownloadManager;
using framework::crosspromo::BannerController;
using framework::crosspromo::InterstitialController;
using framework::crosspromo::RewardedController;
using framework::crosspromo::WebViewAd;

class WebViewAdsTest : public CrossPromoFixture {
 protected:
  void StartWithAds(platform::outside::WebViewAdsProfile webViews = {}) {
    profile_.sections["webViewAds"] = webViews;
    Start();
    platform::outside::InstallWebViewAds();
    ASSERT_TRUE(harness_.StepUntil([&] { return AllUnitsAvailable(); }, 600));
  }
  // Asks the service for an advert again on every call, so two calls give two objects. The result
  // is null both when nothing is handed out and when the advert is not a T.
  template <class T = WebViewAd>
  std::shared_ptr<T> Get(AdUnit unit) {
    return std::dynamic_pointer_cast<T>(service_->GetAd(unit));
  }
  struct Events {
    int shown = 0, hidden = 0, failed = 0, clicked = 0;
  };
  // Clears the counters and subscribes to one advert. The handlers add to events_, so that is the
  // place to read counts from; the returned value is a copy taken while they are still zero.
  // Handlers of an advert watched earlier stay subscribed and would add to the same counters.
  Events Watch(WebViewAd& ad) {
    events_ = {};
    ad.Shown.Add([this] { ++events_.shown; });
    ad.Hidden.Add([this] { ++events_.hidden; });
    ad.ShowFailed.Add([this] { ++events_.failed; });
    ad.Clicked.Add([this] { ++events_.clicked; });
    return events_;
  }
  // A running total that Watch does not reset, so a test that shows several adverts reads their
  // sum.
  int Impressions() const { return run_.stats.impressionsSent; }

  Events events_;
};

TEST_F(WebViewAdsTest, EveryAdvertHandedOutHasItsOwnLowerCaseGuid) {
  StartWithAds();
  // Groups of 8, 4, 4, 4 and 12 digits; A to F in upper case would not match.
  const std::regex guid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  auto a = Get(AdUnit::Banner);
  auto b = Get(AdUnit::Banner);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->Identifier(), b->Identifier());
  EXPECT_TRUE(std::regex_match(a->Identifier(), guid)) << a->Identifier();
  // No impression lies between the two Get calls, so the queue has not moved on: both adverts
  // promote the same game and differ by their identifiers.
  EXPECT_EQ(a->CurrentlyDisplayedAdInfo().promotedAppId, b->CurrentlyDisplayedAdInfo().promotedAppId);
  // The display content is JSON, and its entry for the first asset has to name the same local file
  // that the advert itself reports.
  EXPECT_EQ(nlohmann::json::parse(a->DisplayContent())["$asset_path_0$"], a->LocalContentAssetUrl());
  EXPECT_FALSE(a->LocalHostAssetUrl().empty());
}

TEST_F(WebViewAdsTest, AnInterstitialShowsReportsOneImpressionAndIsUsedUpWhenHidden) {
  StartWithAds({.click = true});
  auto ad = Get(AdUnit::Interstitial);
  ASSERT_TRUE(ad);
  Watch(*ad);
  ad->Show();
  // Long enough for the default duration to run out, so the shown, clicked and hidden events have
  // all arrived by the checks below.
  harness_.StepSeconds(6);
  EXPECT_EQ(events_.shown, 1);
  EXPECT_EQ(events_.clicked, 1);
  EXPECT_EQ(events_.hidden, 1);
  EXPECT_EQ(Impressions(), 1);
  EXPECT_TRUE(ad->IsDestroyed());
  // The controller has let go of the advert although the test still holds it through ad, which is
  // what makes the second Show below possible.
  EXPECT_EQ(InterstitialController::Controller()->LiveAdCount(), 0u);
  EXPECT_FALSE(platform::UrlOpener::Opened().empty()) << "the click opened the store page";

  // A second show refuses, and says so rather than leave the caller waiting.
  ad->Show();
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.failed, 1);
  // The counters go on from the first show, so a count still at 1 means that the refused show
  // raised no Shown. The log line below likewise stays at one, as the refusal comes before it is
  // written.
  EXPECT_EQ(events_.shown, 1);
  EXPECT_EQ(ConsoleCount("[CP] Show interstitial with id "), 1);
}

TEST_F(WebViewAdsTest, ASecondShownEventRaisesShownAgainWithoutASecondImpression) {
  StartWithAds({.durationSeconds = 100});
  auto ad = Get(AdUnit::Interstitial);
  Watch(*ad);
  ad->Show();
  harness_.StepSeconds(1);
  // Sends the event by hand through the static entry point, which finds the advert by its
  // identifier.
  InterstitialController::OnAndroidAdEventReceived(ad->Identifier(), "shown", "True");
  harness_.StepSeconds(1);
  // Shown is raised for both events, while the impression is tied to the advert and is sent the
  // first time.
  EXPECT_EQ(events_.shown, 2);
  EXPECT_EQ(Impressions(), 1);
}

TEST_F(WebViewAdsTest, AFailingWebViewRaisesShowFailedAndNoImpression) {
  StartWithAds({.showFails = true});
  for (AdUnit unit : {AdUnit::Banner, AdUnit::Interstitial, AdUnit::Rewarded}) {
    auto ad = Get(unit);
    ASSERT_TRUE(ad);
    // Watch starts the counters at zero for each unit, so the expected count is one failure per
    // pass and not a growing sum.
    Watch(*ad);
    ad->Show();
    harness_.StepSeconds(1);
    EXPECT_EQ(events_.failed, 1) << framework::crosspromo::ToString(unit);
    EXPECT_EQ(events_.shown, 0);
  }
  // Checked after the loop, so this one zero covers the three units together.
  EXPECT_EQ(Impressions(), 0);
}

TEST_F(WebViewAdsTest, TheRewardFollowsTheHiddenEventsData) {
  StartWithAds({.durationSeconds = 1000});
  // The data grants the reward when it spells "true" in whatever case: "TRUE" and "True" do, while
  // "yes", "false" and an empty string do not.
  const struct {
    const char* data;
    bool reward;
  } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"yes", false}, {"", false}, {"false", false}};
  for (const auto& c : cases) {
    // A new advert on every pass, because the hidden event destroys the one it is sent to. None of
    // them is shown first, so the data alone decides the result.
    auto ad = Get<framework::crosspromo::Rewarded>(AdUnit::Rewarded);
    ASSERT_TRUE(ad);
    std::vector<std::string> order;
    // The handlers hold references to the local order, which works because the event is sent and
    // its effects are checked within the same pass.
    ad->HiddenWithResult.Add([&](bool r) { order.push_back(r ? "result:true" : "result:false"); });
    ad->Hidden.Add([&] { order.push_back("hidden"); });
    RewardedController::OnAndroidAdEventReceived(ad->Identifier(), "hidden", c.data);
    // The result has to come before the plain Hidden, so a listener to Hidden can already rely on
    // GrantReward. No step lies in between: both events are raised before the call returns.
    EXPECT_EQ(order, (std::vector<std::string>{c.reward ? "result:true" : "result:false", "hidden"}))
        << c.data;
    EXPECT_EQ(ad->GrantReward(), c.reward);
    EXPECT_TRUE(ad->IsDestroyed());
  }
  // No advert has this identifier. The event is logged and dropped, as can happen when an answer
  // arrives after its advert has gone.
  RewardedController::OnAndroidAdEventReceived("gone", "hidden", "true");
  EXPECT_EQ(ConsoleCount("Received a 'hidden' event for rewarded which is no longer available."), 1);
}

TEST_F(WebViewAdsTest, ARewardedVideoWatchedToTheEndThroughTheListener) {
  StartWithAds();
  auto ad = Get<framework::crosspromo::Rewarded>(AdUnit::Rewarded);
  Watch(*ad);
  // Starts as false, so the check below fails both when the result is negative and when
  // HiddenWithResult is not raised at all.
  bool rewarded = false;
  ad->HiddenWithResult.Add([&](bool r) { rewarded = r; });
  ad->Show();
  harness_.StepSeconds(6);
  EXPECT_EQ(events_.shown, 1);
  EXPECT_TRUE(rewarded);
  EXPECT_EQ(events_.hidden, 1);
  // The test sends no event itself here. This line shows that the web view's own answer came in
  // through the static entry point, with the identifier, the event name and its data in that
  // order.
  EXPECT_EQ(ConsoleCount("ENTER callback OnAndroidAdEventReceived: " + ad->Identifier() + " shown true"), 1);
}

TEST_F(WebViewAdsTest, ABannerHiddenEventOnlyLogsAndTheBannerShowsAgain) {
  StartWithAds();
  auto banner = Get(AdUnit::Banner);
  Watch(*banner);
  banner->Show();
  harness_.StepSeconds(1);
  // For a banner this event does not mean the end, unlike for the other two units: it writes a
  // line and leaves the banner usable.
  BannerController::OnAndroidAdEventReceived(banner->Identifier(), "hidden", "");
  EXPECT_EQ(ConsoleCount("[CP] Banner hidden."), 1);
  EXPECT_FALSE(banner->IsDestroyed());
  // Hide and Show on the same object show it a second time. In the totals below that gives two
  // Shown and one Hidden, but still one impression, since it is the same advert.
  banner->Hide();
  banner->Show();
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.shown, 2);
  EXPECT_EQ(events_.hidden, 1);
  EXPECT_EQ(Impressions(), 1);

  // An event name the banner does not know is reported with its name, identifier and data, and
  // changes nothing else that is checked here.
  BannerController::OnAndroidAdEventReceived(banner->Identifier(), "closed", "x");
  EXPECT_EQ(ConsoleCount("[CP] Unrecognized ad event closed for banner with id " + banner->Identifier() +
                         " and data: x"),
            1);
}

TEST_F(WebViewAdsTest, ABannerHiddenBeforeItsWebViewAnsweredIsNeitherShownNorImpressed) {
  StartWithAds();
  auto banner = Get(AdUnit::Banner);
  Watch(*banner);
  // The show count is compared with its value at this point rather than with zero, so the test
  // does not depend on what the start-up did.
  const int shownBefore = run_.shows.banners;
  // There is no step between Show and Hide, so the web view's answer can only be handled when the
  // banner is already hidden. That late answer must not count as a show.
  banner->Show();
  banner->Hide();  // a full-screen advert came in the same frame
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.shown, 0);
  EXPECT_EQ(Impressions(), 0);
  EXPECT_EQ(run_.shows.banners, shownBefore);
  banner->Show();  // and back after it
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.shown, 1);
  // The cancelled show did not use up the impression: it is still due and is sent with the first
  // show that really happens.
  EXPECT_EQ(Impressions(), 1);
  EXPECT_EQ(run_.shows.banners, shownBefore + 1);
}

TEST_F(WebViewAdsTest, ASecondBannerOverridesTheFirstAndUnloadingForgetsIt) {
  StartWithAds();
  auto first = Get(AdUnit::Banner);
  auto second = Get(AdUnit::Banner);
  first->Show();
  harness_.StepSeconds(1);
  // The first banner is still up here; showing the second one over it is what triggers the
  // override and its warning.
  second->Show();
  harness_.StepSeconds(1);
  EXPECT_TRUE(first->IsDestroyed()) << "the Java side reported it overridden";
  EXPECT_EQ(ConsoleCount("[CP] You've shown another banner w/o properly destroying previous banner."), 1);
  // Being overridden destroys the first banner but does not take it out of the controller's count.
  // The explicit Destroy below lowers the count by one.
  EXPECT_EQ(BannerController::Controller()->LiveAdCount(), 2u);
  second->Destroy();
  harness_.StepSeconds(1);
  EXPECT_EQ(BannerController::Controller()->LiveAdCount(), 1u);
}

TEST_F(WebViewAdsTest, EventsWithoutAControllerAreLoggedAndDropped) {
  StartWithAds();
  // The event entry points are static, so they can still be called once the core is down and there
  // is no controller in which to look up the identifier. Each unit then writes its own line.
  framework::core::Core::ShutDown();
  BannerController::OnAndroidAdEventReceived("a", "shown", "true");
  InterstitialController::OnAndroidAdEventReceived("a", "shown", "true");
  RewardedController::OnAndroidAdEventReceived("a", "shown", "true");
  EXPECT_EQ(ConsoleCount("[CP] Banner event received, but the controller is not set!"), 1);
  EXPECT_EQ(ConsoleCount("[CP] Interstitial event received, but the controller is not set!"), 1);
  EXPECT_EQ(ConsoleCount("[CP] Rewarded event received, but the controller is not set!"), 1);
}

// [SECTION] Hostile creatives

// A PNG of a few hundred bytes that declares a 16000x16000 picture (256 MB of pixels once decoded);
// its pixel data stops after the first rows.
std::string PictureBomb() {
  // The CRC-32 that PNG puts after every chunk, worked out bit by bit. The term in brackets is all
  // ones when the lowest bit of c is set and zero otherwise, so the polynomial is mixed in just
  // for set bits.
  const auto crc = [](std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k)
        c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  // PNG stores its numbers with the highest byte first: 16000 is 0x3E80 and becomes the bytes 00
  // 00 3E 80.
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // The length counts the data alone, while the checksum covers the type and the data. Both have
  // to be right, or a decoder could refuse the file for a damaged chunk before the declared size
  // matters.
  const auto chunk = [&](std::string_view type, const std::string& data) {
    const std::string body = std::string(type) + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc(body));
  };
  // Width, height and five single bytes make the 13 bytes of an IHDR chunk.
  const std::string header = be32(16000) + be32(16000) + std::string{8, 0, 0, 0, 0};  // 8-bit grey
  // A zlib stream holding one stored block: the first row (its filter byte and 16000 zeros) and a bit.
  const std::uint16_t stored = 16384;
  // After the two-byte zlib header, the zero byte announces a stored block that is not the last
  // one. Its length follows with the low byte first, then the same length inverted: 16384 is
  // 0x4000, so the bytes are 00 40 FF BF.
  const std::string pixels =
      std::string{0x78, 0x01, 0x00} +
      std::string{static_cast<char>(stored & 0xFF), static_cast<char>(stored >> 8),
                  static_cast<char>(~stored & 0xFF), static_cast<char>((~stored >> 8) & 0xFF)} +
      std::string(stored, '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", pixels) +
         chunk("IEND", "");
}

// The local services serve their content with two creatives made hostile: the first game's banner
// pictures are picture bombs, and the second game's video is larger than any creative may be.
class HostileCreativesTest : public WebViewAdsTest {
 protected:
  // The changes are made in a copy, so the shared content stays as it is, and before StartWithAds,
  // so the services have the altered files from the beginning. The copy lies beside the data
  // directory and not in it, because the last test searches the data directory for files that are
  // too large.
  void SetUp() override {
    servicesDir_ = harness_.DataDir().parent_path() / (harness_.DataDir().filename().string() + "-served");
    fs::copy(fs::path(ROADSIDE_CONTENT_DIR) / "services", servicesDir_, fs::copy_options::recursive);
    for (const char* name : {"banner.png", "banner_ipad.png"})
      std::ofstream(servicesDir_ / "creatives" / "parkinglot" / name, std::ios::binary) << PictureBomb();
    // Twelve bytes of MP4 header plus the full limit in zeros make the file 12 bytes too large.
    // The length is given because the text begins with NUL, and the literal is split so that the
    // "f" is not read as another digit of the hex escape.
    std::ofstream(servicesDir_ / "creatives" / "carwash" / "video.mp4", std::ios::binary)
        << std::string(
               "\0\0\0\x18"
               "ftypmp42",
               12)
        << std::string(AssetsDownloadManager::kMaxCreativeBytes, '\0');
    StartWithAds();
  }
  // Runs for a failed test too, so the large copy does not stay on the disk.
  ~HostileCreativesTest() override { fs::remove_all(servicesDir_); }
};

// The web view would show an empty card for a picture the decoder refuses, and it would be paid as
// an impression: the show fails with a line instead, the file leaves the cache, and the next banner
// is the next game's.
TEST_F(HostileCreativesTest, ABannerWhosePictureCannotBeDecodedFailsToShowAndTheNextGameIsShown) {
  // The banner is handed out although its picture is bad: having the file in the cache is enough
  // for that, and the picture's content matters when it is shown.
  auto bomb = Get(AdUnit::Banner);
  ASSERT_TRUE(bomb);
  ASSERT_EQ(bomb->CurrentlyDisplayedAdInfo().promotedAppId, "com.qvgames.parkinglot");
  // Kept in a variable because the failed show removes the file, and the log line and the check of
  // the cache below both need its path.
  const std::string file = bomb->LocalContentAssetUrl();
  ASSERT_TRUE(fs::exists(file));
  Watch(*bomb);
  bomb->Show();
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.failed, 1);
  EXPECT_EQ(events_.shown, 0);
  EXPECT_EQ(Impressions(), 0);
  EXPECT_EQ(run_.shows.banners, 0);
  EXPECT_EQ(ConsoleCount("[CP] The banner " + bomb->Identifier() + " is not shown: its creative " + file +
                         " cannot be decoded"),
            1);
  EXPECT_FALSE(fs::exists(file)) << "dropped from the cache";
  EXPECT_EQ(engine::GameObject::FindIncludingInactive("CrossPromoBanner"), nullptr) << "no card went up";

  // The next game's picture may still have to be downloaded, so the unit is given time to become
  // available again.
  ASSERT_TRUE(harness_.StepUntil([&] { return service_->IsAdAvailable(AdUnit::Banner); }, 600));
  auto next = Get(AdUnit::Banner);
  ASSERT_TRUE(next);
  EXPECT_NE(next->CurrentlyDisplayedAdInfo().promotedAppId, "com.qvgames.parkinglot");
  Watch(*next);
  next->Show();
  harness_.StepSeconds(1);
  EXPECT_EQ(events_.shown, 1);
  // The one impression of the run belongs to this banner; the count was still zero after the
  // failed one.
  EXPECT_EQ(Impressions(), 1);
}

// A creative file larger than the bound fails as a download: nothing of it is cached, and the unit
// passes over the game that needs it.
TEST_F(HostileCreativesTest, AVideoLargerThanACreativeMayBeIsNeitherCachedNorHandedOut) {
  auto first = Get(AdUnit::Interstitial);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->CurrentlyDisplayedAdInfo().promotedAppId, "com.qvgames.parkinglot");
  // Brings the second game to the front of the queue, so that its video is the one needed next.
  service_->GetAdUnitController(AdUnit::Interstitial)->AdvanceQueue("default");  // as its impression does
  const std::string video = server_->Url() + "/creatives/carwash/video.mp4";
  ASSERT_TRUE(
      harness_.StepUntil([&] { return service_->GetAssetsDownloadManager()->HasFailed(video); }, 1200));
  EXPECT_EQ(ConsoleCount("[CP] The download of " + video + " failed: The answer is larger than " +
                         std::to_string(AssetsDownloadManager::kMaxCreativeBytes) + " bytes"),
            1);
  // The queue goes on around it: the games after it are handed out, never it.
  std::set<std::string> handedOut;
  // Six rounds of taking an advert and moving the queue on. The ASSERT inside makes sure that the
  // unusable game does not leave the unit empty in any of them.
  for (int i = 0; i < 6; ++i) {
    harness_.StepSeconds(1);
    auto ad = Get(AdUnit::Interstitial);
    ASSERT_TRUE(ad);
    handedOut.insert(ad->CurrentlyDisplayedAdInfo().promotedAppId);
    service_->GetAdUnitController(AdUnit::Interstitial)->AdvanceQueue("default");
  }
  EXPECT_FALSE(handedOut.contains("com.qvgames.carwash"));
  EXPECT_TRUE(handedOut.contains("com.qvgames.towtruck"));
  // Searches the whole data directory and not just the expected file name, so a partly written
  // download under another name would be found as well.
  for (const auto& entry : fs::recursive_directory_iterator(harness_.DataDir())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_LE(entry.file_size(), AssetsDownloadManager::kMaxCreativeBytes) << entry.path();
  }
}

}  // namespace
}  // namespace crosspromo_tests
