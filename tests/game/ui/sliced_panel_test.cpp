// Sliced panels: slices are hidden and revealed one by one after each show, in delay order, with
// their pops; hiding leaves them alone.
#include <gtest/gtest.h>

#include <vector>

#include "game/ui/toolkit/Pop.h"
#include "game/ui/toolkit/SlicedPanel.h"
#include "tests/game/ui/UiFixture.h"
#include "tests/support/Harness.h"

using game::ui::Panel;
using game::ui::Pop;
using game::ui::SlicedPanel;
using testing_support::Harness;

namespace {

// Builds a panel whose slices are child panels, each with a pop and a delay, and follows which of
// them are active as frames pass. Showing the panel hides the slices and then reveals each once
// its delay has run, counted from the latest reveal; a revealed slice fades in and plays its pop.
// Index i in a scene refers to the i-th delay passed in, whatever order the panel sorts into.
constexpr double kDt = 0.01;

struct Scene {
  SlicedPanel* panel = nullptr;
  std::vector<Panel*> contents;  // in the order the slices were authored
  std::vector<Pop*> pops;
};

// Slices authored out of order on purpose: the panel sorts them by delay when it is created.
Scene MakeScene(const std::vector<float>& delays, engine::GameObject* parent = nullptr) {
  Scene s;
  auto* canvas = parent ? parent : ui_test::MakeCanvas();
  // The slices are filled in by this setup lambda because the panel sorts them when it is created;
  // it also records them in the scene, hence the capture by reference.
  s.panel = ui_test::MakePanel<SlicedPanel>("Popup", canvas, [&](SlicedPanel& p) {
    p.duration = 0.2f;
    for (std::size_t i = 0; i < delays.size(); ++i) {
      auto* content = ui_test::MakePanel("Slice" + std::to_string(i), &p.GetGameObject(),
                                         [](Panel& c) { c.duration = 0.1f; });
      auto* pop = content->GetGameObject().AddComponent<Pop>();
      pop->popDuration = 0.3f;
      s.contents.push_back(content);
      s.pops.push_back(pop);
      p.slices.push_back({content, pop, delays[i]});
    }
  });
  return s;
}

bool Shown(Panel* p) {
  return p->GetGameObject().ActiveSelf();
}

TEST(SlicedPanel, ImmediateShowStillRevealsSlicesOneByOne) {
  Harness h;
  Scene s = MakeScene({0.3f, 0.0f, 0.15f});
  s.panel->SetActive(true, true);
  EXPECT_EQ(s.panel->Group().alpha, 1.0f) << "the frame shows at once";

  // Delay 0 shows on the frame the reveal starts; the others wait for their delay.
  EXPECT_TRUE(Shown(s.contents[1]));
  EXPECT_TRUE(s.pops[1]->IsPlaying());
  EXPECT_FALSE(Shown(s.contents[2]));
  EXPECT_FALSE(Shown(s.contents[0]));

  // 14 frames are 0.14 s, just short of the 0.15 s delay; the next frame reveals that slice, and
  // 15 more reach 0.30 s for the last.
  h.Step(14, kDt);
  EXPECT_FALSE(Shown(s.contents[2]));
  h.Step(1, kDt);
  EXPECT_TRUE(Shown(s.contents[2]));
  EXPECT_TRUE(s.pops[2]->IsPlaying());
  EXPECT_FALSE(Shown(s.contents[0]));
  h.Step(15, kDt);
  EXPECT_TRUE(Shown(s.contents[0]));
  EXPECT_TRUE(s.contents[0]->AnimInProgress()) << "slices fade in";
}

TEST(SlicedPanel, EveryShowHidesAndRevealsAgainButHidingLeavesSlices) {
  Harness h;
  Scene s = MakeScene({0.0f, 0.2f});
  s.panel->SetActive(true);
  h.StepSeconds(1, kDt);
  ASSERT_TRUE(Shown(s.contents[0]) && Shown(s.contents[1]));

  s.panel->SetActive(false);
  h.Step(1, kDt);
  EXPECT_TRUE(Shown(s.contents[1])) << "slices fade out with the whole panel";
  h.StepSeconds(1, kDt);

  s.panel->SetActive(true);
  // No frame has passed since the request: hiding the old slices and revealing the one with delay
  // 0 both happen inside SetActive.
  EXPECT_TRUE(Shown(s.contents[0]));
  EXPECT_FALSE(Shown(s.contents[1]));
  EXPECT_EQ(s.contents[1]->Group().alpha, 0.0f);
  h.StepSeconds(0.25, kDt);
  EXPECT_TRUE(Shown(s.contents[1]));
}

TEST(SlicedPanel, ShowingAgainRestartsARevealInProgress) {
  Harness h;
  Scene s = MakeScene({0.0f, 0.5f});
  s.panel->SetActive(true, true);
  h.StepSeconds(0.4, kDt);
  s.panel->SetActive(true, true);
  // 0.8 s have passed since the first show but only 0.4 s since the second, so a slice visible
  // here would mean the old 0.5 s countdown survived.
  h.StepSeconds(0.4, kDt);
  EXPECT_FALSE(Shown(s.contents[1])) << "the delay counts from the latest reveal";
  h.StepSeconds(0.15, kDt);
  EXPECT_TRUE(Shown(s.contents[1]));
}

TEST(SlicedPanel, ShownUnderADisabledParentRevealsOnceVisible) {
  Harness h;
  auto* holder = engine::GameObject::Create("Holder", ui_test::MakeCanvas());
  Scene s = MakeScene({0.0f, 0.1f}, holder);
  holder->SetActive(false);
  // The panel's own object becomes active, but the reveal holds back until the parent is enabled,
  // and enabling it is enough to start it.
  s.panel->SetActive(true);
  EXPECT_TRUE(s.panel->GetGameObject().ActiveSelf());
  EXPECT_FALSE(Shown(s.contents[0]));

  holder->SetActive(true);
  EXPECT_TRUE(Shown(s.contents[0]));
  h.StepSeconds(0.2, kDt);
  EXPECT_TRUE(Shown(s.contents[1]));
}

TEST(SlicedPanel, DestroyedSliceContentIsSkipped) {
  Harness h;
  Scene s = MakeScene({0.0f, 0.1f});
  engine::Object::Destroy(&s.contents[0]->GetGameObject());
  // Lets the destruction take effect. The slice's entry stays in the list with the shortest delay,
  // so the reveal meets it before the live one.
  h.Step(1, kDt);
  s.panel->SetActive(true);
  h.StepSeconds(0.2, kDt);
  EXPECT_TRUE(Shown(s.contents[1]));
}

}  // namespace
