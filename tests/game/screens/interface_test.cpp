// The game interface template as a whole, and the label every screen writes through.
#include <gtest/gtest.h>

#include "app/alloc/AllocationCounter.h"
#include "framework/core/Core.h"
#include "framework/localization/Label.h"
#include "framework/localization/LocalizationService.h"
#include "game/simulation/coins/Coins.h"
#include "game/ui/LevelUp.h"
#include "game/ui/ParameterButton.h"
#include "game/ui/toolkit/Panel.h"
#include "tests/game/screens/ScreensFixture.h"
#include "tests/support/Localization.h"

namespace {

using framework::localization::Label;
using namespace game::state;

// Builds the real game interface and drives it one frame at a time through the harness, reading
// back values, label texts and scales. Coins and experience set through Manager before Enter() are
// what the interface finds when it is built, and those set afterwards must reach it live. The
// second fixture leaves the screens out and tests Label on a bare object. The last one switches
// the language of the built interface and checks how far the long popup messages shrink.
class Interface : public screens_test::Screens {};

TEST_F(Interface, BuildsWithEveryWidgetABotPressesOnAPortraitCanvas) {
  Enter();
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  auto* canvas = interface->GetComponent<engine::Canvas>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->referenceResolution, glm::vec2(1080, 1920));
  for (const char* name : {"PumpsButton", "AdvertisingButton", "PricesButton"}) {
    auto* button = engine::GameObject::Find(name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_NE(button->GetComponent<engine::Button>(), nullptr) << name;
    EXPECT_NE(button->GetComponent<game::ui::ParameterButton>(), nullptr) << name;
    // Having the components is not enough: something must also take a touch at the button's centre
    // on the screen.
    EXPECT_NE(engine::EventSystem::HitTest(engine::EventSystem::ScreenCenterOf(*button)), nullptr) << name;
  }
  // The popup waits, hidden, with its two collect buttons.
  EXPECT_FALSE(Find("LevelUp")->ActiveSelf());
  // These two sit in the hidden popup, hence the lookup that includes inactive objects.
  EXPECT_NE(engine::GameObject::FindIncludingInactive("CollectButton"), nullptr);
  EXPECT_NE(engine::GameObject::FindIncludingInactive("MultiplyButton"), nullptr);
  // The instance must be known while the popup is still inactive, since other code asks for it
  // before the first showing.
  EXPECT_EQ(game::ui::LevelUp::Instance(), Get<game::ui::LevelUp>("LevelUp"));
  // The counter shows the coins; the flying coins of the station aim at its icon by that name.
  EXPECT_NE(Get<game::simulation::Coins>("TopBar/CoinCounter"), nullptr);
  // A lookup by bare name must land on the counter's own icon, not on another object with the same
  // name.
  EXPECT_EQ(engine::GameObject::Find("CoinIcon"), Find("TopBar/CoinCounter/CoinIcon"));
  EXPECT_EQ(TextAt("TopBar/CoinCounter/Amount"), "0");
}

TEST_F(Interface, CounterEasesToANewAmountAndSnapsWithinATenthOfTheJump) {
  Manager::Coins().SetValue(1000);
  Enter();
  auto* counter = Get<game::simulation::Coins>("TopBar/CoinCounter");
  EXPECT_EQ(TextAt("TopBar/CoinCounter/Amount"), "1.0K");
  Manager::Coins().SetValue(2000);
  bool pulsed = false;
  std::int64_t last = counter->Value();
  // The limit of 120 frames turns a count that never arrives into a failed check below instead of
  // an endless loop.
  for (int frame = 0; frame < 120 && counter->Value() != 2000; ++frame) {
    harness.Step();
    const std::int64_t now = counter->Value();
    // The pulse is gone once the count rests, so it has to be caught on the way and remembered.
    pulsed = pulsed || counter->GetGameObject().LocalScale().x != 1.0f;
    ASSERT_GE(now, last) << "counting only goes up towards the target";
    ASSERT_LE(now, 2000);
    // The jump is 2000 - 1000 = 1000 and its tenth is 100, so a frame that showed 1900 or more
    // must be followed by exactly 2000.
    if (last >= 1900) {
      ASSERT_EQ(now, 2000) << "once within 100 of the target the next frame shows the target";
    }
    if (now != 2000) {
      ASSERT_GT(now, last) << "every frame gains at least a coin";
    }
    last = now;
  }
  EXPECT_EQ(counter->Value(), 2000);
  EXPECT_TRUE(pulsed);
  EXPECT_EQ(TextAt("TopBar/CoinCounter/Amount"), "2.0K");
  // The loop ends on the frame the amount arrives, when the counter may still be enlarged; the
  // scale is due back at 1 a frame later.
  harness.Step();
  EXPECT_EQ(counter->GetGameObject().LocalScale(), glm::vec3(1.0f)) << "at rest the pulse stops";
}

// Small gains as much as large ones: the count reaches the new amount, gaining every frame.
TEST_F(Interface, CounterReachesEveryGainHoweverSmall) {
  Manager::Coins().SetValue(1000);
  Enter();
  auto* counter = Get<game::simulation::Coins>("TopBar/CoinCounter");
  std::int64_t target = 1000;
  // The gains add up on one counter, giving targets 1001, 1003, 1008, 1019, 1031, 1044, 1094 and
  // 1344. For the small ones a fraction of the gap is less than a coin, and a step rounded down to
  // zero would stall the count.
  for (const std::int64_t gain : {1, 2, 5, 11, 12, 13, 50, 250}) {
    SCOPED_TRACE("a gain of " + std::to_string(gain));
    target += gain;
    Manager::Coins().SetValue(target);
    std::int64_t last = counter->Value();
    for (int frame = 0; frame < 120 && counter->Value() != target; ++frame) {
      harness.Step();
      ASSERT_GT(counter->Value(), last) << "every frame gains at least a coin";
      last = counter->Value();
    }
    EXPECT_EQ(counter->Value(), target);
  }
}

TEST_F(Interface, IdleFramesAllocateNothing) {
  if (!app::CanCountAllocations()) GTEST_SKIP() << "this build cannot count allocations (sanitizers)";
  Manager::Coins().SetValue(1500);  // two buttons wobble and show badges
  Manager::Experience().SetValue(40);
  Enter();
  harness.StepSeconds(3);  // the counter and the bar have settled; the wobbles loop
  // Makes sure the measured frames really animate; a still screen would prove little.
  ASSERT_TRUE(Get<game::ui::ParameterButton>("Upgrades/PumpsButton")->IsPlaying());
  // The count is a running total, so only the difference between the two readings matters and
  // nothing else may run between them.
  const auto before = app::AllocationCount();
  harness.Step(300);
  EXPECT_EQ(app::AllocationCount() - before, 0u);
}

// [SECTION] Label

class LabelTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs without its
  // translations.
  void SetUp() override {
    engine::Application::SetResourcesPath(ROADSIDE_CONTENT_DIR "/resources");
    ASSERT_NE(testing_support::StartLocalization(), nullptr);
  }
  // Puts the Text on the object before the Label that writes to it. `text` follows the latest
  // call, so a test making several labels must check each one before making the next.
  Label* Make() {
    auto* go = engine::GameObject::Create("Label");
    text = go->AddComponent<engine::Text>();
    return go->AddComponent<Label>();
  }
  testing_support::Harness harness;
  engine::Text* text = nullptr;
};

TEST_F(LabelTest, ShowsTranslationsAndRawTextsWithParameters) {
  struct Case {
    const char* what;
    std::function<void(Label&)> set;
    const char* shown;
  };
  const Case cases[] = {
      {"translation", [](Label& l) { l.SetText("level_up"); }, "Level up!"},
      {"translation with a parameter", [](Label& l) { l.SetText("level", "12"); }, "Level 12"},
      {"missing key shows the key", [](Label& l) { l.SetText("no_such_key"); }, "no_such_key"},
      {"raw text", [](Label& l) { l.SetTextDirectly("{0} / {1}", "3", "5"); }, "3 / 5"},
      {"raw text with too few parameters", [](Label& l) { l.SetTextDirectly("{0} of {1}", "3"); },
       "{0} of {1}"},
      {"later parameters keep their values",
       [](Label& l) {
         l.SetTextDirectly("{0}-{1}-{2}", "a", "b", "c");
         // Only index 0 is given, so b and c remain from the call above.
         l.SetTextDirectly("{0}-{1}-{2}", "x");
       },
       "x-b-c"},
      {"one parameter by index pads the list",
       [](Label& l) {
         l.SetTextDirectly("[{0}|{1}|{2}]");
         // Indices 0 and 1 get empty entries, so the text formats as "[||z]" instead of staying a
         // raw template, as it does when a parameter is missing.
         l.SetParameter(2, "z");
       },
       "[||z]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh label for each case keeps parameters of one from leaking into the next.
    Label* label = Make();
    c.set(*label);
    EXPECT_EQ(label->Text(), c.shown);
    EXPECT_EQ(text->text, c.shown);
  }
}

TEST_F(LabelTest, ReformatsOnlyWhenSomethingChanged) {
  Label* label = Make();
  label->SetText("level", "3");
  // Comparing strings could not tell an untouched text from one rewritten with the same content;
  // the version can.
  const auto version = text->version;
  label->SetText("level", "3");
  EXPECT_EQ(text->version, version);
  label->SetText("level", "4");
  EXPECT_EQ(text->text, "Level 4");
  EXPECT_GT(text->version, version);
}

}  // namespace

namespace {

// Messages and popup bodies may wrap: where a long translation shrank hard on one line (German
// "video_failed" to 0.40 in a box with room for three lines), the wrap search finds lines that need
// far less shrinking.
class WrappedMessages : public screens_test::Screens, public ::testing::WithParamInterface<const char*> {};

TEST_P(WrappedMessages, FitAtMoreThanSixTenthsOfTheirSize) {
  Enter();
  auto* service = framework::core::Core::GetService<framework::localization::ILocalizationService>();
  // The labels already exist at this point, so they have to translate and fit themselves again.
  ASSERT_TRUE(service->SetActiveLanguage(GetParam()));
  // Each popup and the panels inside it, shown at once as their screens show them.
  for (const char* popup : {"Alert", "TimeBoosterPopup", "CoinsBoosterPopup", "RateUs"}) {
    std::vector<game::ui::Panel*> panels;
    Find(popup)->GetComponentsInChildren<game::ui::Panel>(panels, true);
    for (game::ui::Panel* panel : panels)
      panel->SetActive(true, true);
  }
  // Gives the opened panels time to lay out and their labels to fit before any scale is read.
  harness.Step(30);
  int seen = 0;
  for (Label* label : Label::All()) {
    const std::string& key = label->LocalizedStringKey();
    if (key != "video_failed" && key != "booster_time_offer" && key != "booster_coins_offer" &&
        key != "rate_message")
      continue;
    ++seen;
    EXPECT_EQ(label->Wrapping(), Label::WrapMode::Allowed) << key;
    // At 0.6 a text designed at size 50 may go down to 30, no further.
    EXPECT_GE(label->Controller().Scale(), 0.6f) << key << " in " << GetParam();
  }
  // Four keys are looked for. Without this count a renamed key or a missing label would skip the
  // checks above and still pass.
  EXPECT_EQ(seen, 4);
}

INSTANTIATE_TEST_SUITE_P(Languages, WrappedMessages,
                         ::testing::Values("English", "German", "Russian", "Turkish", "Arabic", "Japanese",
                                           "ChineseSimplified", "Korean"));

}  // namespace
