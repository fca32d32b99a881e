// The cached rectangle mappings, the typed component links and the cached main camera: whatever
// changes, a lookup answers what a tree built fresh in the changed state answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/Rendering.h"
#include "engine/Runtime.h"
#include "engine/Ui.h"
#include "tests/support/Harness.h"

using namespace engine;
using testing_support::Harness;

namespace {

// Canvas > Panel (scaled, anchored off centre) > Button (an image), and a second panel to move to.
struct Layout {
  // The defaults are deliberately uneven: the anchors are apart, the scale differs by axis and the
  // position is off centre, so a mapping that skipped one of these inputs would give a different
  // rectangle.
  glm::vec2 panelAnchorMin{0.2f, 0.3f}, panelAnchorMax{0.8f, 0.6f}, panelPivot{0.5f};
  glm::vec2 panelPosition{30, -40}, panelSize{-100, 50};
  glm::vec3 panelScale{0.5f, 2.0f, 1.0f};
  glm::vec2 buttonAnchor{0.25f, 0.75f}, buttonPosition{10, 5}, buttonSize{120, 60};
  bool underOther = false;  // the button sits in the second panel
  // Has the same size as the default screen, so canvas units and screen pixels coincide until a
  // case changes one of the two.
  glm::vec2 reference{1080, 1920};
};

struct Tree {
  // These are plain pointers without ownership. The objects live in the runtime, so a tree that
  // must go away early is destroyed through its canvas.
  GameObject* canvas;
  GameObject* panel;
  GameObject* other;
  GameObject* button;
  // Dereferences without a check, so it must not be called for an object whose RectTransform has
  // been removed.
  RectTransform& Rect(GameObject* go) const { return *go->GetComponent<RectTransform>(); }
};

// Builds the tree from nothing but the layout, so two calls with equal layouts under the same
// screen size give rectangles that agree bit for bit.
Tree Build(const Layout& l) {
  Tree t{};
  t.canvas = GameObject::Create("Canvas");
  t.canvas->AddComponent<RectTransform>();
  t.canvas->AddComponent<Canvas>()->referenceResolution = l.reference;
  t.panel = GameObject::Create("Panel", t.canvas);
  auto* panel = t.panel->AddComponent<RectTransform>();
  panel->anchorMin = l.panelAnchorMin;
  panel->anchorMax = l.panelAnchorMax;
  panel->pivot = l.panelPivot;
  panel->anchoredPosition = l.panelPosition;
  panel->sizeDelta = l.panelSize;
  t.panel->SetLocalScale(l.panelScale);
  t.other = GameObject::Create("Other", t.canvas);
  auto* other = t.other->AddComponent<RectTransform>();
  // Fixed here and not part of Layout, because no case changes the second panel; it serves as the
  // target for reparenting.
  other->anchorMin = other->anchorMax = {0.1f, 0.1f};
  other->sizeDelta = {300, 200};
  // The parent is chosen at creation, so a fresh tree for the reparenting case has never had its
  // button under the first panel.
  t.button = GameObject::Create("Button", l.underOther ? t.other : t.panel);
  auto* button = t.button->AddComponent<RectTransform>();
  button->anchorMin = button->anchorMax = l.buttonAnchor;
  button->anchoredPosition = l.buttonPosition;
  button->sizeDelta = l.buttonSize;
  t.button->AddComponent<Image>();
  return t;
}

bool SameRect(const Rect& a, const Rect& b) {
  // Compares bytes, without a tolerance. That is possible because a cached result and a fresh one
  // should come from the same arithmetic, so a difference in the last bit already points to a
  // stale input.
  return std::memcmp(&a, &b, sizeof(Rect)) == 0;
}

// The button's rectangle in a tree built fresh with this layout (no cache has seen it before).
Rect FreshButtonRect(const Layout& l) {
  const Tree fresh = Build(l);
  const Rect r = fresh.Rect(fresh.button).WorldRect();
  // The fresh tree has to be gone before the caller hit-tests: its button lies exactly where the
  // changed tree's button should be and could be the one that is hit.
  Runtime::Get().DestroyImmediate(fresh.canvas);
  return r;
}

glm::vec2 ScreenPoint(const Rect& canvasRect, const Tree& t) {
  // Rectangles are in canvas units while hit tests take screen pixels. The factor is read at the
  // time of the call: with a 720 x 1280 reference on a 1080 x 1920 screen it is 1.5, and a centre
  // at (100, 200) becomes (150, 300).
  return canvasRect.Center() * t.canvas->GetComponent<Canvas>()->ScaleFactor();
}

struct ChangeCase {
  std::string name;
  // Must describe the same end state as the change below, or the comparison fails although the
  // mapping is right.
  std::function<void(Layout&)> layout;      // the state after the change, for the fresh tree
  std::function<void(const Tree&)> change;  // the same change made to a tree that was laid out
};

class UiMappingFollows : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(UiMappingFollows, TheChangeUpTheTree) {
  Harness harness;
  const ChangeCase& c = GetParam();
  Layout before;
  const Tree t = Build(before);
  const Rect old = t.Rect(t.button).WorldRect();  // fills every cache on the way up
  // Also runs the hit test once before the change, so anything it remembers is filled as well, not
  // just the rectangles.
  ASSERT_EQ(EventSystem::HitTest(ScreenPoint(old, t)), t.button);

  Layout after = before;
  c.layout(after);
  // The cases write fields or call setters and do nothing to announce it; the lookups below have
  // to notice the change by themselves.
  c.change(t);
  const Rect expected = FreshButtonRect(after);
  ASSERT_FALSE(SameRect(expected, old)) << "the case must move the button";
  EXPECT_TRUE(SameRect(t.Rect(t.button).WorldRect(), expected));
  // LocalRect is checked on its own against another fresh tree, since a correct world rectangle
  // does not show that the local one is correct too.
  EXPECT_TRUE(SameRect(t.Rect(t.button).LocalRect(), [&] {
    const Tree fresh = Build(after);
    const Rect r = fresh.Rect(fresh.button).LocalRect();
    Runtime::Get().DestroyImmediate(fresh.canvas);
    return r;
  }()));
  EXPECT_EQ(EventSystem::HitTest(ScreenPoint(expected, t)), t.button);
  // A new case has to move the button far enough that its old centre lies outside the new
  // rectangle; a small shift would fail here even with a correct mapping.
  EXPECT_NE(EventSystem::HitTest(ScreenPoint(old, t)), t.button);
}

// The case names become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Changes, UiMappingFollows,
    ::testing::Values(ChangeCase{
                          "ParentMoved", [](Layout& l) { l.panelPosition += glm::vec2(200, 100); },
                          [](const Tree& t) { t.Rect(t.panel).anchoredPosition += glm::vec2(200, 100); }},
                      ChangeCase{"ParentAnchors",
                                 [](Layout& l) {
                                   // The upper anchors stay at (0.8, 0.6), so the panel changes
                                   // both its size and its place.
                                   l.panelAnchorMin = {0.0f, 0.0f};
                                 },
                                 [](const Tree& t) {
                                   t.Rect(t.panel).anchorMin = {0.0f, 0.0f};
                                 }},
                      ChangeCase{"ParentPivot",
                                 [](Layout& l) {
                                   l.panelPivot = {0.0f, 1.0f};
                                 },
                                 [](const Tree& t) {
                                   t.Rect(t.panel).pivot = {0.0f, 1.0f};
                                 }},
                      ChangeCase{"ParentSize",
                                 [](Layout& l) {
                                   l.panelSize = {300, 400};
                                 },
                                 [](const Tree& t) {
                                   t.Rect(t.panel).sizeDelta = {300, 400};
                                 }},
                      ChangeCase{"ParentScale",
                                 [](Layout& l) {
                                   l.panelScale = {1.5f, 0.75f, 1.0f};
                                 },
                                 [](const Tree& t) {
                                   // The scale belongs to the GameObject and not to the
                                   // RectTransform, so this change reaches the mapping by another
                                   // route than the field writes in the cases above.
                                   t.panel->SetLocalScale({1.5f, 0.75f, 1.0f});
                                 }},
                      ChangeCase{"OwnAnchors",
                                 [](Layout& l) {
                                   l.buttonAnchor = {0.9f, 0.1f};
                                 },
                                 [](const Tree& t) {
                                   // Both anchors are set together, as Build does; changing one
                                   // alone would stretch the button and no longer match the fresh
                                   // tree.
                                   t.Rect(t.button).anchorMin = t.Rect(t.button).anchorMax = {0.9f, 0.1f};
                                 }},
                      ChangeCase{"Reparented", [](Layout& l) { l.underOther = true; },
                                 [](const Tree& t) { t.button->SetParent(t.other); }},
                      ChangeCase{"CanvasReference",
                                 [](Layout& l) {
                                   // Keeps the 9:16 shape, so the scale factor goes from 1 to 1.5
                                   // whichever axis decides it, and the canvas becomes 720 x 1280
                                   // units.
                                   l.reference = {720, 1280};
                                 },
                                 [](const Tree& t) {
                                   t.canvas->GetComponent<Canvas>()->referenceResolution = {720, 1280};
                                 }}),
    [](const auto& info) { return info.param.name; });

TEST(UiMapping, FollowsTheScreenSize) {
  Harness harness;
  const Tree t = Build(Layout{});
  const Rect before = t.Rect(t.button).WorldRect();
  Input::SetScreenSize({1440, 1920});  // a wider canvas: the anchored panel moves in canvas units
  // Built after the screen has changed, so it is laid out for the new size from the start.
  const Rect expected = FreshButtonRect(Layout{});
  EXPECT_FALSE(SameRect(expected, before));
  EXPECT_TRUE(SameRect(t.Rect(t.button).WorldRect(), expected));
  EXPECT_EQ(EventSystem::HitTest(ScreenPoint(expected, t)), t.button);
}

TEST(UiMapping, AnInactiveBranchIsNotHitAndComesBackWhereItWasMovedTo) {
  Harness harness;
  const Tree t = Build(Layout{});
  const Rect before = t.Rect(t.button).WorldRect();
  t.panel->SetActive(false);
  EXPECT_EQ(EventSystem::HitTest(ScreenPoint(before, t)), nullptr);
  t.Rect(t.panel).anchoredPosition += glm::vec2(-150, 80);  // moved while hidden
  t.panel->SetActive(true);
  Layout moved;
  // The same offset that was applied to the hidden panel, now part of a layout for a fresh tree.
  moved.panelPosition += glm::vec2(-150, 80);
  const Rect expected = FreshButtonRect(moved);
  EXPECT_TRUE(SameRect(t.Rect(t.button).WorldRect(), expected));
  EXPECT_EQ(EventSystem::HitTest(ScreenPoint(expected, t)), t.button);
}

TEST(UiMapping, ARemovedParentRectangleLeavesTheChildLoose) {
  Harness harness;
  const Tree t = Build(Layout{});
  // Called for its effect: the button's mapping is computed through the panel's rectangle before
  // that rectangle is removed.
  t.Rect(t.button).WorldRect();
  // Removes the component alone. The panel object stays the button's parent, so the link to the
  // parent rectangle has to be dropped without any reparenting.
  Runtime::Get().DestroyImmediate(t.panel->GetComponent<RectTransform>());
  EXPECT_EQ(t.Rect(t.button).ParentRect(), nullptr);
  // Outside any rectangle a widget lays out against an empty one at the origin.
  const Rect r = t.Rect(t.button).WorldRect();
  // In an empty rectangle the anchors contribute nothing, which leaves the position minus half the
  // size: 10 - 60 = -50 here and 5 - 30 = -25 below. The panel's scale has no part in it.
  EXPECT_FLOAT_EQ(r.min.x, 10 - 60);
  EXPECT_FLOAT_EQ(r.min.y, 5 - 30);
  // A new rectangle takes the old one's place in the layout.
  auto* again = t.panel->AddComponent<RectTransform>();
  again->Stretch();
  // The scale of 0.5 by 2 sits on the object and outlived the old rectangle; without this reset it
  // would still act on the button.
  t.panel->SetLocalScale({1, 1, 1});
  // The stretched panel is as wide as the canvas, so the anchor lies at 1080 * 0.25 = 270 and the
  // left edge at 270 + 10 - 60 = 220.
  EXPECT_FLOAT_EQ(t.Rect(t.button).WorldRect().min.x, 1080 * 0.25f + 10 - 60);
}

// The links answer what a scan of the components with dynamic_cast answers.
template <class T>
T* FirstByCast(const GameObject& go) {
  // Goes through the components in their stored order, so with several matches the earliest one
  // answers, and a base type such as Graphic is matched by an Image or a Text.
  for (auto& c : go.Components())
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

template <class T>
void ExpectLinked(const GameObject& go) {
  EXPECT_EQ(go.GetComponent<T>(), FirstByCast<T>(go));
}

void ExpectAllLinked(const GameObject& go) {
  // Covers the types whose links are under test; a newly linked type needs its own line here.
  ExpectLinked<RectTransform>(go);
  ExpectLinked<Canvas>(go);
  ExpectLinked<CanvasGroup>(go);
  ExpectLinked<Graphic>(go);
  ExpectLinked<Mask>(go);
}

TEST(UiLinks, FollowComponentsAddedAndRemoved) {
  Harness harness;
  auto* go = GameObject::Create("Widget");
  // An object without these components must answer null for each of them.
  ExpectAllLinked(*go);
  auto* image = go->AddComponent<Image>();
  auto* text = go->AddComponent<Text>();  // a second graphic: the first one answers
  go->AddComponent<RectTransform>();
  go->AddComponent<CanvasGroup>();
  go->AddComponent<Mask>();
  ExpectAllLinked(*go);
  EXPECT_EQ(go->GetComponent<Graphic>(), image);
  // Removing the first graphic must hand the link to the second one and not clear it.
  Runtime::Get().DestroyImmediate(image);
  EXPECT_EQ(go->GetComponent<Graphic>(), text);
  ExpectAllLinked(*go);
  Runtime::Get().DestroyImmediate(go->GetComponent<CanvasGroup>());
  Runtime::Get().DestroyImmediate(go->GetComponent<Mask>());
  ExpectAllLinked(*go);
  EXPECT_EQ(go->GetComponent<CanvasGroup>(), nullptr);
}

TEST(UiLinks, AComponentDestroyedInAFrameLeavesTheLinksAtOnce) {
  Harness harness;
  auto* go = GameObject::Create("Widget");
  auto* group = go->AddComponent<CanvasGroup>();
  group->alpha = 0.5f;
  // Destroy is deferred, unlike DestroyImmediate, so this covers removal by the end-of-frame path.
  Object::Destroy(group);
  EXPECT_EQ(go->GetComponent<CanvasGroup>(), group);  // still there until the end of the frame
  harness.Step();
  EXPECT_EQ(go->GetComponent<CanvasGroup>(), nullptr);
  // With the group gone nothing dims the object, so the alpha is the neutral 1 and not the 0.5 set
  // above.
  EXPECT_FLOAT_EQ(GroupAlpha(*go), 1.0f);
}

TEST(UiLinks, GroupsAndMasksFollowReparenting) {
  Harness harness;
  auto* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<RectTransform>();
  canvas->AddComponent<Canvas>();
  auto* faded = GameObject::Create("Faded", canvas);
  faded->AddComponent<RectTransform>()->Stretch();
  auto* group = faded->AddComponent<CanvasGroup>();
  group->alpha = 0.25f;
  group->blocksRaycasts = false;
  auto* clip = GameObject::Create("Clip", canvas);
  auto* clipRect = clip->AddComponent<RectTransform>();
  // Anchors and pivot at zero put the mask over the canvas square from (0, 0) to (100, 100), with
  // its corner on the canvas corner.
  clipRect->anchorMin = clipRect->anchorMax = {0, 0};
  clipRect->pivot = {0, 0};
  clipRect->sizeDelta = {100, 100};
  clip->AddComponent<Mask>();
  auto* leaf = GameObject::Create("Leaf", faded);
  auto* leafRect = leaf->AddComponent<RectTransform>();
  leafRect->anchorMin = leafRect->anchorMax = {0, 0};
  leafRect->sizeDelta = {100, 100};  // centred on the corner: half inside the mask's rectangle
  leaf->AddComponent<Image>();
  // The points are used directly as screen pixels, which works because the canvas scale is 1 on
  // the default screen.
  const glm::vec2 inside{10, 10}, outside{1000, 1000}, offMask{-10, -10};
  leafRect->anchoredPosition = inside;
  EXPECT_FLOAT_EQ(GroupAlpha(*leaf), 0.25f);
  EXPECT_EQ(EventSystem::HitTest(inside), nullptr);  // its group lets the pointer through

  // The new parent has no group but has a mask, so this one call must bring the alpha back to 1,
  // let the pointer in and start the clipping.
  leaf->SetParent(clip);
  EXPECT_FLOAT_EQ(GroupAlpha(*leaf), 1.0f);
  EXPECT_EQ(EventSystem::HitTest(inside), leaf);
  EXPECT_EQ(EventSystem::HitTest(outside), nullptr);
  // The leaf now covers -50 to 50 on both axes and the mask 0 to 100, so (30, 30) lies on both,
  // while (-10, -10) lies on the leaf alone.
  leafRect->anchoredPosition = {0, 0};
  EXPECT_EQ(EventSystem::HitTest({30, 30}), leaf);
  EXPECT_EQ(EventSystem::HitTest(offMask), nullptr);  // on the leaf, clipped by the mask

  // The same point (30, 30) that hit under the mask must now miss, because the group lets the
  // pointer through again.
  leaf->SetParent(faded);
  EXPECT_FLOAT_EQ(GroupAlpha(*leaf), 0.25f);
  EXPECT_EQ(EventSystem::HitTest({30, 30}), nullptr);
}

TEST(MainCamera, FollowsCamerasComingGoingAndEnabled) {
  Harness harness;
  EXPECT_EQ(Camera::Main(), nullptr);
  auto* plainObject = GameObject::Create("Plain");
  auto* plain = plainObject->AddComponent<Camera>();
  EXPECT_EQ(Camera::Main(), plain);
  auto* taggedObject = GameObject::Create("Tagged");
  auto* tagged = taggedObject->AddComponent<Camera>();
  EXPECT_EQ(Camera::Main(), plain);  // untagged: the first one
  taggedObject->SetTag("MainCamera");
  EXPECT_EQ(Camera::Main(), tagged);
  tagged->SetEnabled(false);
  // A disabled camera does not count even with the tag, so the answer falls back to the untagged
  // one.
  EXPECT_EQ(Camera::Main(), plain);
  tagged->SetEnabled(true);
  plainObject->SetActive(false);
  EXPECT_EQ(Camera::Main(), tagged);
  taggedObject->SetActive(false);
  // Both cameras still exist, but neither is on an active object, so there is no main camera.
  EXPECT_EQ(Camera::Main(), nullptr);
  plainObject->SetActive(true);
  EXPECT_EQ(Camera::Main(), plain);
  Runtime::Get().DestroyImmediate(plainObject);
  // The remaining camera is on an inactive object, so the answer is null and must not be the
  // destroyed camera.
  EXPECT_EQ(Camera::Main(), nullptr);
  taggedObject->SetActive(true);
  EXPECT_EQ(Camera::Main(), tagged);
}

// --- the transform's inverse, built from position, rotation and scale

void ExpectNearMatrix(const glm::mat4& a, const glm::mat4& b, float tolerance) {
  // A glm matrix is indexed by column first, then by row.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "column " << c << " row " << r;
}

struct Pose {
  glm::vec3 position, eulerDegrees, scale;
};

TEST(TransformInverse, MatchesTheGeneralInverseDownAChain) {
  Harness harness;
  const std::vector<Pose> poses{{{10, -2, 3}, {0, 90, 0}, {1, 1, 1}},
                                {{0.5f, 4, -7}, {30, -45, 10}, {2, 0.5f, 3}},  // non-uniform
                                {{-3, 1, 2}, {-60, 20, 170}, {0.25f, 4, 1.5f}},
                                {{1, 1, 1}, {5, 5, 5}, {-1, 1, 2}}};  // a mirror
  GameObject* parent = nullptr;
  std::vector<GameObject*> chain;
  // Each link becomes the child of the one before, and the first has no parent. Rotations below
  // non-uniform scales put shear into the world matrices, so an inverse cannot be had from a
  // single position, rotation and scale in world space.
  for (const Pose& p : poses) {
    auto* go = GameObject::Create("Link", parent);
    go->SetLocalPosition(p.position);
    go->SetLocalEulerAngles(p.eulerDegrees);
    go->SetLocalScale(p.scale);
    chain.push_back(go);
    parent = go;
  }
  // The first pass also computes the inverses that the changes further down must then make stale.
  for (GameObject* go : chain)
    ExpectNearMatrix(go->WorldToLocalMatrix(), glm::inverse(go->LocalToWorldMatrix()), 2e-4f);
  // Moving one link refreshes the inverses below it.
  chain[1]->SetLocalScale({3, 0.2f, 1});
  // Changes the root after the second link, so the links below depend on two changed ancestors at
  // once.
  chain[0]->SetLocalEulerAngles({10, 0, -30});
  // The scale of 0.2 brings a factor of 5 into the inverses, which enlarges rounding errors; hence
  // the wider tolerance than in the first pass.
  for (GameObject* go : chain)
    ExpectNearMatrix(go->WorldToLocalMatrix(), glm::inverse(go->LocalToWorldMatrix()), 2e-3f);
  const glm::vec3 world{3, -4, 5};
  // Going into the last link's space and back must return the starting point, which runs both
  // matrices through all four links.
  const glm::vec3 back = chain.back()->TransformPoint(chain.back()->InverseTransformPoint(world));
  EXPECT_NEAR(glm::distance(back, world), 0, 1e-3f);
}

TEST(TransformInverse, AZeroScaleAnswersWhatTheGeneralInverseAnswers) {
  Harness harness;
  auto* flat = GameObject::Create("Flat");
  flat->SetLocalEulerAngles({0, 30, 0});
  // A zero on one axis makes the determinant zero, so the matrix has no true inverse.
  flat->SetLocalScale({1, 0, 1});
  auto* child = GameObject::Create("Child", flat);
  child->SetLocalPosition({1, 2, 3});
  // The child's own scale is 1; it is singular merely through its parent, so a check of the local
  // scale alone would miss it.
  for (GameObject* go : {flat, child}) {
    const glm::mat4 general = glm::inverse(go->LocalToWorldMatrix());
    // The general inverse divides by a zero determinant, so entries can be infinite or NaN. NaN is
    // not equal to itself, so the matrices are compared as bytes.
    EXPECT_EQ(std::memcmp(&go->WorldToLocalMatrix(), &general, sizeof(glm::mat4)), 0) << go->Name();
  }
  // The child itself is not touched, yet it must leave the singular case along with its parent.
  flat->SetLocalScale({1, 2, 1});  // invertible again
  ExpectNearMatrix(child->WorldToLocalMatrix(), glm::inverse(child->LocalToWorldMatrix()), 1e-5f);
}

}  // namespace
