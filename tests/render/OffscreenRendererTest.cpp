// The off-screen host: PNG output, rendering at its own size (square screenshots) without moving the
// layout of the screen the game runs on, and refusing what it cannot make.
#include <SDL2/SDL_image.h>

#include "tests/render/RenderFixture.h"

namespace render_test {
namespace {

class Offscreen : public RenderTest {};

TEST_F(Offscreen, WritesTheLastFrameAsAPngThatReadsBackTheSame) {
  AddCamera();
  AddImage(AddCanvas(), {10, 10}, {100, 50}, kRed);
  offscreen_->RenderFrame();
  const auto file = harness_.DataDir() / "frame.png";
  ASSERT_TRUE(offscreen_->WritePng(file));

  SDL_Surface* loaded = IMG_Load(file.c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->w, kSize.x);
  EXPECT_EQ(rgba->h, kSize.y);
  // File rows run top down; engine screen y runs bottom up.
  for (glm::ivec2 at : {glm::ivec2{50, 30}, glm::ivec2{200, 500}}) {
    const auto* p = static_cast<const Uint8*>(rgba->pixels) + (kSize.y - 1 - at.y) * rgba->pitch + at.x * 4;
    const SDL_Color expected = At(at);
    EXPECT_TRUE(Same(SDL_Color{p[0], p[1], p[2], p[3]}, expected)) << at.x << ", " << at.y;
    EXPECT_EQ(p[3], 255) << "frames are opaque";
  }
  SDL_FreeSurface(rgba);
  EXPECT_TRUE(ColorNear(At({50, 30}), kRed));
}

TEST_F(Offscreen, WritingWhereNoFileCanBeMadeFails) {
  offscreen_->RenderFrame();
  EXPECT_FALSE(offscreen_->WritePng(harness_.DataDir() / "no such folder" / "frame.png"));
}

TEST_F(Offscreen, RefusesAnEmptySize) {
  EXPECT_EQ(render::OffscreenRenderer::Create({0, 100}), nullptr);
  EXPECT_EQ(render::OffscreenRenderer::Create({100, -1}), nullptr);
}

// A square screenshot taken while the game runs portrait: laid out for the square, and the running
// screen keeps its size for hit-testing.
TEST_F(Offscreen, RendersAtItsOwnSizeAndPutsTheScreenSizeBack) {
  auto* canvas = AddCanvas();
  auto* corner = engine::GameObject::Create("Top Right", canvas);
  auto* rect = corner->AddComponent<engine::RectTransform>();
  rect->anchorMin = rect->anchorMax = rect->pivot = {1, 1};
  rect->sizeDelta = {40, 40};
  corner->AddComponent<engine::Image>()->color = kGreen;

  auto square = render::OffscreenRenderer::Create({500, 500});
  ASSERT_NE(square, nullptr);
  square->RenderFrame();
  EXPECT_EQ(engine::Input::ScreenSize(), glm::vec2(kSize));
  EXPECT_TRUE(ColorNear(square->PixelAt({498, 498}), kGreen));
  EXPECT_EQ(square->Size(), glm::ivec2(500, 500));
}

}  // namespace
}  // namespace render_test
