// Pictures that logic fills: a RawImage shows its RenderTexture stretched over its rectangle in both
// renderers (the window's uploads it only when the texture changed).

#include <filesystem>

#include "engine/Video.h"
#include "render/SceneDrawer.h"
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
  for (int i = 1; i < 4 * 2 * 4; i += 4)
    texture_->Pixels()[i] = 0;  // magenta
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
      const auto* p =
          static_cast<const Uint8*>(surface->pixels) + (kSize.y - 1 - yFromBottom) * surface->pitch + x * 4;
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

}  // namespace
}  // namespace render_test
