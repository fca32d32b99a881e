// Panels: fade timing from the current alpha, completion order, the already-in-state shortcut, touch
// blocking, the covering event and panels that cannot animate.
#include "game/ui/toolkit/Panel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Time.h"
#include "tests/game/ui/UiFixture.h"
#include "tests/support/Harness.h"

using game::ui::Panel;
using testing_support::Harness;

namespace {

// One frame is a hundredth of a second, so seconds times 100 gives frames: a 0.4 s fade takes 40.
constexpr double kDt = 0.01;

float Alpha(Panel* panel) {
  return panel->Group().alpha;
}

// Frames until the alpha sits exactly on `target`, or -1 after `limit` frames.
int FramesUntilAlpha(Harness& h, Panel* panel, float target, int limit = 1000) {
  // The alpha is tested before each step, so a panel already at the target returns 0. The exact
  // comparison relies on a fade landing on precisely 0 or 1 and not merely near it.
  for (int frame = 0; frame <= limit; ++frame) {
    if (Alpha(panel) == target) return frame;
    h.Step(1, kDt);
  }
  return -1;
}

// The expected time is the duration times the alpha still to cover. HideAtFortyPercent shows for
// 40 frames of a 1 s fade, reaching 0.4, so hiding again takes 0.4 s and not the full second.
struct FadeCase {
  const char* name;
  bool startShown;   // state the panel is in before anything runs
  int reverseAfter;  // > 0: start the opposite fade and reverse it after this many frames
  bool show;         // the request under test
  float duration;
  float timeScale;
  double expectSeconds;  // until the alpha reaches its target
};

void PrintTo(const FadeCase& c, std::ostream* os) {
  *os << c.name;
}

class PanelFade : public ::testing::TestWithParam<FadeCase> {};

TEST_P(PanelFade, TakesTheShareOfDurationLeftToFade) {
  const FadeCase& c = GetParam();
  Harness h;
  // Fades run on unscaled time: at scale 0 and at scale 4 a 0.3 s fade must still take 30 frames.
  engine::Time::SetTimeScale(c.timeScale);
  auto* panel = ui_test::MakePanel("Panel", ui_test::MakeCanvas(), [&](Panel& p) {
    p.duration = c.duration;
    p.enabledOnActivation = c.startShown;
  });
  ASSERT_EQ(Alpha(panel), c.startShown ? 1.0f : 0.0f);
  if (c.reverseAfter > 0) {
    // Moves the panel away from its starting state first. ShowAtFortyPercent begins shown and
    // fades out for 60 frames, which leaves alpha 0.4 and 0.6 s to go.
    panel->SetActive(!c.startShown);
    h.Step(c.reverseAfter, kDt);
  }
  const float from = Alpha(panel);
  panel->SetActive(c.show);
  const float target = c.show ? 1.0f : 0.0f;
  // Adding 0.5 rounds to the nearest frame; the division can land just under a whole number, and
  // plain truncation would then lose a frame.
  const int expectFrames = static_cast<int>(c.expectSeconds / kDt + 0.5);

  // A snap has no midpoint to look at, so very short fades only have their end checked.
  if (expectFrames >= 4) {
    // Linear: halfway through the time, halfway through the alpha.
    h.Step(expectFrames / 2, kDt);
    // From 0.4 to 0 the halfway alpha is 0.2. The tolerance of 0.02 equals one frame of a
    // half-second fade.
    EXPECT_NEAR(Alpha(panel), (from + target) / 2, 0.02f);
    EXPECT_TRUE(panel->AnimInProgress());
    // The helper counts from the midpoint, so the frames already stepped are added back before
    // comparing with the total.
    EXPECT_NEAR(FramesUntilAlpha(h, panel, target) + expectFrames / 2, expectFrames, 1);
  } else {
    EXPECT_NEAR(FramesUntilAlpha(h, panel, target), expectFrames, 1);
  }
  // A few frames of slack let the fade finish its closing work after the alpha has arrived:
  // clearing the progress flag and, on a hide, disabling the object.
  h.Step(3, kDt);
  EXPECT_FALSE(panel->AnimInProgress());
  EXPECT_EQ(panel->GetGameObject().ActiveSelf(), c.show);
  EXPECT_EQ(panel->Active(), c.show);
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelFade,
                         ::testing::Values(FadeCase{"ShowFromHidden", false, 0, true, 0.5f, 1, 0.5},
                                           FadeCase{"HideFromShown", true, 0, false, 0.5f, 1, 0.5},
                                           FadeCase{"HideAtFortyPercent", false, 40, false, 1.0f, 1, 0.4},
                                           FadeCase{"ShowAtFortyPercent", true, 60, true, 1.0f, 1, 0.6},
                                           FadeCase{"ZeroDurationSnaps", false, 0, true, 0.0f, 1, 0.0},
                                           FadeCase{"PausedGameStillFades", false, 0, true, 0.3f, 0, 0.3},
                                           FadeCase{"FastGameDoesNotHurry", true, 0, false, 0.3f, 4, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The completion must still find the object active, at alpha 0; the object is disabled after it,
// and listeners hear about covering last. Code in a completion may therefore still use the active
// panel.
TEST(Panel, HideRunsItsCompletionBeforeDisablingAndThenAnnouncesCovering) {
  Harness h;
  auto* panel = ui_test::MakePanel("Popup", ui_test::MakeCanvas(), [](Panel& p) {
    p.enabledOnActivation = true;
    p.covering = true;
  });
  std::vector<std::string> log;
  Panel::OnCoveringStateChange.Add(
      [&](bool active) { log.push_back(active ? "covering:on" : "covering:off"); });

  // The second argument asks for an immediate switch; false lets the panel fade.
  panel->SetActive(false, false, [&] {
    log.push_back(std::string("complete active=") + (panel->GetGameObject().ActiveSelf() ? "yes" : "no") +
                  " alpha=" + std::to_string(Alpha(panel)));
  });
  h.StepSeconds(1, kDt);
  // std::to_string prints a float with six decimals, hence the long zero.
  EXPECT_EQ(log, (std::vector<std::string>{"complete active=yes alpha=0.000000", "covering:off"}));
  EXPECT_FALSE(panel->GetGameObject().ActiveSelf());

  log.clear();
  panel->SetActive(true);
  h.StepSeconds(1, kDt);
  // The completion of the earlier hide is used up, so the show adds nothing but its covering
  // event.
  EXPECT_EQ(log, (std::vector<std::string>{"covering:on"}));
}

TEST(Panel, RequestForTheCurrentStateCompletesAtOnceWithoutAnimating) {
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    Harness h;
    auto* panel = ui_test::MakePanel("Panel", ui_test::MakeCanvas(), [&](Panel& p) {
      p.enabledOnActivation = shown;
      p.covering = true;
    });
    int covering = 0;
    Panel::OnCoveringStateChange.Add([&](bool) { ++covering; });
    int completed = 0;
    panel->SetActive(shown, false, [&] { ++completed; });
    // Checked before any frame is stepped: the completion runs inside SetActive itself. The frames
    // that follow show that it does not run a second time and that no covering event is raised.
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(panel->AnimInProgress());
    h.Step(5, kDt);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(covering, 0);
    EXPECT_EQ(Alpha(panel), shown ? 1.0f : 0.0f);
    // The event is static and the handler refers to a counter of this pass, so it is removed
    // before that counter goes out of scope.
    Panel::OnCoveringStateChange.Clear();
  }
}

TEST(Panel, HidingPanelStopsTakingTouchesOnItsFirstFrame) {
  Harness h;
  auto* canvas = ui_test::MakeCanvas();
  auto* panel = ui_test::MakePanel("Panel", canvas, [](Panel& p) { p.duration = 1; });
  int clicks = 0;
  auto* button = ui_test::MakeButton("Ok", &panel->GetGameObject(), &clicks);

  panel->SetActive(true);
  h.Step(2, kDt);
  // Two frames into a one-second fade the alpha is about 0.02, so the press that follows lands on
  // a nearly invisible panel.
  ASSERT_LT(Alpha(panel), 0.1f);
  EXPECT_TRUE(h.Press(button)) << "a panel fading in takes touches already";
  EXPECT_EQ(clicks, 1);

  h.StepSeconds(1.5, kDt);
  panel->SetActive(false);
  h.Step(1, kDt);
  // One frame into the fade-out the panel is still almost opaque, so the refused press comes from
  // the request to hide and not from a low alpha.
  EXPECT_GT(Alpha(panel), 0.9f);
  EXPECT_FALSE(h.Press(button));
  EXPECT_EQ(clicks, 1);
}

TEST(Panel, UnderADisabledParentSwitchesAtOnce) {
  Harness h;
  auto* canvas = ui_test::MakeCanvas();
  auto* holder = engine::GameObject::Create("Holder", canvas);
  auto* panel = ui_test::MakePanel("Panel", holder, [](Panel& p) { p.duration = 1; });
  holder->SetActive(false);

  int completed = 0;
  // No fade can run on an object that is inactive through its parent, so the request has to take
  // effect and complete within the call.
  panel->SetActive(true, false, [&] { ++completed; });
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(Alpha(panel), 1.0f);
  // ActiveSelf is the object's own flag, which turns on even while the parent keeps it out of the
  // scene.
  EXPECT_TRUE(panel->GetGameObject().ActiveSelf());
  EXPECT_FALSE(panel->AnimInProgress());

  holder->SetActive(true);
  panel->SetActive(false, false, [&] { ++completed; });
  // With the parent enabled again the same panel fades normally, and its completion waits: the
  // count stays at 1.
  EXPECT_TRUE(panel->AnimInProgress());
  EXPECT_EQ(completed, 1);
}

TEST(Panel, ReversingMidFadeRunsOnlyTheNewCompletion) {
  Harness h;
  auto* panel = ui_test::MakePanel("Panel", ui_test::MakeCanvas(), [](Panel& p) { p.duration = 1; });
  std::vector<std::string> done;
  panel->SetActive(true, false, [&] { done.push_back("shown"); });
  h.Step(30, kDt);
  // Comes at an alpha of about 0.3. The pending "shown" action is dropped, not run early or late,
  // because its state was never reached.
  panel->SetActive(false, false, [&] { done.push_back("hidden"); });
  h.StepSeconds(2, kDt);
  EXPECT_EQ(done, std::vector<std::string>{"hidden"});
  EXPECT_FALSE(panel->GetGameObject().ActiveSelf());
}

TEST(Panel, ImmediateSwitchDuringAFadeWins) {
  Harness h;
  auto* panel = ui_test::MakePanel("Panel", ui_test::MakeCanvas(), [](Panel& p) {
    p.duration = 1;
    p.enabledOnActivation = true;
  });
  panel->SetActive(false);
  h.Step(30, kDt);
  panel->SetActive(true, true);
  EXPECT_EQ(Alpha(panel), 1.0f);
  EXPECT_FALSE(panel->AnimInProgress());
  // Runs well past the end of the old fade, so a leftover animation would have time to show
  // itself.
  h.StepSeconds(2, kDt);
  EXPECT_EQ(Alpha(panel), 1.0f) << "the interrupted fade-out must not carry on";
  EXPECT_TRUE(panel->GetGameObject().ActiveSelf());
}

TEST(Panel, DisabledMidFadeNoLongerReportsAFade) {
  Harness h;
  auto* canvas = ui_test::MakeCanvas();
  auto* holder = engine::GameObject::Create("Holder", canvas);
  auto* panel = ui_test::MakePanel("Panel", holder, [](Panel& p) { p.duration = 1; });
  panel->SetActive(true);
  h.Step(10, kDt);
  ASSERT_TRUE(panel->AnimInProgress());
  holder->SetActive(false);
  // No frame is stepped after the parent is disabled, so the answer has to change at once; a fade
  // that can no longer advance would otherwise look busy for ever.
  EXPECT_FALSE(panel->AnimInProgress());
}

TEST(Panel, CompletionMayAskForThePanelAgain) {
  Harness h;
  auto* panel = ui_test::MakePanel("Panel", ui_test::MakeCanvas(), [](Panel& p) {
    p.duration = 0.2f;
    p.enabledOnActivation = true;
  });
  std::vector<std::string> done;
  // Shown again from the completion of a hide: the panel must end shown, and the new action must run.
  panel->SetActive(false, false, [&] {
    done.push_back("hidden");
    // This request arrives while the hide is still finishing, since completions run before the
    // object is disabled. The rest of that hide must not switch the panel off again or discard the
    // new action.
    panel->SetActive(true, false, [&] { done.push_back("shown again"); });
  });
  h.StepSeconds(1, kDt);
  EXPECT_EQ(done, (std::vector<std::string>{"hidden", "shown again"}));
  EXPECT_TRUE(panel->GetGameObject().ActiveSelf());
  EXPECT_EQ(Alpha(panel), 1.0f);

  // Hidden again from the completion of a hide, with its own action.
  done.clear();
  panel->SetActive(false, false, [&] {
    done.push_back("first");
    // The panel is at alpha 0 but its object is still active here. The nested hide must run its
    // own action once, and neither lose it nor repeat the first.
    panel->SetActive(false, false, [&] { done.push_back("second"); });
  });
  h.StepSeconds(1, kDt);
  EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(panel->GetGameObject().ActiveSelf());
}

TEST(Panel, FirstShowOfAPanelNeverActivatedKeepsItsCompletion) {
  Harness h;
  auto* canvas = ui_test::MakeCanvas();
  auto* go = engine::GameObject::Create("Late", canvas);
  // Disabling the object before adding the panel is what keeps the panel uncreated. SetActive then
  // has to activate the object and carry the completion through that late creation.
  go->SetActive(false);
  go->AddComponent<engine::RectTransform>()->Stretch();
  auto* panel = go->AddComponent<Panel>();  // not created yet: its object has never been active
  int completed = 0;
  panel->SetActive(true, false, [&] { ++completed; });
  h.StepSeconds(1, kDt);
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(go->ActiveSelf());
  EXPECT_EQ(Alpha(panel), 1.0f);
}

TEST(Panel, ActiveIsReadFromTheObjectUntilRequested) {
  Harness h;
  auto* go = engine::GameObject::Create("Loose");
  go->SetActive(false);
  auto* panel = go->AddComponent<Panel>();
  EXPECT_FALSE(panel->Active());
  // Sets the remembered state alone. From here Active() answers from the flag and may differ from
  // the object.
  panel->SetActiveFlag(true);
  EXPECT_TRUE(panel->Active());
  EXPECT_FALSE(go->ActiveSelf()) << "writing the flag shows nothing";
}

}  // namespace
