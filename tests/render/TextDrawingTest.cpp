// Text: real glyphs inside the widget's rectangle, alignment, wrapping, fallback fonts, and the
// texture cache that makes unchanged text free.
#include <cstdlib>
#include <functional>

#include "engine/Fonts.h"
#include "render/SceneDrawer.h"
#include "tests/render/RenderFixture.h"

namespace render_test {
namespace {

// Dark enough to stand out from the white backdrop, and it differs from the light colour that
// gives text a shadow in the caching cases.
constexpr glm::vec4 kInk{0.1f, 0.1f, 0.2f, 1};

class TextDrawing : public RenderTest {
 protected:
  // The white image fills the canvas and is added before any text, so text is drawn over it and
  // whatever is not white can be counted as ink.
  void SetUp() override {
    RenderTest::SetUp();
    canvas_ = AddCanvas();
    AddImage(canvas_, {0, 0}, glm::vec2(kSize), kWhite);
  }

  engine::Text* AddText(glm::vec2 min, glm::vec2 size, const std::string& value, float fontSize = 32) {
    auto* text = AddWidget(canvas_, min, size, "Text")->AddComponent<engine::Text>();
    text->SetText(value);
    text->fontSize = fontSize;
    text->color = kInk;
    return text;
  }

  // The bounding box (engine screen pixels, inclusive) of everything that is not the white backdrop.
  struct Ink {
    int count = 0;
    // The starting values are inverted so that the first ink pixel replaces both. With no ink the
    // box stays inverted and meaningless, so tests check `count` where that could matter.
    glm::ivec2 min{1 << 30}, max{-1};
    glm::vec2 Center() const { return glm::vec2(min + max) * 0.5f; }
  };
  // Scans the last drawn frame, so a frame must be rendered after each change. The tolerance of 8
  // lets the faintest antialiased edge pixels pass as white.
  Ink FindInk() const {
    Ink ink;
    for (int y = 0; y < kSize.y; ++y)
      for (int x = 0; x < kSize.x; ++x)
        if (!ColorNear(At({x, y}), kWhite, 8)) {
          ++ink.count;
          ink.min = glm::min(ink.min, glm::ivec2(x, y));
          ink.max = glm::max(ink.max, glm::ivec2(x, y));
        }
    return ink;
  }

  engine::GameObject* canvas_ = nullptr;
};

TEST_F(TextDrawing, DrawsGlyphsInsideItsRectangleOnly) {
  AddText({40, 300}, {280, 80}, "Hello, station!");
  offscreen_->RenderFrame();
  const Ink ink = FindInk();
  EXPECT_GT(ink.count, 200);
  EXPECT_GE(ink.min.x, 40);
  EXPECT_LE(ink.max.x, 320);
  EXPECT_GE(ink.min.y, 300);
  EXPECT_LE(ink.max.y, 380);
  // The glyphs' cores take the widget's colour.
  int darkest = 255 * 3;
  // Glyph edges are blends of ink and white, so the check looks for the darkest pixel, which lies
  // inside a stroke, and compares that one with the text colour.
  glm::ivec2 at{0};
  for (int y = ink.min.y; y <= ink.max.y; ++y)
    for (int x = ink.min.x; x <= ink.max.x; ++x)
      if (const SDL_Color c = At({x, y}); c.r + c.g + c.b < darkest) {
        darkest = c.r + c.g + c.b;
        at = {x, y};
      }
  EXPECT_TRUE(ColorNear(At(at), kInk, 12));
}

struct AlignCase {
  engine::TextAnchor anchor;
  int column, row;  // 0, 1, 2: left/centre/right and bottom/middle/top third of the rectangle
};
void PrintTo(const AlignCase& c, std::ostream* os) {
  *os << "anchor " << static_cast<int>(c.anchor);
}

class TextAlignment : public TextDrawing, public ::testing::WithParamInterface<AlignCase> {};

// Only the centre of the ink is judged, so the exact glyph shapes and margins of the font do not
// matter.
TEST_P(TextAlignment, PlacesTheTextInTheMatchingPartOfItsRectangle) {
  const glm::vec2 min{30, 200}, size{300, 240};
  AddText(min, size, "Fuel", 28)->alignment = GetParam().anchor;
  offscreen_->RenderFrame();
  // Maps the centre to 0..3 across the rectangle, and the casts below cut that to a third. An ink
  // centre at x 180 gives (180 - 30) / 300 * 3 = 1.5, column 1. Rows count upwards, so the top
  // third is 2.
  const glm::vec2 third = (FindInk().Center() - min) / size * 3.0f;
  EXPECT_EQ(static_cast<int>(third.x), GetParam().column);
  EXPECT_EQ(static_cast<int>(third.y), GetParam().row);
}

using engine::TextAnchor;
INSTANTIATE_TEST_SUITE_P(
    Anchors, TextAlignment,
    ::testing::Values(AlignCase{TextAnchor::UpperLeft, 0, 2}, AlignCase{TextAnchor::UpperRight, 2, 2},
                      AlignCase{TextAnchor::MiddleCenter, 1, 1}, AlignCase{TextAnchor::LowerLeft, 0, 0},
                      AlignCase{TextAnchor::LowerCenter, 1, 0}, AlignCase{TextAnchor::MiddleRight, 2, 1}));

TEST_F(TextDrawing, WrapsLongTextToTheRectangleWidthUnlessTold) {
  const std::string sentence = "Every car that leaves with a full tank pays a little more";
  engine::Text* text = AddText({60, 100}, {240, 400}, sentence, 24);
  offscreen_->RenderFrame();
  const Ink wrapped = FindInk();
  EXPECT_GE(wrapped.min.x, 60);
  EXPECT_LE(wrapped.max.x, 300);
  // 72 pixels is three times the font size, more than one or two lines of 24 pixel text would
  // fill.
  EXPECT_GT(wrapped.max.y - wrapped.min.y, 3 * 24) << "several lines";

  // Changes the widget already drawn, so the next frame also shows that a new wrap setting is not
  // answered from the old layout.
  text->wrap = false;
  offscreen_->RenderFrame();
  const Ink line = FindInk();
  EXPECT_LT(line.max.y - line.min.y, 2 * 24) << "one line";
  EXPECT_GT(line.max.x - line.min.x, 240) << "wider than the rectangle";
}

// With no width or height there is nothing to fit into, so the text must spread evenly around
// (180, 320) instead of vanishing.
TEST_F(TextDrawing, UnwrappedTextOverflowsARectangleOfNoSizeAroundItsPoint) {
  engine::Text* text = AddText({180, 320}, {0, 0}, "+25", 32);
  text->wrap = false;
  offscreen_->RenderFrame();
  const Ink ink = FindInk();
  EXPECT_GT(ink.count, 50);
  EXPECT_NEAR(ink.Center().x, 180, 4);
  EXPECT_NEAR(ink.Center().y, 320, 6);
}

// Without a font that has the glyphs, every character is the same empty box; with one, different
// words look different.
TEST_F(TextDrawing, CjkTextIsSetInAFontThatHasItsGlyphs) {
  // Both words have three characters. If the font lacked them, both would be drawn as the same row
  // of boxes and the comparison below would find no difference.
  engine::Text* text = AddText({20, 300}, {320, 80}, "加油站", 40);
  offscreen_->RenderFrame();
  const Ink first = FindInk();
  // Keeps the pixels of one row through the middle of the first word; the second word is compared
  // along that same row and the same columns.
  std::vector<SDL_Color> before;
  for (int x = first.min.x; x <= first.max.x; ++x)
    before.push_back(At({x, (first.min.y + first.max.y) / 2}));
  text->SetText("洗车场");
  offscreen_->RenderFrame();
  int differing = 0;
  for (int x = first.min.x; x <= first.max.x; ++x)
    if (!Same(before[static_cast<std::size_t>(x - first.min.x)], At({x, (first.min.y + first.max.y) / 2})))
      ++differing;
  // Shows that the first word was drawn at all, since a blank one would also differ from the
  // second.
  EXPECT_GT(first.count, 200);
  EXPECT_GT(differing, 10);
}

// A label hands over its text laid out: lines, display order, bidi marks. The renderer draws it
// as given, at the advances the label measured with.
TEST_F(TextDrawing, DrawsALaidOutTextAsGivenWithInvisibleBidiMarksAndTheFontLibrarysAdvances) {
  engine::Text* text = AddText({20, 200}, {320, 200}, "HHHHHHHH", 32);
  text->wrap = false;
  text->font = "DejaVu Sans";
  offscreen_->RenderFrame();
  const Ink plain = FindInk();
  // Eight times the advance of one H at 32 pixels. The ink is slightly narrower, because the blank
  // margins before the first stem and after the last are part of the advance; the tolerance of 6
  // allows for that.
  const int advances = 8 * engine::Fonts::Find("DejaVu Sans").Advance(U'H', 32);
  EXPECT_NEAR(plain.max.x - plain.min.x + 1, advances, 6) << "ink spans the measured advances";

  text->SetText("\u200FHHHHHHHH\u200F");
  offscreen_->RenderFrame();
  const Ink marked = FindInk();
  // Exact equality is intended: a mark with even one pixel of width, or one drawn as a box, would
  // shift or widen the ink.
  EXPECT_EQ(marked.min, plain.min);
  EXPECT_EQ(marked.max, plain.max) << "right-to-left marks take no room and draw nothing";

  // Shaped Arabic (seen, lam-alef, meem in display order) on two lines the label decided, in a box
  // narrower than either would wrap to on its own: two lines, nothing re-wrapped.
  text->SetText("\uFEE1\uFEFC\uFEB3\u200F\n\uFEE1\uFEFC\uFEB3\u200F");
  offscreen_->RenderFrame();
  const Ink arabic = FindInk();
  EXPECT_GT(arabic.count, 200);
  // At font size 32 a single line stays below 40 pixels of ink, while a third line would push the
  // height past 120.
  EXPECT_GT(arabic.max.y - arabic.min.y, 40) << "two lines";
  EXPECT_LT(arabic.max.y - arabic.min.y, 3 * 40) << "and only two";
}

// Bytes that are not UTF-8 draw as the replacement characters the label measured them as: a lead
// byte that starts nothing is one U+FFFD, and so is each stray byte after it.
TEST_F(TextDrawing, BadBytesDrawAsTheReplacementCharactersTheLabelMeasured) {
  engine::Text* text = AddText({20, 200}, {320, 200}, "\xF8\x88\x80\x80", 32);
  text->wrap = false;
  offscreen_->RenderFrame();
  std::vector<SDL_Color> bad;
  for (int y = 200; y < 400; ++y)
    for (int x = 20; x < 340; ++x)
      bad.push_back(At({x, y}));
  text->SetText("\uFFFD\uFFFD\uFFFD\uFFFD");
  offscreen_->RenderFrame();
  int differing = 0;
  std::size_t k = 0;
  for (int y = 200; y < 400; ++y)
    for (int x = 20; x < 340; ++x)
      if (!Same(bad[k++], At({x, y}))) ++differing;
  EXPECT_EQ(differing, 0);
  EXPECT_GT(FindInk().count, 100);
}

// A label hands Arabic over shaped, in display order, with each mark right after its letter: the
// mark takes no room and is drawn over its own letter, not beside it and not over the next one.
TEST_F(TextDrawing, ACombiningMarkIsDrawnOnItsLetterAndTakesNoRoom) {
  // قيّم in display order: meem (final), yeh (medial) with its shadda, qaf (initial).
  const std::string unmarked = "\uFEE2\uFEF4\uFED7", marked = "\uFEE2\uFEF4\u0651\uFED7";
  engine::Text* text = AddText({20, 200}, {320, 200}, unmarked, 64);
  text->wrap = false;
  text->font = "DejaVu Sans Bold";
  offscreen_->RenderFrame();
  const Ink plain = FindInk();
  std::vector<SDL_Color> bare;
  for (int y = 0; y < kSize.y; ++y)
    for (int x = 0; x < kSize.x; ++x)
      bare.push_back(At({x, y}));
  text->SetText(marked);
  offscreen_->RenderFrame();
  if (const char* dir = std::getenv("ROADSIDE_TEST_PNG_DIR"))
    offscreen_->WritePng(std::string(dir) + "/mark.png");
  const Ink withMark = FindInk();
  EXPECT_EQ(withMark.min.x, plain.min.x) << "the mark takes no room";
  EXPECT_EQ(withMark.max.x, plain.max.x);
  // What the mark added above the middle of the word (screen y grows upwards): ink over the yeh,
  // the word's middle third.
  Ink added;
  for (int y = (plain.min.y + plain.max.y) / 2; y < std::min(kSize.y, plain.max.y + 20); ++y)
    for (int x = plain.min.x; x <= plain.max.x; ++x)
      if (!Same(bare[static_cast<std::size_t>(y * kSize.x + x)], At({x, y})) &&
          !ColorNear(At({x, y}), kWhite, 8)) {
        ++added.count;
        added.min = glm::min(added.min, glm::ivec2(x, y));
        added.max = glm::max(added.max, glm::ivec2(x, y));
      }
  ASSERT_GT(added.count, 30);
  const float third = static_cast<float>(plain.max.x - plain.min.x) / 3;
  EXPECT_GT(added.min.x, static_cast<float>(plain.min.x) + third);
  EXPECT_LT(added.max.x, static_cast<float>(plain.max.x) - third);
}

// A plain text (a native view's) breaks only between words: a word too long for its box shrinks
// the text instead of breaking ("Datenschutzerkläru/ng"), and lines that would leave the box do too.
TEST_F(TextDrawing, APlainTextShrinksBeforeItBreaksAWord) {
  engine::Text* text = AddText({20, 300}, {320, 60}, "Datenschutzerklärung", 34);
  text->font = "bold";
  offscreen_->RenderFrame();
  const Ink word = FindInk();
  EXPECT_GE(word.min.x, 20);
  EXPECT_LE(word.max.x, 340);
  EXPECT_LT(word.max.y - word.min.y, 34) << "one line";
  const render::TextTexture* drawn = offscreen_->Drawer().TextOf(*text);
  ASSERT_NE(drawn, nullptr);
  EXPECT_LT(drawn->pixelSize, 34);
  EXPECT_FALSE(drawn->brokeWord);

  // Two words that fit side by side at a smaller size than on two lines would need: two lines.
  text->SetText("Условия использования");
  offscreen_->RenderFrame();
  drawn = offscreen_->Drawer().TextOf(*text);
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->lines, 2);
  EXPECT_FALSE(drawn->brokeWord);
  const Ink lines = FindInk();
  EXPECT_GE(lines.min.y, 300) << "inside the box";
  EXPECT_LE(lines.max.y, 360);
}

// Korean is written with spaces between words and breaks there, never between two syllables of a
// word (which the Unicode rules would allow, as between ideographs).
TEST_F(TextDrawing, APlainKoreanTextBreaksAtItsSpaces) {
  // Nine syllables: at 32 px the last word, 읽고, does not fit on the first line.
  AddText({20, 200}, {235, 200}, "서비스 약관을 읽고", 32);
  offscreen_->RenderFrame();
  const Ink all = FindInk();
  ASSERT_GT(all.count, 200);
  Ink last;  // the second line: the lower half of the ink (screen y grows upwards)
  for (int y = all.min.y; y < (all.min.y + all.max.y) / 2; ++y)
    for (int x = 0; x < kSize.x; ++x)
      if (!ColorNear(At({x, y}), kWhite, 8)) {
        last.min = glm::min(last.min, glm::ivec2(x, y));
        last.max = glm::max(last.max, glm::ivec2(x, y));
      }
  EXPECT_GT(last.max.x - last.min.x, 45) << "the whole word 읽고 on the second line, not 고 alone";
}

// A plain text in Arabic arrives in logical order: the renderer shapes it and reads it right to
// left, as the label would have handed it over laid out.
TEST_F(TextDrawing, APlainArabicTextIsShapedAndReadRightToLeft) {
  engine::Text* text = AddText({20, 300}, {320, 80}, "\uFEE1\uFEFC\uFEB3", 40);
  text->wrap = false;
  offscreen_->RenderFrame();
  const Ink laidOut = FindInk();
  text->wrap = true;
  text->SetText("سلام");
  offscreen_->RenderFrame();
  const Ink plain = FindInk();
  EXPECT_NEAR(plain.max.x - plain.min.x, laidOut.max.x - laidOut.min.x, 3)
      << "joined, as wide as the shaped word";
  EXPECT_NEAR(plain.count, laidOut.count, laidOut.count / 10);
}

// The window draws through an SDL renderer (textures) rather than into a surface of its own: a text
// lands in the same pixels either way, marks and shadow included.
TEST_F(TextDrawing, TheWindowsRendererDrawsTheSameText) {
  engine::Text* text = AddText({20, 300}, {320, 120}, "Rate \uFEE2\uFEF4\u0651\uFED7", 40);
  text->wrap = false;
  text->color = kWhite * 0.9f + glm::vec4(0, 0, 0, 0.1f);  // light: with its shadow
  canvas_->Children().front()->GetComponent<engine::Image>()->color = {0.2f, 0.3f, 0.5f, 1};
  offscreen_->RenderFrame();
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSize.x, kSize.y, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr);
  int differing = 0, inked = 0;
  {
    render::SceneDrawer drawer(renderer);
    drawer.Draw(kSize);
    for (int y = 0; y < kSize.y; ++y)
      for (int x = 0; x < kSize.x; ++x) {
        const auto* p =
            static_cast<const Uint8*>(surface->pixels) + (kSize.y - 1 - y) * surface->pitch + x * 4;
        const SDL_Color window{p[0], p[1], p[2], p[3]};
        if (!ColorNear(At({x, y}), {0.2f, 0.3f, 0.5f, 1}, 8)) ++inked;
        if (!ColorNear(window, glm::vec4(At({x, y}).r, At({x, y}).g, At({x, y}).b, 255) / 255.0f, 6))
          ++differing;
      }
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  EXPECT_GT(inked, 300);
  EXPECT_LT(differing, inked / 50) << "the same pixels, up to blending's rounding";
}

// What a frame costs in rasterised strings after each kind of change.
struct CacheCase {
  const char* name;
  // Applied once, after the text has already been drawn and cached.
  std::function<void(engine::Text&)> change;
  // Counts only the rasterisations added after the change, summed over the two frames that follow
  // it.
  std::uint64_t rasterisations;
};
void PrintTo(const CacheCase& c, std::ostream* os) {
  *os << c.name;
}

class TextCaching : public TextDrawing, public ::testing::WithParamInterface<CacheCase> {};

// Two frames come before the change and two after. The first pair must cost one rasterisation in
// total, which shows the second frame reused the texture. An expected 1 afterwards likewise means
// the new text is rasterised once and then reused.
TEST_P(TextCaching, RasterisesOnlyWhenTheLaidOutTextChanges) {
  engine::Text* text = AddText({40, 300}, {280, 80}, "12,480 coins");
  offscreen_->RenderFrame();
  offscreen_->RenderFrame();
  const std::uint64_t before = offscreen_->Drawer().Stats().textRasterisations;
  EXPECT_EQ(before, 1u);
  GetParam().change(*text);
  offscreen_->RenderFrame();
  offscreen_->RenderFrame();
  EXPECT_EQ(offscreen_->Drawer().Stats().textRasterisations - before, GetParam().rasterisations);
}

// The cases expecting 0 leave string, font, size and width as they were: colour, group alpha and
// position are applied when the texture is drawn. Those expecting 1 alter the picture itself.
// Colour appears on both sides, because turning light adds a shadow to the texture while a darker
// shade does not.
INSTANTIATE_TEST_SUITE_P(
    Changes, TextCaching,
    ::testing::Values(
        CacheCase{"Nothing", [](engine::Text&) {}, 0},
        CacheCase{"DarkerColour",
                  [](engine::Text& t) {
                    t.color = {0.3f, 0, 0, 1};
                  },
                  0},
        CacheCase{
            "GroupFade",
            [](engine::Text& t) { t.GetGameObject().AddComponent<engine::CanvasGroup>()->alpha = 0.4f; }, 0},
        CacheCase{"Moved",
                  [](engine::Text& t) {
                    // Moves the rectangle without resizing it, so the line breaks cannot change.
                    t.GetComponent<engine::RectTransform>()->anchoredPosition += glm::vec2(5, 7);
                  },
                  0},
        CacheCase{"SameStringAgain", [](engine::Text& t) { t.SetText("12,480 coins"); }, 0},
        CacheCase{"NewString", [](engine::Text& t) { t.SetText("12,490 coins"); }, 1},
        CacheCase{"FontSize", [](engine::Text& t) { t.fontSize = 40; }, 1},
        CacheCase{"BoldFace", [](engine::Text& t) { t.font = "Bold"; }, 1},
        CacheCase{"Narrower",
                  [](engine::Text& t) { t.GetComponent<engine::RectTransform>()->sizeDelta.x = 120; }, 1},
        CacheCase{"LightColourGetsAShadow", [](engine::Text& t) { t.color = kWhite; }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextDrawing, ADifferentScreenScaleRasterisesAtTheNewPixelSize) {
  AddText({40, 300}, {280, 80}, "Level 7");
  offscreen_->RenderFrame();
  const Ink small = FindInk();
  // A second renderer draws the same scene at 720x1280, so the canvas scales by 2 and a 32 unit
  // font needs 64 pixel glyphs.
  auto large = render::OffscreenRenderer::Create(kSize * 2);
  ASSERT_NE(large, nullptr);
  large->RenderFrame();
  int inked = 0;
  for (int y = small.min.y * 2; y <= small.max.y * 2; ++y)
    for (int x = small.min.x * 2; x <= small.max.x * 2; ++x)
      if (!ColorNear(large->PixelAt({x, y}), kWhite, 8)) ++inked;
  // Twice the size in both directions: about four times the ink, drawn sharp rather than stretched.
  EXPECT_GT(inked, small.count * 3);
  // The range of 3 to 5 around the ideal 4 leaves room for antialiased edges, which do not grow
  // with the area.
  EXPECT_LT(inked, small.count * 5);
  // The counter belongs to the new renderer, which has drawn one frame with one text.
  EXPECT_EQ(large->Drawer().Stats().textRasterisations, 1u);
}

}  // namespace
}  // namespace render_test
