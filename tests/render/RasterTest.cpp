// The rasteriser the off-screen renderer draws with: shapes sharing an edge neither overlap nor leave
// gaps, corner colours interpolate, translucent spans blend once, clipping holds, tinted text
// coverage lands where it is put.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "render/Raster.h"
#include "render/Spans.h"

namespace render_test {
namespace {

// The interpolation test places triangle corners at exactly these extents, which makes its colour
// weights simply x / 64 and y / 48.
constexpr int kW = 64, kH = 48;
constexpr SDL_Color kBackground{10, 20, 30, 255};

// SDL allocates surfaces itself, so they have to go back through SDL_FreeSurface rather than
// delete. unique_ptr skips the call when creation returned null.
struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

class RasterTest : public ::testing::Test {
 protected:
  // The checks come before the Raster is built on the surface. A fatal failure in SetUp also keeps
  // the test body from running with an empty raster_.
  void SetUp() override {
    ASSERT_NE(surface_, nullptr);
    ASSERT_TRUE(render::Raster::Supports(surface_.get()));
    raster_ = std::make_unique<render::Raster>(surface_.get());
    raster_->Clear(kBackground);
  }

  // RGBA32 means the bytes lie in the order r, g, b, a on any platform, so they can be read
  // without shifts. Rows are stepped by pitch, since SDL may pad them beyond kW * 4. Coordinates
  // count from the top left and are not range-checked.
  SDL_Color At(int x, int y) const {
    const auto* p = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch + x * 4;
    return SDL_Color{p[0], p[1], p[2], p[3]};
  }
  static bool Same(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

  static SDL_Vertex V(float x, float y, SDL_Color c) { return SDL_Vertex{{x, y}, c, {0, 0}}; }

  std::unique_ptr<SDL_Surface, SurfaceDeleter> surface_{
      SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32)};
  // Declared after surface_, so it is destroyed first and never outlives the pixels it was given.
  std::unique_ptr<render::Raster> raster_;
};

// A square cut into a fan of triangles at awkward fractional positions, drawn opaque or translucent.
struct FanCase {
  const char* name;
  // Also picks the drawing path: translucent fans go through SpanFiller, opaque ones through
  // Raster::FillTriangle.
  bool translucent;
  // Must lie inside the rim; otherwise the triangles would overlap each other and could not match
  // the outline filled once.
  glm::vec2 centre;
};

void PrintTo(const FanCase& c, std::ostream* os) {
  *os << c.name;
}

class SharedEdges : public RasterTest, public ::testing::WithParamInterface<FanCase> {};

// Compares the fan, triangle by triangle, with the same outline filled in one call. A gap leaves
// background showing. An overlap shows in the translucent cases, where blending twice changes the
// result: red 200 at alpha 128 over 10 gives about 105 once but about 153 twice.
TEST_P(SharedEdges, CoverEveryPixelOfTheirUnionExactlyOnce) {
  const FanCase& fan = GetParam();
  const std::array<glm::vec2, 8> rim{{{5.3f, 4.7f},
                                      {31.1f, 3.2f},
                                      {58.6f, 5.9f},
                                      {59.4f, 22.5f},
                                      {57.2f, 43.3f},
                                      {30.5f, 44.1f},
                                      {6.1f, 42.8f},
                                      {4.4f, 21.9f}}};
  const SDL_Color color{200, 100, 50, static_cast<Uint8>(fan.translucent ? 128 : 255)};
  render::SpanFiller spans;
  spans.SetRaster(raster_.get());
  spans.SetBounds({kW, kH});
  for (std::size_t i = 0; i < rim.size(); ++i) {
    // The modulo closes the fan: the last triangle joins rim[7] back to rim[0].
    const glm::vec2 a = rim[i], b = rim[(i + 1) % rim.size()];
    if (fan.translucent) {
      const glm::vec2 points[3] = {fan.centre, a, b};
      spans.Fill(nullptr, points, 3, color);
    } else {
      const SDL_Vertex corners[3] = {V(fan.centre.x, fan.centre.y, color), V(a.x, a.y, color),
                                     V(b.x, b.y, color)};
      raster_->FillTriangle(corners);
    }
  }
  // The whole outline in one go is the reference: same edges, same pixel-centre rule.
  auto reference = std::unique_ptr<SDL_Surface, SurfaceDeleter>(
      SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32));
  // The reference goes through SpanFiller in the opaque cases too, so FillTriangle has to agree
  // with it on every edge pixel.
  render::Raster whole(reference.get());
  whole.Clear(kBackground);
  render::SpanFiller once;
  once.SetRaster(&whole);
  once.SetBounds({kW, kH});
  once.Fill(nullptr, rim.data(), static_cast<int>(rim.size()), color);
  int covered = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const auto* p = static_cast<const Uint8*>(reference->pixels) + y * reference->pitch + x * 4;
      const SDL_Color expected{p[0], p[1], p[2], p[3]};
      // Fatal, so a misplaced edge reports its first pixel instead of hundreds.
      ASSERT_TRUE(Same(At(x, y), expected)) << "pixel " << x << ", " << y;
      covered += Same(expected, kBackground) ? 0 : 1;
    }
  }
  // Guards against two blank images comparing equal. The outline encloses about 2,100 pixels, well
  // above the 1,200 asked for.
  EXPECT_GT(covered, 40 * 30);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedEdges,
                         ::testing::Values(FanCase{"Opaque", false, {31.7f, 23.3f}},
                                           FanCase{"OpaqueOffCentre", false, {12.2f, 9.6f}},
                                           FanCase{"Translucent", true, {31.7f, 23.3f}},
                                           FanCase{"TranslucentOffCentre", true, {12.2f, 9.6f}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RasterTest, CornerColoursInterpolateAcrossATriangle) {
  const SDL_Color red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  const SDL_Vertex corners[3] = {V(0, 0, red), V(64, 0, green), V(0, 48, blue)};
  raster_->FillTriangle(corners);
  const SDL_Color nearRed = At(1, 1), nearGreen = At(60, 1), nearBlue = At(1, 44);
  // Samples sit near the corners, not on them, so full intensity is not reached: red at the centre
  // of pixel (1, 1) is 255 * (1 - 1.5/64 - 1.5/48), about 241.
  EXPECT_GT(nearRed.r, 240);
  EXPECT_GT(nearGreen.g, 220);
  EXPECT_GT(nearBlue.b, 220);
  // The plane through the corners: at (16.5, 12.5) red 1 - 16.5/64 - 12.5/48.
  const SDL_Color mid = At(16, 12);
  // Works out to about 123 red, 66 green and 66 blue; the three weights add up to 1.
  EXPECT_NEAR(mid.r, 255 * (1 - 16.5 / 64 - 12.5 / 48), 1.5);
  EXPECT_NEAR(mid.g, 255 * 16.5 / 64, 1.5);
  EXPECT_NEAR(mid.b, 255 * 12.5 / 48, 1.5);
  EXPECT_EQ(mid.a, 255);
  // Pixel centre (50.5, 40.5) gives 50.5/64 + 40.5/48, about 1.63, and anything above 1 lies
  // beyond the slanted edge.
  EXPECT_TRUE(Same(At(50, 40), kBackground)) << "outside the hypotenuse";
}

struct BlendCase {
  Uint8 alpha;
};

class Blending : public RasterTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(Blending, TranslucentSpansMixColourByAlphaOnce) {
  const SDL_Color color{250, 130, 0, GetParam().alpha};
  // Arguments are row, first column and end column. The end is exclusive: column 60 is painted and
  // column 61 keeps the background.
  raster_->FillSpan(5, 3, 61, color);
  const double a = GetParam().alpha / 255.0;
  for (int x : {3, 4, 31, 60}) {
    const SDL_Color c = At(x, 5);
    EXPECT_NEAR(c.r, 250 * a + kBackground.r * (1 - a), 1.0) << x;
    EXPECT_NEAR(c.g, 130 * a + kBackground.g * (1 - a), 1.0) << x;
    EXPECT_NEAR(c.b, 0 * a + kBackground.b * (1 - a), 1.0) << x;
    // Blending over an opaque surface must leave it opaque, whatever the alpha of the span.
    EXPECT_EQ(c.a, 255);
  }
  EXPECT_TRUE(Same(At(2, 5), kBackground));
  EXPECT_TRUE(Same(At(61, 5), kBackground));
}

INSTANTIATE_TEST_SUITE_P(Alphas, Blending,
                         ::testing::Values(BlendCase{1}, BlendCase{64}, BlendCase{128}, BlendCase{200},
                                           BlendCase{254}, BlendCase{255}));

// Each of the three drawing calls reaches past the clip on several sides, so a leak from one of
// them leaves white outside it. The clip covers columns 10 to 29 and rows 10 to 24.
TEST_F(RasterTest, ClipLimitsSpansTrianglesAndCoverage) {
  const SDL_Rect clip{10, 10, 20, 15};
  raster_->SetClip(&clip);
  const SDL_Color white{255, 255, 255, 255};
  raster_->FillSpan(12, 0, kW, white);
  // The slanted edge runs along x + y = 90, beyond the clip's far corner at 30 + 25 = 55, so the
  // triangle fills the clip completely.
  const SDL_Vertex corners[3] = {V(-10, -10, white), V(100, -10, white), V(-10, 100, white)};
  raster_->FillTriangle(corners);
  // Two bytes per pixel, ink level then alpha, hence the factor 2.
  const std::vector<std::uint8_t> coverage(static_cast<std::size_t>(kW * kH * 2), 255);
  raster_->DrawCoverage(coverage.data(), kW, kH, 0, 0, white);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 10 && y < 25;
      EXPECT_EQ(Same(At(x, y), white), inside) << x << ", " << y;
    }
}

TEST_F(RasterTest, CoverageIsTintedAndBlendedByItsAlpha) {
  // Two by two: opaque white ink, half ink, a black shadow pixel, nothing.
  const std::uint8_t coverage[] = {255, 255, 255, 128, 0, 255, 0, 0};
  // The ink level scales the tint and the alpha sets the blend: level 0 at alpha 255 gives solid
  // black whatever the tint, while alpha 0 leaves the pixel alone. Pairs run row by row, so the
  // third lands at (30, 21).
  raster_->DrawCoverage(coverage, 2, 2, 30, 20, SDL_Color{255, 200, 0, 255});
  EXPECT_TRUE(Same(At(30, 20), SDL_Color{255, 200, 0, 255}));
  const SDL_Color half = At(31, 20);
  // Alpha 128 is about one half: (255 + 10) / 2 = 132.5 for red and (200 + 20) / 2 = 110 for
  // green.
  EXPECT_NEAR(half.r, (255 + kBackground.r) / 2.0, 1.0);
  EXPECT_NEAR(half.g, (200 + kBackground.g) / 2.0, 1.0);
  EXPECT_TRUE(Same(At(30, 21), SDL_Color{0, 0, 0, 255}));
  EXPECT_TRUE(Same(At(31, 21), kBackground));
}

}  // namespace
}  // namespace render_test
