// Adverts look like adverts: every one carries the "Ad" mark, the full-screen card is opaque and
// says when a rewarded video has earned its reward, the cross-promotion card lays out the promoted
// game's picture, name and call to action, and banners show a picture (or say what they are) in the
// band along the bottom edge. Read from the drawn pixels.
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/Video.h"
#include "platform/Device.h"
#include "platform/Java.h"
#include "platform/outside/StandInParts.h"
#include "platform/outside/WebViewStandIn.h"
#include "tests/platform/DeviceFixture.h"
#include "tests/render/RenderFixture.h"

namespace render_test {
namespace {

namespace parts = platform::outside::parts;

// Records the messages the web views send to their receiver object.
class Receiver final : public engine::Component {
 public:
  std::vector<std::string> messages;

 protected:
  void OnNativeMessage(std::string_view method, const std::string&) override {
    messages.emplace_back(method);
  }
};

struct PixelBox {
  glm::ivec2 min, max;  // engine screen pixels, origin bottom left, max exclusive
};

class AdvertDrawing : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    device_ = {platform_tests::ProfileFrom("{}")};
    platform::Device::Install(device_);
    platform::Device::SetInteractive(true);
    platform::outside::InstallWebViewAds();
    // A full-screen red picture stands for the game: red pixels mean the game shows, and their
    // absence means an advert covers it.
    AddImage(AddCanvas(), {0, 0}, glm::vec2(kSize), kRed);  // the game under the adverts
    receiver_ = engine::GameObject::Create("core_CrossPromo_Interstitials")->AddComponent<Receiver>();
  }
  void TearDown() override { platform::Device::Uninstall(); }

  static std::filesystem::path Creatives() {
    return std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services" / "creatives";
  }
  static std::string HostPage() {
    return (std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services" / "pages" / "host.html").string();
  }
  static std::string Content(const std::filesystem::path& file) {
    // Makes a JSON object of one entry that maps the page's asset placeholder to the file's path,
    // the form in which ShowInterstitial and ShowBanner are given their creative here.
    return nlohmann::json{{"$asset_path_0$", file.string()}}.dump();
  }

  // Where a widget lies on the screen.
  static PixelBox BoxOf(const std::string& name) {
    engine::GameObject* go = engine::GameObject::Find(name);
    EXPECT_NE(go, nullptr) << name;
    // An empty box has no pixels, so after the failure noted above the caller's counts and area
    // are 0.
    if (!go) return {};
    const auto* canvas = go->GetComponentInParent<engine::Canvas>();
    const float scale = canvas ? canvas->ScaleFactor() : 1.0f;
    const engine::Rect r = go->GetComponent<engine::RectTransform>()->WorldRect();
    // Rounds inwards to keep to pixels wholly inside the widget: edges at 10.3 and 20.7 give 11 to
    // 20, nine pixels. Edge pixels blended with what lies beside them stay out of the colour
    // counts.
    return {glm::ivec2(glm::ceil(r.min * scale)), glm::ivec2(glm::floor(r.Max() * scale))};
  }
  // Reads the frame drawn last, so a test has to render after the step that changed the scene. The
  // max edge is left out, which makes a full count equal to Area.
  int Count(const PixelBox& box, const std::function<bool(SDL_Color)>& test) const {
    int n = 0;
    for (int y = box.min.y; y < box.max.y; ++y)
      for (int x = box.min.x; x < box.max.x; ++x)
        n += test(At({x, y}));
    return n;
  }
  static int Area(const PixelBox& box) { return (box.max.x - box.min.x) * (box.max.y - box.min.y); }

  // The mark is a yellow tab with dark letters on it.
  void ExpectAdMark(const std::string& which) {
    SCOPED_TRACE(which);
    const PixelBox mark = BoxOf("AdMark");
    // A failed ASSERT leaves this helper, not the test that called it, so the remaining adverts
    // are still tried.
    ASSERT_GT(Area(mark), 50) << "the mark has room on the screen";
    // The limits are loose to allow for smoothed edges. A mark of 300 pixels needs more than 100
    // yellow and more than 10 dark ones.
    const int yellow = Count(mark, [](SDL_Color c) { return c.r > 220 && c.g > 170 && c.b < 110; });
    const int ink = Count(mark, [](SDL_Color c) { return c.r < 90 && c.g < 90 && c.b < 90; });
    EXPECT_GT(yellow, Area(mark) / 3) << "a yellow tab";
    EXPECT_GT(ink, Area(mark) / 30) << "with \"Ad\" written on it";
  }

  // Steps a frame between press and release, so the interface meets them one after the other.
  // Positions are screen pixels from the bottom left.
  void Tap(glm::vec2 at) {
    engine::Input::PointerDown(at);
    harness_.Step();
    engine::Input::PointerUp(at);
    harness_.Step();
  }
  static glm::vec2 Centre(const PixelBox& box) { return glm::vec2(box.min + box.max) * 0.5f; }

  Receiver* receiver_ = nullptr;
};

// Accepts shades near pure red, such as 220, 40, 40, and turns down an orange such as 220, 110,
// 40.
bool Red(SDL_Color c) {
  return c.r > 200 && c.g < 70 && c.b < 70;
}

TEST_F(AdvertDrawing, EveryAdvertCarriesTheAdMark) {
  const struct {
    const char* name;
    std::function<void()> show;
  } adverts[] = {
      {"the networks' full-screen card",
       [] {
         parts::ShowAdvertCard({"Rewarded video", "A stand-in advert", true, true}, 5, [] {});
       }},
      {"the networks' banner", [] { parts::ShowNetworkBanner(); }},
      {"a cross-promotion interstitial",
       [] {
         platform::Java::CallStatic("com.tarvolo.crosspromotion.WebViewInterstitial", "ShowInterstitial",
                                    {"8c1d4c0e-0000-4000-8000-000000000001", HostPage(),
                                     Content(Creatives() / "diner" / "video.mp4")});
       }},
      {"a cross-promotion banner",
       [] {
         platform::Java::CallStatic("com.tarvolo.crosspromotion.WebViewBanner", "ShowBanner",
                                    {"8c1d4c0e-0000-4000-8000-000000000002", HostPage(),
                                     Content(Creatives() / "carwash" / "banner.png")});
       }},
  };
  for (const auto& advert : adverts) {
    advert.show();
    harness_.Step();
    offscreen_->RenderFrame();
    ExpectAdMark(advert.name);
    // The same three calls clear up whichever advert was shown, so each also runs with nothing of
    // its kind on the screen. HideAdvertCard takes down the cross-promotion interstitial too,
    // since that uses the same card.
    parts::HideAdvertCard();
    parts::HideNetworkBanner();
    platform::Java::CallStatic("com.tarvolo.crosspromotion.WebViewBanner", "UnloadBanner", {});
    harness_.Step();
    EXPECT_TRUE(ColorNear(Render(kSize / 2), kRed)) << "gone with its advert";
  }
}

TEST_F(AdvertDrawing, TheFullScreenCardHidesTheGameEntirely) {
  for (const bool crossPromotion : {false, true}) {
    SCOPED_TRACE(crossPromotion ? "cross-promotion" : "network");
    if (crossPromotion) {
      platform::Java::CallStatic(
          "com.tarvolo.crosspromotion.WebViewInterstitial", "ShowInterstitial",
          {"8c1d4c0e-0000-4000-8000-000000000003", HostPage(), Content(Creatives() / "diner" / "video.mp4")});
    } else {
      parts::ShowAdvertCard({"Interstitial advert", "A stand-in advert", false, true}, 5, [] {});
    }
    harness_.Step();
    offscreen_->RenderFrame();
    const int red = Count({{0, 0}, kSize}, Red);
    EXPECT_EQ(red, 0) << "no pixel of the game shows through the card";
    // The background is the card's own colour, not a blend with what lies under it.
    EXPECT_TRUE(ColorNear(At({kSize.x / 2, 8}), {0.05f, 0.07f, 0.12f, 1}, 1));
    parts::HideAdvertCard();
    harness_.Step();
  }
}

TEST_F(AdvertDrawing, ARewardedCardCountsDownToTheRewardAndSaysWhenItIsEarned) {
  parts::ShowAdvertCard({"Rewarded video", "A stand-in advert", true, true}, 3, [] {});
  harness_.Step();
  auto* countdown = engine::GameObject::Find("AdvertCardCountdown")->GetComponent<engine::Text>();
  // The remaining time is rounded up: just under 3 s left reads 3, and about 1.5 s left reads 2.
  // After 1.5 + 1.6 = 3.1 s the wait of 3 s is over.
  EXPECT_EQ(countdown->text, "Reward in 3");
  harness_.StepSeconds(1.5);
  EXPECT_EQ(countdown->text, "Reward in 2");
  harness_.StepSeconds(1.6);
  EXPECT_EQ(countdown->text, "\xE2\x9C\x93 Reward earned");
  offscreen_->RenderFrame();
  const int green =
      Count(BoxOf("AdvertCardCountdown"), [](SDL_Color c) { return c.g > 180 && c.r < 140 && c.b < 160; });
  EXPECT_GT(green, 30) << "the earned reward shows in green";
}

TEST_F(AdvertDrawing, TheCrossPromotionCardShowsThePictureTheGamesNameAndACallToAction) {
  const auto video = Creatives() / "parkinglot" / "video.mp4";
  platform::Java::CallStatic("com.tarvolo.crosspromotion.WebViewInterstitial", "ShowInterstitial",
                             {"8c1d4c0e-0000-4000-8000-000000000004", HostPage(), Content(video)});
  harness_.Step();
  offscreen_->RenderFrame();
  // Heights count from the bottom, so a widget is above another when its min.y is greater than the
  // other's max.y.
  const PixelBox picture = BoxOf("CrossPromoCardPicture");
  const PixelBox title = BoxOf("CrossPromoCardTitle");
  const PixelBox action = BoxOf("CrossPromoCardAction");
  // Top to bottom, centred, filling the card rather than hugging its top edge.
  EXPECT_GT(picture.min.y, title.max.y);
  EXPECT_GT(title.min.y, action.max.y);
  EXPECT_GT(Area(picture), kSize.x * kSize.y / 6) << "a large picture";
  EXPECT_LT(picture.max.y, kSize.y - kSize.y / 10) << "clear of the top edge";
  EXPECT_LT(action.min.y, kSize.y / 3) << "the call to action in the lower part";
  EXPECT_NEAR(Centre(picture).x, kSize.x / 2.0f, 2);
  // The call passes an id, a page and a file path but no name, so the title has to be found from
  // the creative.
  EXPECT_EQ(engine::GameObject::Find("CrossPromoCardTitle")->GetComponent<engine::Text>()->text,
            "Parking Lot Rush")
      << "the name the creative carries";
  // The picture is the video's, not an empty frame: its blue sky is there.
  EXPECT_GT(Count(picture, [](SDL_Color c) { return c.b > 200 && c.r < 120; }), Area(picture) / 4);
  // The call to action is a green button; pressing it is the player's click.
  EXPECT_GT(Count(action, [](SDL_Color c) { return c.g > 150 && c.r < 100 && c.b < 120; }), Area(action) / 2);
  Tap(Centre(action));
  harness_.StepSeconds(0.5);
  // Exactly one message, so a single tap reported twice would fail as well.
  EXPECT_EQ(std::count(receiver_->messages.begin(), receiver_->messages.end(), "OnAdClicked"), 1);
}

TEST_F(AdvertDrawing, BannersFillTheBandAlongTheBottomEdge) {
  parts::ShowNetworkBanner();
  harness_.Step();
  offscreen_->RenderFrame();
  const PixelBox network = BoxOf("BannerStrip");
  EXPECT_GT(network.min.y, 0) << "clear of the edge";
  EXPECT_LT(network.max.y, kSize.y / 10) << "within the band kept for it";
  // It says what it is, in white, as the networks' card does.
  EXPECT_GT(Count(network, [](SDL_Color c) { return c.r > 220 && c.g > 220 && c.b > 220; }), 40);
  // Both banners use the object name BannerStrip; the first goes now so that BoxOf finds the
  // second.
  parts::HideNetworkBanner();

  const auto banner = Creatives() / "towtruck" / "banner.png";
  platform::Java::CallStatic("com.tarvolo.crosspromotion.WebViewBanner", "ShowBanner",
                             {"8c1d4c0e-0000-4000-8000-000000000005", HostPage(), Content(banner)});
  harness_.Step(2);
  offscreen_->RenderFrame();
  const PixelBox strip = BoxOf("BannerStrip");
  const auto picture = engine::VideoDecoder::FirstPictureOf(banner.string());
  // Stops here if the file can't be decoded, as the result is dereferenced right after.
  ASSERT_TRUE(picture);
  const float shape =
      static_cast<float>(picture->picture->Width()) / static_cast<float>(picture->picture->Height());
  // Rounding to whole pixels shifts the ratio, hence the slack: a strip of 320 by 50 is 6.40, but
  // read as 319 by 49 it is 6.51.
  EXPECT_NEAR(static_cast<float>(strip.max.x - strip.min.x) / static_cast<float>(strip.max.y - strip.min.y),
              shape, 0.3f)
      << "the strip takes the picture's shape";
  // The picture's orange shows across the strip.
  EXPECT_GT(Count(strip, [](SDL_Color c) { return c.r > 200 && c.g > 70 && c.g < 160 && c.b < 110; }),
            Area(strip) / 3);
}

TEST_F(AdvertDrawing, AnInterstitialShowsThePromotedGamesPictureUntilThePlayerClosesIt) {
  const auto banner = Creatives() / "diner" / "banner.png";
  platform::Java::CallStatic("com.tarvolo.crosspromotion.WebViewInterstitial", "ShowInterstitial",
                             {"8c1d4c0e-0000-4000-8000-000000000001", HostPage(), Content(banner)});
  harness_.Step();

  // The card covers the game; its picture is the banner file's, 640 canvas units wide at 1080.
  EXPECT_FALSE(ColorNear(Render({8, 8}), kRed)) << "the card covers the game";
  SDL_Surface* png = IMG_Load(banner.c_str());
  ASSERT_NE(png, nullptr) << IMG_GetError();
  // Converted to four bytes a pixel in red, green, blue, alpha order, which the pointer arithmetic
  // below relies on. The result is a copy, so the loaded surface can be freed at once.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(png);
  ASSERT_NE(rgba, nullptr);
  const float scale = static_cast<float>(kSize.x) / 1080.0f;
  // The picture sits 230 canvas units above the middle of the screen; scale turns canvas units
  // into pixels, 0.5 for a screen 540 wide.
  const glm::vec2 centre = glm::vec2(kSize) * 0.5f + glm::vec2(0, 230) * scale;
  const float width = 640 * scale, height = width * static_cast<float>(rgba->h) / static_cast<float>(rgba->w);
  for (const float fx : {0.2f, 0.5f, 0.8f}) {
    const int px = static_cast<int>(fx * static_cast<float>(rgba->w));
    // Rows are pitch bytes apart, which may be more than width times four. The file's rows run
    // downwards and the screen's upwards, so the middle row is used, where the two agree.
    const auto* p = static_cast<const Uint8*>(rgba->pixels) + (rgba->h / 2) * rgba->pitch + px * 4;
    // Finds where the middle of that file pixel falls on the screen. With a file 640 wide drawn
    // 320 wide, px 128 lies 128.5 * 320 / 640 = 64.25 pixels from the picture's left edge.
    const glm::ivec2 at(
        static_cast<int>(centre.x - width / 2 +
                         (static_cast<float>(px) + 0.5f) * width / static_cast<float>(rgba->w)),
        static_cast<int>(centre.y));
    // The slack of 12 allows for the blending that comes with drawing the picture at another size.
    EXPECT_TRUE(ColorNear(At(at), glm::vec4(p[0], p[1], p[2], 255) / 255.0f, 12)) << "picture at " << fx;
  }
  SDL_FreeSurface(rgba);
  EXPECT_GT(height, 0);

  // The close button (top right) ends the advert; the game shows again.
  const glm::vec2 close = glm::vec2(kSize) - glm::vec2(110) * scale;
  // The point is 110 canvas units in from the top and right edges, 55 pixels on a screen 540 wide.
  Tap(close);
  harness_.Step();
  EXPECT_EQ(engine::GameObject::Find("AdvertCard"), nullptr);
  EXPECT_TRUE(ColorNear(Render({8, 8}), kRed));
}

}  // namespace
}  // namespace render_test
