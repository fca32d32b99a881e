// The small pieces: invisible touch areas, the drag-start relay, cached part lookups and captured
// object parts.
#include <gtest/gtest.h>

#include "engine/Input.h"
#include "game/ui/toolkit/BaseObject.h"
#include "game/ui/toolkit/NonDrawingGraphic.h"
#include "game/ui/toolkit/ObjectContainer.h"
#include "game/ui/toolkit/ScrollListener.h"
#include "tests/game/ui/UiFixture.h"
#include "tests/support/Harness.h"

using testing_support::Harness;

namespace {

// Exercises four small toolkit parts on real scene objects, with touches sent through the harness
// and the engine's input. An invisible graphic reports that it draws nothing, yet a press on it
// still reaches the button beside it. The scroll listener is tried in both component orders and
// after its own removal. The last two tests read component references that must turn null once
// their target is destroyed, which is checked after one further frame.
TEST(NonDrawingGraphic, DrawsNothingButTakesThePress) {
  Harness h;
  auto* canvas = ui_test::MakeCanvas();
  auto* area = engine::GameObject::Create("TapArea", canvas);
  area->AddComponent<engine::RectTransform>()->Stretch();
  auto* graphic = area->AddComponent<game::ui::NonDrawingGraphic>();
  int clicks = 0;
  area->AddComponent<engine::Button>()->OnClick.Add([&] { ++clicks; });

  EXPECT_FALSE(graphic->Draws());
  EXPECT_TRUE(h.Press(area));
  EXPECT_EQ(clicks, 1);
}

struct ScrollScene {
  engine::GameObject* view;
  game::ui::ScrollListener* listener;
};

ScrollScene MakeScrollView(bool listenerFirst) {
  auto* canvas = ui_test::MakeCanvas();
  auto* view = engine::GameObject::Create("List", canvas);
  auto* rect = view->AddComponent<engine::RectTransform>();
  rect->sizeDelta = {800, 600};
  view->AddComponent<engine::Image>();
  game::ui::ScrollListener* listener = nullptr;
  // The listener depends on the scroll view's drag event, and added first it finds no scroll view
  // on the object yet, so both orders are built.
  if (listenerFirst) listener = view->AddComponent<game::ui::ScrollListener>();
  auto* scroll = view->AddComponent<engine::ScrollRect>();
  if (!listenerFirst) listener = view->AddComponent<game::ui::ScrollListener>();
  auto* content = engine::GameObject::Create("Content", view)->AddComponent<engine::RectTransform>();
  // Content 2000 high in a view 600 high leaves room to scroll; content that fitted would give the
  // drag nothing to move.
  content->sizeDelta = {800, 2000};
  scroll->content = content;
  return {view, listener};
}

TEST(ScrollListener, RaisesOnDragStartAndLeavesScrollingToTheView) {
  for (bool listenerFirst : {false, true}) {
    SCOPED_TRACE(listenerFirst ? "listener added before the scroll view" : "after");
    Harness h;
    auto s = MakeScrollView(listenerFirst);
    h.Step();
    int begins = 0;
    s.listener->onBeginDrag.Add([&] { ++begins; });

    EXPECT_TRUE(h.Press(s.view));
    EXPECT_EQ(begins, 0) << "a tap is not a drag";

    auto* content = s.view->GetComponent<engine::ScrollRect>()->content;
    const float before = content->anchoredPosition.y;
    const glm::vec2 at = engine::EventSystem::ScreenCenterOf(*s.view);
    engine::Input::PointerDown(at);
    h.Step();
    // The pointer travels 80 in four moves, a frame apart. The start must be raised once for the
    // whole gesture, not once per move.
    for (int i = 1; i <= 4; ++i) {
      engine::Input::PointerMove(at + glm::vec2(0, 20.0f * i));
      h.Step();
    }
    engine::Input::PointerUp(at + glm::vec2(0, 80));
    h.Step();
    EXPECT_EQ(begins, 1);
    // Only the fact of movement is checked, not its direction or distance.
    EXPECT_NE(content->anchoredPosition.y, before) << "the view still scrolls";
  }
}

TEST(ScrollListener, DestroyedBeforeItsScrollViewUnsubscribes) {
  Harness h;
  auto s = MakeScrollView(false);
  h.Step();
  engine::Object::Destroy(s.listener);
  h.Step();
  auto* scroll = s.view->GetComponent<engine::ScrollRect>();
  // A handler left behind would have the scroll view call into a destroyed listener on the next
  // drag.
  EXPECT_TRUE(scroll->BeginDrag.Empty());
}

class Probe : public game::ui::BaseObject {};

TEST(BaseObject, LooksUpEachPartOnceAndForgetsDestroyedOnes) {
  Harness h;
  auto* go = engine::GameObject::Create("Thing");
  auto* probe = go->AddComponent<Probe>();
  auto* image = go->AddComponent<engine::Image>();

  // The image was added after the probe and is still found, because the lookup happens at the
  // first request.
  EXPECT_EQ(probe->ImageWidget(), image);
  EXPECT_EQ(probe->ButtonWidget(), nullptr);
  go->AddComponent<engine::Button>();
  EXPECT_EQ(probe->ButtonWidget(), nullptr) << "a part missing at the first look stays missing";

  engine::Object::Destroy(image);
  h.Step();
  // The cached reference must not dangle: it reads as null after the image is gone.
  EXPECT_EQ(probe->ImageWidget(), nullptr);
  EXPECT_EQ(&probe->SceneObject(), go);
}

TEST(ObjectContainer, CapturesThePartsOfItsObject) {
  Harness h;
  auto* go = engine::GameObject::Create("Picture");
  auto* rect = go->AddComponent<engine::RectTransform>();
  auto* image = go->AddComponent<engine::Image>();
  // The parts are captured at construction; one the object lacks, such as the text here, is left
  // null.
  game::ui::ObjectContainer c(go);
  EXPECT_EQ(c.sceneObject.Get(), go);
  EXPECT_EQ(c.rectTransform.Get(), rect);
  EXPECT_EQ(c.image.Get(), image);
  EXPECT_EQ(c.text.Get(), nullptr);
  EXPECT_EQ(c.tick, -1);

  engine::Object::Destroy(go);
  h.Step();
  EXPECT_EQ(c.sceneObject.Get(), nullptr);
  EXPECT_EQ(c.image.Get(), nullptr);

  // A null object is accepted and yields a container with no scene object.
  game::ui::ObjectContainer empty(nullptr);
  EXPECT_EQ(empty.sceneObject.Get(), nullptr);
}

}  // namespace
