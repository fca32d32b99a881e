// The interface part of a frame: image colours and group alpha, fills, looks, masks, draw order and
// layout at any window size.
#include "tests/render/RenderFixture.h"

namespace render_test {
namespace {

// The tests derived from this fixture sample single pixels. At reads from the last frame drawn, so
// a frame must be rendered after each change to the scene and before the checks that depend on it.
class UiDrawing : public RenderTest {
 protected:
  // A white backdrop over the whole canvas, so blending has a known colour to blend with.
  void SetUp() override {
    RenderTest::SetUp();
    canvas_ = AddCanvas();
    // The backdrop is the canvas's first child, so every widget a test adds to this canvas later
    // is drawn over it. A pixel that reads white therefore means nothing covered it.
    AddImage(canvas_, {0, 0}, glm::vec2(kSize), kWhite);
  }
  engine::GameObject* canvas_ = nullptr;
};

struct AlphaCase {
  const char* name;
  float imageAlpha, parentGroup, childGroup;
  bool ignoreParent;
  // Equals imageAlpha times childGroup, times parentGroup as well unless ignoreParent is set. An
  // image alpha of 0.5 in a 0.5 group under a parent of 1 gives 0.25.
  float expected;  // share of the image's colour over the white backdrop
};
// GoogleTest finds this overload through the type's namespace and prints the case's name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const AlphaCase& c, std::ostream* os) {
  *os << c.name;
}

class GroupAlpha : public UiDrawing, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(GroupAlpha, ImageShowsItsColourBlendedByItsAlphaAndItsCanvasGroups) {
  const AlphaCase& c = GetParam();
  auto* parent = AddWidget(canvas_, {0, 0}, glm::vec2(kSize), "Panel");
  parent->AddComponent<engine::CanvasGroup>()->alpha = c.parentGroup;
  auto* child = AddWidget(parent, {0, 0}, glm::vec2(kSize), "Group");
  auto* group = child->AddComponent<engine::CanvasGroup>();
  group->alpha = c.childGroup;
  // The flag sits on the child group, between the image and the parent group, so it cuts off the
  // parent's alpha while the child's own alpha still counts.
  group->ignoreParentGroups = c.ignoreParent;
  AddImage(child, {100, 200}, {80, 60}, {1, 0, 0, c.imageAlpha});

  // A share of 0.25 mixes one quarter of kRed with three quarters of the backdrop's white. The
  // tolerance of 4 used below leaves room for rounding in the blend.
  const glm::vec4 expected = glm::mix(kWhite, kRed, c.expected);
  // Render draws the frame and returns this pixel; the At calls after it read the same frame. The
  // image covers x 100 to 180 and y 200 to 260, so 95 and 265 each lie five pixels outside an
  // edge.
  EXPECT_TRUE(ColorNear(Render({140, 230}), expected, 4));
  EXPECT_TRUE(ColorNear(At({100, 200}), expected, 4)) << "its bottom-left corner";
  EXPECT_TRUE(ColorNear(At({95, 230}), kWhite)) << "left of its rectangle";
  EXPECT_TRUE(ColorNear(At({140, 265}), kWhite)) << "above its rectangle";
}

// IgnoringParentGroups gives the parent an alpha of 0, so the image would vanish entirely if the
// parent still counted. GroupsMultiply tells a product (0.25) from taking the smaller of the two
// alphas (0.5).
INSTANTIATE_TEST_SUITE_P(Cases, GroupAlpha,
                         ::testing::Values(AlphaCase{"Opaque", 1, 1, 1, false, 1},
                                           AlphaCase{"HalfGroup", 1, 1, 0.5f, false, 0.5f},
                                           AlphaCase{"GroupsMultiply", 1, 0.5f, 0.5f, false, 0.25f},
                                           AlphaCase{"ColourAlphaTimesGroup", 0.5f, 1, 0.5f, false, 0.25f},
                                           AlphaCase{"IgnoringParentGroups", 1, 0, 1, true, 1},
                                           AlphaCase{"InvisibleGroup", 1, 1, 0, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Points are fractions of the image's rectangle, from its bottom left.
struct FillCase {
  const char* name;
  engine::ImageType type;
  engine::FillMethod method;
  float amount;
  // Either list may be empty, and its loop then checks nothing: at amount zero no point is filled,
  // and a simple image leaves none empty.
  std::vector<glm::vec2> filled, empty;
};
void PrintTo(const FillCase& c, std::ostream* os) {
  *os << c.name;
}

class FillAmount : public UiDrawing, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillAmount, FillsTheRightPartOfTheRectangle) {
  const FillCase& c = GetParam();
  const glm::vec2 min{80, 200}, size{200, 120};
  engine::Image* image = AddImage(canvas_, min, size, kBlue);
  image->type = c.type;
  image->fillMethod = c.method;
  image->fillAmount = c.amount;
  offscreen_->RenderFrame();
  // Turns a fraction into a screen pixel. With this rectangle 0.45 across is x 170 and 0.55 is x
  // 190, ten pixels either side of the half-way edge at 180.
  const auto at = [&](glm::vec2 f) { return At(glm::ivec2(min + f * size)); };
  for (glm::vec2 f : c.filled)
    EXPECT_TRUE(ColorNear(at(f), kBlue)) << "filled at " << f.x << ", " << f.y;
  for (glm::vec2 f : c.empty)
    EXPECT_TRUE(ColorNear(at(f), kWhite)) << "empty at " << f.x << ", " << f.y;
}

using engine::FillMethod;
using engine::ImageType;
// The radial fill starts at twelve o'clock and turns clockwise round the centre, so a quarter
// fills just the top right and three quarters leave just the top left empty. These amounts end on
// the centre lines, so the expected quadrants hold although the rectangle is not square. The last
// case samples 0.9 across, well past its amount of 0.3, to show that a simple image is drawn
// whole.
INSTANTIATE_TEST_SUITE_P(Cases, FillAmount,
                         ::testing::Values(FillCase{"HalfFromTheLeft",
                                                    ImageType::Filled,
                                                    FillMethod::Horizontal,
                                                    0.5f,
                                                    {{0.1f, 0.5f}, {0.45f, 0.9f}},
                                                    {{0.55f, 0.5f}, {0.9f, 0.1f}}},
                                           FillCase{"HalfFromTheBottom",
                                                    ImageType::Filled,
                                                    FillMethod::Vertical,
                                                    0.5f,
                                                    {{0.5f, 0.1f}, {0.9f, 0.45f}},
                                                    {{0.5f, 0.55f}, {0.1f, 0.9f}}},
                                           FillCase{"QuarterClockwiseFromTheTop",
                                                    ImageType::Filled,
                                                    FillMethod::Radial360,
                                                    0.25f,
                                                    {{0.6f, 0.9f}, {0.9f, 0.6f}},
                                                    {{0.4f, 0.9f}, {0.9f, 0.4f}, {0.25f, 0.25f}}},
                                           FillCase{"ThreeQuartersClockwise",
                                                    ImageType::Filled,
                                                    FillMethod::Radial360,
                                                    0.75f,
                                                    {{0.9f, 0.1f}, {0.1f, 0.1f}, {0.9f, 0.9f}},
                                                    {{0.25f, 0.75f}}},
                                           FillCase{"NothingAtZero",
                                                    ImageType::Filled,
                                                    FillMethod::Horizontal,
                                                    0.0f,
                                                    {},
                                                    {{0.05f, 0.5f}, {0.5f, 0.5f}}},
                                           FillCase{"SimpleImagesIgnoreTheAmount",
                                                    ImageType::Simple,
                                                    FillMethod::Horizontal,
                                                    0.3f,
                                                    {{0.1f, 0.5f}, {0.9f, 0.5f}},
                                                    {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LookCase {
  const char* name;
  std::string sprite;
  bool button;
  // False means the outline is rounded off there and the white backdrop shows through.
  bool cornerShows;  // the very corner pixel of the rectangle
};
void PrintTo(const LookCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageLook : public UiDrawing, public ::testing::WithParamInterface<LookCase> {};

TEST_P(ImageLook, OutlineFollowsSpriteAndButton) {
  const LookCase& c = GetParam();
  engine::Image* image = AddImage(canvas_, {100, 300}, {160, 100}, kBlue);
  image->sprite = c.sprite;
  // The button case has the same sprite as the plain rectangle, so this component alone accounts
  // for its different corner.
  if (c.button) image->GetGameObject().AddComponent<engine::Button>();
  const SDL_Color center = Render({180, 350});
  EXPECT_GT(center.b, 200);
  EXPECT_LT(center.r, 60);
  // The rectangle spans x 100 to 260 and y 300 to 400, so this pixel is one in from the top-left
  // corner on both axes. With a tolerance of 0, even a faint tint from a soft edge counts as the
  // corner showing.
  EXPECT_EQ(!ColorNear(At({101, 398}), kWhite, 0), c.cornerShows);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageLook,
                         ::testing::Values(LookCase{"PlainRectangle", "", false, true},
                                           LookCase{"RoundedSprite", "panel_rounded", false, false},
                                           LookCase{"CircleSprite", "Circle", false, false},
                                           LookCase{"ButtonFace", "", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiDrawing, DisabledMaterialGreysTheImage) {
  AddImage(canvas_, {20, 20}, {100, 100}, kRed)->material.name = "disabled";
  // The same image without the material, drawn in the same frame, shows that the grey look does
  // not carry over to the next widget.
  AddImage(canvas_, {200, 20}, {100, 100}, kRed);
  const SDL_Color grey = Render({70, 70});
  // Nearly equal channels mean grey, but the white backdrop passes that test too, hence the
  // separate upper limit on brightness.
  EXPECT_LE(std::abs(grey.r - grey.g), 10);
  EXPECT_LE(std::abs(grey.g - grey.b), 10);
  EXPECT_LT(grey.r, 230) << "grey, not the white behind it";
  EXPECT_TRUE(ColorNear(At({250, 70}), kRed)) << "the default look keeps its colour";
}

// Child positions are relative to the parent's bottom-left corner. On screen the outer mask covers
// 100 to 200 on both axes and the inner one 150 to 250, so blue may appear only from 150 to 200,
// although its image reaches from 50 to 350.
TEST_F(UiDrawing, MasksClipTheirChildrenAndNestedMasksIntersect) {
  auto* outer = AddWidget(canvas_, {100, 100}, {100, 100}, "Outer");
  outer->AddComponent<engine::Mask>()->showMaskGraphic = false;
  outer->AddComponent<engine::Image>()->color = kRed;  // hidden: only its rectangle counts
  AddImage(outer, {-50, -50}, {200, 200}, kGreen);
  auto* inner = AddWidget(outer, {50, 50}, {100, 100}, "Inner");
  inner->AddComponent<engine::Mask>();
  AddImage(inner, {-100, -100}, {300, 300}, kBlue);
  // A sibling after the masks is not clipped by them.
  AddImage(canvas_, {300, 300}, {20, 20}, kRed);

  offscreen_->RenderFrame();
  EXPECT_TRUE(ColorNear(At({120, 120}), kGreen)) << "inside the outer mask only";
  EXPECT_TRUE(ColorNear(At({70, 120}), kWhite)) << "the child reaches here, the mask does not";
  EXPECT_TRUE(ColorNear(At({180, 180}), kBlue)) << "inside both masks";
  EXPECT_TRUE(ColorNear(At({220, 220}), kWhite)) << "inside the inner mask, outside the outer one";
  EXPECT_TRUE(ColorNear(At({310, 310}), kRed));
}

TEST_F(UiDrawing, LaterSiblingsAndHigherSortingOrdersDrawOnTop) {
  AddImage(canvas_, {0, 0}, {100, 100}, kRed);
  AddImage(canvas_, {50, 50}, {100, 100}, kGreen);
  // Made later but sorted below the first canvas: the first canvas's images stay on top.
  auto* below = AddCanvas(-1);
  AddImage(below, {0, 300}, {100, 100}, kBlue);
  auto* above = AddCanvas(5);
  AddImage(above, {200, 0}, {100, 100}, kBlue);

  offscreen_->RenderFrame();
  EXPECT_TRUE(ColorNear(At({25, 25}), kRed));
  EXPECT_TRUE(ColorNear(At({75, 75}), kGreen));
  EXPECT_TRUE(ColorNear(At({50, 350}), kWhite)) << "covered by the backdrop of the higher canvas";
  EXPECT_TRUE(ColorNear(At({250, 50}), kBlue));
}

// Covers three ways to be hidden: the widget's own object is inactive, only its image component is
// disabled, or the object is active itself but its parent is not.
TEST_F(UiDrawing, InactiveAndNonDrawingWidgetsDrawNothing) {
  AddImage(canvas_, {0, 0}, {50, 50}, kRed)->GetGameObject().SetActive(false);
  AddImage(canvas_, {100, 0}, {50, 50}, kRed)->SetEnabled(false);
  auto* hidden = AddWidget(canvas_, {200, 0}, {100, 100}, "Hidden");
  hidden->SetActive(false);
  AddImage(hidden, {0, 0}, {50, 50}, kRed);
  offscreen_->RenderFrame();
  for (glm::ivec2 at : {glm::ivec2{25, 25}, glm::ivec2{125, 25}, glm::ivec2{225, 25}})
    EXPECT_TRUE(ColorNear(At(at), kWhite));
}

// The canvas scales its reference resolution to any window; the drawing must land where the event
// system hit-tests, or players press one thing and see another.
class Layout : public RenderTest, public ::testing::WithParamInterface<glm::ivec2> {};

TEST_P(Layout, WidgetsDrawWhereTheyAreHitTested) {
  const glm::ivec2 size = GetParam();
  // Each window size needs a renderer of its own, so this test does not draw with the fixture's
  // offscreen_.
  auto offscreen = render::OffscreenRenderer::Create(size);
  ASSERT_NE(offscreen, nullptr);
  auto* canvas = AddCanvas();
  struct Placed {
    glm::vec2 anchor;
    glm::vec4 color;
    engine::GameObject* widget;
  };
  std::vector<Placed> placed;
  for (auto [anchor, color] : {std::pair{glm::vec2{0, 0}, kRed}, std::pair{glm::vec2{1, 1}, kGreen},
                               std::pair{glm::vec2{0.5f, 0.5f}, kBlue}, std::pair{glm::vec2{1, 0}, kWhite}}) {
    auto* go = engine::GameObject::Create("Corner", canvas);
    auto* rect = go->AddComponent<engine::RectTransform>();
    // Using one point for both anchors and the pivot sets the widget flush against that part of
    // the canvas: at 1, 1 its top-right corner meets the canvas's. As the anchors coincide,
    // sizeDelta is the widget's whole size.
    rect->anchorMin = rect->anchorMax = rect->pivot = anchor;
    rect->sizeDelta = {60, 60};
    go->AddComponent<engine::Image>()->color = color;
    placed.push_back({anchor, color, go});
  }
  offscreen->RenderFrame();
  // The event system must work with the same window size as the frame just drawn, or its centres
  // and hits would belong to another layout.
  engine::Input::SetScreenSize(glm::vec2(size));
  for (const Placed& p : placed) {
    const glm::vec2 center = engine::EventSystem::ScreenCenterOf(*p.widget);
    EXPECT_EQ(engine::EventSystem::HitTest(center), p.widget);
    EXPECT_TRUE(ColorNear(offscreen->PixelAt(glm::ivec2(center)), p.color, 2))
        << "anchor " << p.anchor.x << ", " << p.anchor.y;
  }
  // The corners really are at the window's corners.
  EXPECT_TRUE(ColorNear(offscreen->PixelAt({1, 1}), kRed, 2));
  // In a 360 by 640 window this is pixel 358, 638, one in from the top-right corner pixel at 359,
  // 639.
  EXPECT_TRUE(ColorNear(offscreen->PixelAt(size - 2), kGreen, 2));
}

// An outline draws all round a text, above its letters too, where a drop shadow never reaches.
TEST_F(UiDrawing, AnOutlinedTextIsRingedInTheOutlinesColour) {
  auto* go = AddWidget(canvas_, {40, 280}, {280, 80}, "Level up!");
  auto* text = go->AddComponent<engine::Text>();
  text->SetText("Level up!");
  text->fontSize = 40;
  text->font = "DejaVu Sans Bold";
  text->color = {1.0f, 0.9f, 0.35f, 1.0f};
  // Finds the highest inked row in the text's box, then counts that row's pixels whose red is
  // below the limit. Blue finds the ink because both the yellow letters and the dark outline have
  // little of it. Red tells them apart: the letters and the backdrop have full red, while the
  // outline's 0.1 is about 26 of 255.
  const auto darkAbove = [this](int limit) {
    int dark = 0, topInk = -1;
    for (int y = 359; y >= 281 && topInk < 0; --y)
      for (int x = 40; x < 320; ++x)
        if (At({x, y}).b < 200) topInk = y;  // the highest row with anything but the white backdrop
    for (int x = 40; x < 320; ++x)
      dark += At({x, topInk}).r < limit;
    return dark;
  };
  offscreen_->RenderFrame();
  EXPECT_EQ(darkAbove(90), 0) << "a plain text's top row is its own colour";
  auto* outline = go->AddComponent<engine::Outline>();
  outline->effectColor = {0.1f, 0.12f, 0.2f, 1.0f};
  outline->effectDistance = 3;
  offscreen_->RenderFrame();
  EXPECT_GT(darkAbove(90), 10) << "the outline runs above the letters";
  // Faded out with its text, the outline goes too.
  text->color.a = 0;
  EXPECT_TRUE(ColorNear(Render({180, 320}), kWhite));
}

// The first three sizes share one aspect ratio and test scaling alone; 600 by 640 is wider in
// proportion and 300 by 900 narrower, which moves the anchored corners relative to each other.
INSTANTIATE_TEST_SUITE_P(WindowSizes, Layout,
                         ::testing::Values(glm::ivec2{360, 640}, glm::ivec2{720, 1280},
                                           glm::ivec2{1080, 1920}, glm::ivec2{600, 640},
                                           glm::ivec2{300, 900}),
                         [](const auto& info) {
                           return std::to_string(info.param.x) + "x" + std::to_string(info.param.y);
                         });

}  // namespace
}  // namespace render_test
