// Pictures that logic fills: a RawImage shows its RenderTexture stretched over its rectangle in both
// renderers (the window's uploads it only when the texture changed), and the publisher's web-view
// advert card shows the promoted game's picture above its countdown until the player closes it.
#include <SDL2/SDL_image.h>

#include <filesystem>

#include "engine/Video.h"
#include "platform/Device.h"
#include "platform/Java.h"
#include "platform/outside/WebViewStandIn.h"
#include "render/SceneDrawer.h"
#include "tests/platform/DeviceFixture.h"
#include "tests/render/RenderFixture.h"

namespace render_test {
namespace {

// Left half one colour, right half another.
std::shared_ptr<engine::RenderTexture> Halves(glm::u8vec4 left, glm::u8vec4 right) {
  auto texture = std::make_shared<engine::RenderTexture>(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const glm::u8vec4 c = x < 2 ? left : right;
      std::copy(&c[0], &c[0] + 4, texture->Pixels() + y * texture->Stride() + x * 4);
    }
  texture->MarkChanged();
  return texture;
}

class PictureDrawing : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    canvas_ = AddCanvas();
    AddImage(canvas_, {0, 0}, glm::vec2(kSize), kWhite);
    raw_ = AddWidget(canvas_, {80, 200}, {200, 100}, "Square")->AddComponent<engine::RawImage>();
    raw_->texture = texture_ = Halves({255, 0, 0, 255}, {0, 0, 255, 255});
  }
  engine::GameObject* canvas_ = nullptr;
  engine::RawImage* raw_ = nullptr;
  std::shared_ptr<engine::RenderTexture> texture_;  // what the picture's owner (a video) writes
};

TEST_F(PictureDrawing, TheTexturesPictureFillsTheRectangleAndFollowsItsChanges) {
  EXPECT_TRUE(ColorNear(Render({100, 250}), kRed)) << "left half";
  EXPECT_TRUE(ColorNear(At({260, 250}), kBlue)) << "right half";
  EXPECT_TRUE(ColorNear(At({70, 250}), kWhite)) << "outside the rectangle";

  // A new picture (a video's next frame) shows in the next frame drawn.
  std::fill(texture_->Pixels(), texture_->Pixels() + 4 * 4 * 2, std::uint8_t{255});
  for (int i = 1; i < 4 * 2 * 4; i += 4) texture_->Pixels()[i] = 0;  // magenta
  texture_->MarkChanged();
  EXPECT_TRUE(ColorNear(Render({100, 250}), {1, 0, 1, 1}));

  // The colour and the group alpha tint it; no texture draws nothing.
  raw_->color = {1, 1, 1, 0.5f};
  EXPECT_TRUE(ColorNear(Render({100, 250}), {1, 0.5f, 1, 1}, 4));
  raw_->texture.reset();
  EXPECT_TRUE(ColorNear(Render({100, 250}), kWhite));
}

TEST_F(PictureDrawing, TheWindowsRendererUploadsThePictureOnlyWhenItChanged) {
  // The window draws through an SDL renderer rather than into a surface of its own.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSize.x, kSize.y, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  {
    render::SceneDrawer drawer(renderer);
    const auto pixel = [&](int x, int yFromBottom) {
      const auto* p = static_cast<const Uint8*>(surface->pixels) + (kSize.y - 1 - yFromBottom) * surface->pitch + x * 4;
      return SDL_Color{p[0], p[1], p[2], p[3]};
    };
    drawer.Draw(kSize);
    drawer.Draw(kSize);
    EXPECT_EQ(drawer.Stats().pictureUploads, 1u) << "unchanged pictures are not sent again";
    EXPECT_TRUE(ColorNear(pixel(100, 250), kRed));
    EXPECT_TRUE(ColorNear(pixel(260, 250), kBlue));

    texture_->Pixels()[0] = 0;
    texture_->Pixels()[1] = 255;
    texture_->MarkChanged();
    drawer.Draw(kSize);
    EXPECT_EQ(drawer.Stats().pictureUploads, 2u);

    // A texture that is gone leaves nothing behind; a new one is uploaded.
    raw_->texture = Halves({0, 255, 0, 255}, {0, 255, 0, 255});
    drawer.Draw(kSize);
    EXPECT_EQ(drawer.Stats().pictureUploads, 3u);
    EXPECT_TRUE(ColorNear(pixel(260, 250), kGreen));
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

class WebViewCardDrawing : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    device_ = {platform_tests::ProfileFrom("{}")};
    platform::Device::Install(device_);
    platform::Device::SetInteractive(true);
    platform::outside::InstallWebViewAds();
    AddImage(AddCanvas(), {0, 0}, glm::vec2(kSize), kRed);
  }
  void TearDown() override { platform::Device::Uninstall(); }

  static std::filesystem::path Services() { return std::filesystem::path(ROADSIDE_CONTENT_DIR) / "services"; }

  // A tap at an engine screen position, through the pointer path.
  void Tap(glm::vec2 at) {
    engine::Input::PointerDown(at);
    harness_.Step();
    engine::Input::PointerUp(at);
    harness_.Step();
  }
};

TEST_F(WebViewCardDrawing, AnInterstitialShowsThePromotedGamesPictureUntilThePlayerClosesIt) {
  const auto banner = Services() / "creatives" / "diner" / "banner.png";
  platform::Java::CallStatic("com.tarvolo.crosspromotion.WebViewInterstitial", "ShowInterstitial",
                             {"8c1d4c0e-0000-4000-8000-000000000001", (Services() / "pages" / "host.html").string(),
                              nlohmann::json{{"$asset_path_0$", banner.string()}}.dump()});
  harness_.Step();

  // The card covers the game; its picture is the banner file's, 600 canvas units wide at 1080.
  EXPECT_FALSE(ColorNear(Render({8, 8}), kRed)) << "the card covers the game";
  SDL_Surface* png = IMG_Load(banner.c_str());
  ASSERT_NE(png, nullptr) << IMG_GetError();
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(png);
  ASSERT_NE(rgba, nullptr);
  const float scale = static_cast<float>(kSize.x) / 1080.0f;
  const glm::vec2 centre = glm::vec2(kSize) * 0.5f + glm::vec2(0, 640) * scale;
  const float width = 600 * scale, height = width * static_cast<float>(rgba->h) / static_cast<float>(rgba->w);
  for (const float fx : {0.2f, 0.5f, 0.8f}) {
    const int px = static_cast<int>(fx * static_cast<float>(rgba->w));
    const auto* p = static_cast<const Uint8*>(rgba->pixels) + (rgba->h / 2) * rgba->pitch + px * 4;
    const glm::ivec2 at(static_cast<int>(centre.x - width / 2 + (static_cast<float>(px) + 0.5f) * width / static_cast<float>(rgba->w)),
                        static_cast<int>(centre.y));
    EXPECT_TRUE(ColorNear(At(at), glm::vec4(p[0], p[1], p[2], 255) / 255.0f, 12)) << "picture at " << fx;
  }
  SDL_FreeSurface(rgba);
  EXPECT_GT(height, 0);

  // The close button (top right) ends the advert; the game shows again.
  const glm::vec2 close = glm::vec2(kSize) - glm::vec2(110) * scale;
  Tap(close);
  harness_.Step();
  EXPECT_EQ(engine::GameObject::FindIncludingInactive("AdvertCard"), nullptr);
  EXPECT_TRUE(ColorNear(Render({8, 8}), kRed));
}

}  // namespace
}  // namespace render_test
