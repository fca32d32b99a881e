// Widget layout, hit-testing and pointer events through the real input path.
#include "engine/Ui.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/alloc/AllocationCounter.h"
#include "engine/Input.h"
#include "tests/support/Harness.h"

using namespace engine;
using testing_support::Harness;

namespace {

struct Screen {
  GameObject* canvas;
};

// Leaves the reference resolution at its default of 1080 x 1920, which the coordinates in the
// tests below are worked out from.
GameObject* MakeCanvas() {
  auto* go = GameObject::Create("Canvas");
  go->AddComponent<RectTransform>();
  go->AddComponent<Canvas>();
  return go;
}

// The anchors stay at their default in the middle of the parent, so position (0, 0) on the default
// canvas is the screen point (540, 960). The counter is kept by pointer and must outlive the
// button.
GameObject* MakeButton(const char* name, GameObject* parent, glm::vec2 pos, glm::vec2 size, int* clicks) {
  auto* go = GameObject::Create(name, parent);
  auto* rt = go->AddComponent<RectTransform>();
  rt->anchoredPosition = pos;
  rt->sizeDelta = size;
  // The button needs a graphic that takes raycasts to be found under the pointer; one of the
  // blocking cases below switches just that off.
  go->AddComponent<Image>();
  auto* b = go->AddComponent<Button>();
  b->OnClick.Add([clicks] { ++*clicks; });
  return go;
}

TEST(Ui, AnchorsAndPivotPlaceTheRectangle) {
  Harness harness;  // 1080 x 1920 screen = reference resolution
  auto* canvas = MakeCanvas();
  auto* go = GameObject::Create("Corner", canvas);
  auto* rt = go->AddComponent<RectTransform>();
  // Anchors and pivot share the upper right corner, so the position moves that corner and the size
  // extends left and down from it: the left edge is at 860 and the lower edge at 1790.
  rt->anchorMin = rt->anchorMax = {1, 1};
  rt->pivot = {1, 1};
  rt->sizeDelta = {200, 100};
  rt->anchoredPosition = {-20, -30};
  const Rect r = rt->WorldRect();
  EXPECT_FLOAT_EQ(r.min.x, 1080 - 20 - 200);
  EXPECT_FLOAT_EQ(r.min.y, 1920 - 30 - 100);
  EXPECT_FLOAT_EQ(r.size.x, 200);

  auto* stretched = GameObject::Create("Fill", go)->AddComponent<RectTransform>();
  // A stretched child takes over its parent's rectangle, 200 x 100, and not that of the canvas.
  stretched->Stretch();
  EXPECT_FLOAT_EQ(stretched->WorldRect().min.x, r.min.x);
  EXPECT_FLOAT_EQ(stretched->WorldRect().size.y, 100);
}

TEST(Ui, ScaleShrinksAboutThePivot) {
  Harness harness;
  auto* canvas = MakeCanvas();
  auto* go = GameObject::Create("Box", canvas);
  auto* rt = go->AddComponent<RectTransform>();
  rt->sizeDelta = {200, 200};
  // The pivot is in the middle by default, so the 200 units shrink to 100 from both sides and the
  // centre stays at (540, 960).
  go->SetLocalScale({0.5f, 0.5f, 1});
  const Rect r = rt->WorldRect();
  EXPECT_FLOAT_EQ(r.size.x, 100);
  EXPECT_FLOAT_EQ(r.Center().x, 540);
  EXPECT_FLOAT_EQ(r.Center().y, 960);
}

TEST(Ui, CanvasScalesToTheScreen) {
  testing_support::HarnessOptions options;
  options.screenSize = {540, 960};  // half the reference
  Harness harness(options);
  auto* canvas = MakeCanvas();
  int clicks = 0;
  auto* button = MakeButton("B", canvas, {0, 0}, {100, 100}, &clicks);
  EXPECT_FLOAT_EQ(canvas->GetComponent<Canvas>()->ScaleFactor(), 0.5f);
  // In screen pixels, not canvas units: the centre at 540 units times the factor 0.5 gives 270.
  const glm::vec2 c = EventSystem::ScreenCenterOf(*button);
  EXPECT_FLOAT_EQ(c.x, 270);
  EXPECT_TRUE(harness.Press(button));
  EXPECT_EQ(clicks, 1);
}

// Expand keeps the whole reference rectangle on every screen shape; Shrink keeps the canvas within it.
TEST(Ui, CanvasMatchModesSizeTheCanvasForTheScreenShape) {
  struct Case {
    ScreenMatchMode mode;
    glm::vec2 screen;
    // Expected canvas size in canvas units, not pixels.
    glm::vec2 canvas;
  };
  // Expand divides the screen by the smaller of its two ratios to the reference and Shrink by the
  // larger. For 1536 x 2048 the ratios are 1.422 and 1.067, so Expand gives 1440 x 1920 and Shrink
  // 1080 x 1440.
  const Case cases[] = {
      {ScreenMatchMode::Expand, {1080, 2340}, {1080, 2340}},  // a tall phone: taller, never narrower
      {ScreenMatchMode::Expand, {540, 1170}, {1080, 2340}},
      {ScreenMatchMode::Expand, {1536, 2048}, {1440, 1920}},  // a 4:3 tablet: wider, never lower
      {ScreenMatchMode::Expand, {360, 1000}, {1080, 3000}},
      {ScreenMatchMode::Shrink, {1080, 2340}, {886.15f, 1920}},
      {ScreenMatchMode::Shrink, {1536, 2048}, {1080, 1440}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "screen " << c.screen.x << " x " << c.screen.y);
    testing_support::HarnessOptions options;
    options.screenSize = c.screen;
    // Made anew for each case because the screen size is passed in at construction.
    Harness harness(options);
    auto* canvas = MakeCanvas()->GetComponent<Canvas>();
    canvas->screenMatchMode = c.mode;
    EXPECT_NEAR(canvas->CanvasSize().x, c.canvas.x, 0.1f);
    EXPECT_NEAR(canvas->CanvasSize().y, c.canvas.y, 0.1f);
  }
}

// Higher sorting orders lie on top; equal orders keep their creation order; and finding the
// topmost widget, which the pointer and the bot do every frame, allocates nothing.
TEST(Ui, CanvasesStackBySortingOrderWithoutAllocating) {
  Harness harness;
  std::vector<GameObject*> made;
  // The orders are out of sequence and contain a tie, so neither creation order nor reversed
  // creation order would pass by chance.
  for (int order : {0, 30000, 5, 5}) {
    auto* c = MakeCanvas();
    c->GetComponent<Canvas>()->sortingOrder = order;
    made.push_back(c);
  }
  std::vector<Canvas*> canvases;
  Canvas::ActiveCanvases(canvases);
  ASSERT_EQ(canvases.size(), 4u);
  const std::vector<GameObject*> order{&canvases[0]->GetGameObject(), &canvases[1]->GetGameObject(),
                                       &canvases[2]->GetGameObject(), &canvases[3]->GetGameObject()};
  // Topmost first: 30000, then the two fives as they were created, then 0.
  EXPECT_EQ(order, (std::vector<GameObject*>{made[1], made[2], made[3], made[0]}));

  int clicks = 0;
  MakeButton("Low", made[0], {0, 0}, {300, 300}, &clicks);
  // One search before counting starts, so memory set aside on first use is not held against the
  // hundred that follow.
  EventSystem::HitTest({150, 150});
  const auto before = app::AllocationCount();
  for (int i = 0; i < 100; ++i)
    EventSystem::HitTest({150, 150});
  EXPECT_EQ(app::AllocationCount() - before, 0u);
}

TEST(Ui, TopmostWidgetTakesThePress) {
  Harness harness;
  auto* canvas = MakeCanvas();
  int under = 0, over = 0;
  MakeButton("Under", canvas, {0, 0}, {300, 300}, &under);
  // Both buttons have the same centre and parent; the one created later lies on top.
  auto* top = MakeButton("Over", canvas, {0, 0}, {100, 100}, &over);
  harness.Press(top);
  EXPECT_EQ(over, 1);
  EXPECT_EQ(under, 0);
  EXPECT_FALSE(harness.Press("Under"));  // its centre is covered
}

struct BlockCase {
  const char* name;
  friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }
  void (*hide)(GameObject* button);
};

class UiBlocked : public ::testing::TestWithParam<BlockCase> {};

TEST_P(UiBlocked, PressDoesNotClick) {
  Harness harness;
  auto* canvas = MakeCanvas();
  int clicks = 0;
  auto* button = MakeButton("B", canvas, {0, 0}, {100, 100}, &clicks);
  GetParam().hide(button);
  // The centre of the button in pixels. The input is sent directly, so the press happens whatever
  // the case did to the button.
  const glm::vec2 at{540, 960};
  Input::PointerDown(at);
  // The step between down and up lets the press be handled in a frame of its own, before the
  // release arrives.
  harness.Step();
  Input::PointerUp(at);
  harness.Step();
  EXPECT_EQ(clicks, 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, UiBlocked,
    ::testing::Values(BlockCase{"inactive", [](GameObject* b) { b->SetActive(false); }},
                      BlockCase{
                          "group blocks no raycasts",
                          [](GameObject* b) { b->AddComponent<CanvasGroup>()->blocksRaycasts = false; }},
                      BlockCase{"group not interactable",
                                [](GameObject* b) { b->AddComponent<CanvasGroup>()->interactable = false; }},
                      BlockCase{"button not interactable",
                                [](GameObject* b) { b->GetComponent<Button>()->interactable = false; }},
                      BlockCase{"graphic not a raycast target",
                                [](GameObject* b) { b->GetComponent<Image>()->raycastTarget = false; }},
                      BlockCase{"clipped by a mask",
                                [](GameObject* b) {
                                  auto* mask = GameObject::Create("Mask", b->Parent());
                                  auto* rt = mask->AddComponent<RectTransform>();
                                  // The mask covers 1035 to 1045 across the screen, well away from
                                  // the button's 490 to 590.
                                  rt->anchoredPosition = {500, 0};
                                  rt->sizeDelta = {10, 10};
                                  mask->AddComponent<Mask>();
                                  b->SetParent(mask);
                                  // Cancels the mask's offset of 500, so the button stays under
                                  // the pointer at (540, 960) and the clipping alone can stop the
                                  // click.
                                  b->GetComponent<RectTransform>()->anchoredPosition = {-500, 0};
                                }}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Ui, ReleaseOutsideThePressedButtonIsNoClick) {
  Harness harness;
  auto* canvas = MakeCanvas();
  int clicks = 0;
  MakeButton("B", canvas, {0, 0}, {100, 100}, &clicks);
  Input::PointerDown({540, 960});
  harness.Step();
  // The button covers 490 to 590 by 910 to 1010, so this point is well outside it.
  Input::PointerUp({100, 100});
  harness.Step();
  EXPECT_EQ(clicks, 0);
}

TEST(Ui, DragScrollsAndCancelsTheClick) {
  Harness harness;
  auto* canvas = MakeCanvas();
  auto* view = GameObject::Create("View", canvas);
  auto* viewRect = view->AddComponent<RectTransform>();
  viewRect->sizeDelta = {400, 400};
  view->AddComponent<Image>();
  auto* scroll = view->AddComponent<ScrollRect>();
  auto* content = GameObject::Create("Content", view)->AddComponent<RectTransform>();
  // The content hangs from the view's upper edge and is 1200 tall in a view of 400, which leaves
  // 800 units to scroll.
  content->anchorMin = {0, 1};
  content->anchorMax = {1, 1};
  content->pivot = {0.5f, 1};
  content->sizeDelta = {0, 1200};
  scroll->content = content;
  int clicks = 0;
  // The press will land on this button inside the content, so the drag has to reach the ScrollRect
  // further up the tree.
  MakeButton("Item", &content->GetGameObject(), {0, -200}, {300, 100}, &clicks);
  int begins = 0;
  scroll->BeginDrag.Add([&](const PointerEventData&) { ++begins; });

  // 1 is the upper end of the content, 0 the lower end.
  EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), 1.0f);
  const glm::vec2 start = EventSystem::ScreenCenterOf(*GameObject::Find("Item"));
  Input::PointerDown(start);
  harness.Step();
  Input::PointerMove(start + glm::vec2(0, 200));
  harness.Step();
  Input::PointerUp(start + glm::vec2(0, 200));
  harness.Step();
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(clicks, 0);
  // Dragging up by 200 of the 800 scrollable units takes the position from 1 to 0.75.
  EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 1.0f - 200.0f / 800.0f, 1e-4);

  // Values outside 0 to 1 are clamped, so -3 ends up at the lower end.
  scroll->SetVerticalNormalizedPosition(-3);
  EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), 0.0f);
}

TEST(Ui, GroupAlphaMultipliesDownTheTree) {
  Harness harness;
  auto* canvas = MakeCanvas();
  auto* outer = GameObject::Create("Outer", canvas);
  outer->AddComponent<CanvasGroup>()->alpha = 0.5f;
  auto* inner = GameObject::Create("Inner", outer);
  inner->AddComponent<CanvasGroup>()->alpha = 0.5f;
  // The leaf has no group of its own; its alpha is the product of those above it, 0.5 * 0.5 =
  // 0.25.
  auto* leaf = GameObject::Create("Leaf", inner);
  EXPECT_FLOAT_EQ(GroupAlpha(*leaf), 0.25f);
  // Cuts the product off above this group, while its own 0.5 still counts.
  inner->GetComponent<CanvasGroup>()->ignoreParentGroups = true;
  EXPECT_FLOAT_EQ(GroupAlpha(*leaf), 0.5f);
}

TEST(Ui, MouseButtonStateLastsOneFrame) {
  Harness harness;
  Input::PointerDown({10, 10});
  harness.Step();
  EXPECT_TRUE(Input::GetMouseButtonDown());
  EXPECT_TRUE(Input::GetMouseButton());
  // There is no canvas in this test, so a press cannot be over a widget.
  EXPECT_FALSE(Input::IsPointerOverUi());
  // A frame without new input ends the "down" state, while the button still counts as held.
  harness.Step();
  EXPECT_FALSE(Input::GetMouseButtonDown());
  EXPECT_TRUE(Input::GetMouseButton());
  Input::PointerUp({10, 10});
  harness.Step();
  EXPECT_TRUE(Input::GetMouseButtonUp());
  EXPECT_FALSE(Input::GetMouseButton());
}

TEST(Ui, CanvasesComeBySortingOrderThenCreationWhateverTheEnableOrder) {
  Harness harness;
  auto* first = MakeCanvas();
  auto* second = MakeCanvas();
  auto* top = MakeCanvas();
  top->GetComponent<Canvas>()->sortingOrder = 5;
  auto* nested = GameObject::Create("Nested", first);
  nested->AddComponent<RectTransform>();
  nested->AddComponent<Canvas>();  // draws with its parent's tree, never on its own
  // Leaving and rejoining puts this canvas last in enable order, so a list kept in that order
  // would place it after the second one.
  first->SetActive(false);
  first->SetActive(true);  // enabled last, still created first
  std::vector<Canvas*> canvases;
  Canvas::ActiveCanvases(canvases);
  EXPECT_EQ(canvases, (std::vector<Canvas*>{top->GetComponent<Canvas>(), first->GetComponent<Canvas>(),
                                            second->GetComponent<Canvas>()}));
  second->GetComponent<Canvas>()->SetEnabled(false);
  // The same vector is passed again; its old contents must be replaced, not added to.
  Canvas::ActiveCanvases(canvases);
  EXPECT_EQ(canvases, (std::vector<Canvas*>{top->GetComponent<Canvas>(), first->GetComponent<Canvas>()}));
}

}  // namespace
