// Every tap answered and every control saying what it does: the free upgrade's play mark, the
// outlined "Level up!", numbers that keep clear of their coin and their circles, the boosters'
// captions, the shop video's countdown, the vehicles list that opens at its top and follows the
// wheel, a ring under every tap on the station, and the sounds and their switches. Drawn pixels
// where the look is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "engine/Fonts.h"
#include "engine/Input.h"
#include "framework/core/Core.h"
#include "framework/localization/Label.h"
#include "framework/localization/LocalizationService.h"
#include "game/state/Formats.h"
#include "game/ui/Boosters.h"
#include "game/ui/Parameters.h"
#include "game/ui/SmallScreens.h"
#include "game/ui/Sounds.h"
#include "game/ui/TapFeedback.h"
#include "game/ui/Vehicles.h"
#include "render/OffscreenRenderer.h"
#include "tests/game/screens/ScreensFixture.h"

namespace {

using game::ui::Result;
using namespace game::state;

// What the game asked to hear.
class Heard final : public engine::Audio::Output {
 public:
  std::vector<std::string> effects;
  std::string music;
  void PlayEffect(std::string_view clip) override { effects.emplace_back(clip); }
  void PlayMusic(std::string_view clip) override { music.assign(clip); }
  int Count(const std::string& clip) const {
    return static_cast<int>(std::count(effects.begin(), effects.end(), clip));
  }
};

class Feedback : public screens_test::Screens {
 protected:
  void TearDown() override {
    engine::Audio::SetOutput(nullptr);
    Screens::TearDown();
  }
  // The pixels of a widget (its middle `share` of each side) in a picture of the whole screen.
  int CountPixels(const std::string& path, const std::function<bool(SDL_Color)>& test, float share = 1) {
    auto shot = render::OffscreenRenderer::Create({1080, 1920});
    EXPECT_NE(shot, nullptr);
    if (!shot) return 0;
    shot->RenderFrame();
    engine::Rect r = Get<engine::RectTransform>(path)->WorldRect();
    r.min += r.size * ((1 - share) / 2);
    r.size *= share;
    int n = 0;
    for (int y = static_cast<int>(std::ceil(r.min.y)); y < static_cast<int>(r.Max().y); ++y)
      for (int x = static_cast<int>(std::ceil(r.min.x)); x < static_cast<int>(r.Max().x); ++x)
        n += test(shot->PixelAt({x, y}));
    return n;
  }
  // The width a plain text takes at its size, from the font library the renderer draws with.
  static float TextWidth(const engine::Text& text, const std::string& s) {
    const engine::Font& font = engine::Fonts::Find(text.font);
    float width = 0;
    for (std::size_t i = 0; i < s.size();) {
      // UTF-8, for the Latin and Cyrillic texts measured here.
      const auto lead = static_cast<unsigned char>(s[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length && i + k < s.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      width += static_cast<float>(font.Advance(c, static_cast<int>(text.fontSize)));
      i += length;
    }
    return width;
  }
};

TEST_F(Feedback, TheFreeUpgradeShowsThePlayMarkOfAVideo) {
  game::ui::Parameters::AdsAvailable().SetValue(true);
  Manager::Coins().SetValue(0);
  Enter();
  harness.Step();
  ASSERT_TRUE(Find("Upgrades/PumpsButton/Free")->ActiveSelf());
  // The middle of the white video tile holds a green play mark, not just white.
  const auto green = [](SDL_Color c) { return c.g > 150 && c.r < 120; };
  const auto white = [](SDL_Color c) { return c.r > 230 && c.g > 230; };
  EXPECT_GT(CountPixels("Upgrades/PumpsButton/Free/Video", green, 0.6f), 60) << "a play mark on the tile";
  EXPECT_GT(CountPixels("Upgrades/PumpsButton/Free/Video", white), 300) << "on a white tile";
}

TEST_F(Feedback, TheFloatingLevelUpTextIsOutlinedAndNeverGreyed) {
  Manager::Coins().SetValue(500);  // one level of Pumps, and then nothing affordable
  Enter();
  ASSERT_TRUE(harness.Press(Find("Upgrades/PumpsButton")));
  harness.Step();
  ASSERT_EQ(Manager::Pumps().Value(), 2);
  EXPECT_EQ(Get<engine::Image>("Upgrades/PumpsButton")->material.name, "disabled") << "the button greys";
  auto* risen = Find("Upgrades")->FindChild("LevelUpText");
  ASSERT_NE(risen, nullptr);
  EXPECT_EQ(risen->GetComponent<engine::Text>()->material.name, "") << "the celebration keeps its colours";
  EXPECT_GT(risen->GetComponent<engine::Text>()->color.a, 0.5f);
  for (const char* button : {"PumpsButton", "AdvertisingButton", "PricesButton"}) {
    auto* text = engine::GameObject::FindIncludingInactive(button)->FindChild("LevelUpText");
    if (!text) text = Find("Upgrades")->FindChild("LevelUpText");  // moved beside its button once used
    ASSERT_NE(text, nullptr);
    auto* outline = text->GetComponent<engine::Outline>();
    ASSERT_NE(outline, nullptr) << button;
    EXPECT_LT(outline->effectColor.r + outline->effectColor.g + outline->effectColor.b, 0.9f)
        << "a dark edge";
    EXPECT_GT(outline->effectDistance, 2);
  }
}

// The widest numbers the labels show keep a gap to their coin and inside their circles.
TEST_F(Feedback, NumbersKeepClearOfTheirCoinAndFitTheirCircles) {
  Enter();
  auto* reward = Get<engine::Text>("LevelUp/Window/Reward/RewardLabel");
  const engine::Rect label = Get<engine::RectTransform>("LevelUp/Window/Reward/RewardLabel")->WorldRect();
  const engine::Rect coin = Get<engine::RectTransform>("LevelUp/Window/Reward/Coin")->WorldRect();
  for (const std::int64_t amount : {999LL, 123'456LL, 999'999'999LL, 999'900'000'000'000'000LL}) {
    const std::string shown = Formats::GetCurrency(amount);
    SCOPED_TRACE(shown);
    const float left = label.Center().x - TextWidth(*reward, shown) / 2;
    EXPECT_GE(left - coin.Max().x, 24) << "a gap between the coin and the number";
  }
  for (const char* circle : {"TopBar/LevelBar/Current", "TopBar/LevelBar/Next"}) {
    auto* number = Get<engine::Text>(std::string(circle) + "/Number");
    const float diameter = Get<engine::RectTransform>(circle)->WorldRect().size.x;
    for (const char* level : {"7", "42", "100", "999"}) {
      SCOPED_TRACE(std::string(circle) + " " + level);
      // The text's corners at mid-height of its digits stay inside the circle, with a margin.
      const float halfWidth = TextWidth(*number, level) / 2, halfHeight = number->fontSize * 0.36f;
      EXPECT_LE(std::hypot(halfWidth, halfHeight), diameter / 2 - 6);
    }
  }
}

TEST_F(Feedback, TheUpgradeTitlesKeepClearOfTheirBadge) {
  Enter();
  const auto* texts = framework::core::Core::GetService<framework::localization::ILocalizationService>();
  ASSERT_NE(texts, nullptr);
  for (const char* language : {"English", "German", "Russian", "Turkish"}) {
    SCOPED_TRACE(language);
    for (const char* button : {"PumpsButton", "AdvertisingButton", "PricesButton"}) {
      const std::string path = std::string("Upgrades/") + button;
      auto* title = Get<engine::Text>(path + "/Title");
      const std::string shown =
          texts->GetString(Get<framework::localization::Label>(path + "/Title")->Describe().key, language);
      const engine::Rect box = Get<engine::RectTransform>(path + "/Title")->WorldRect();
      const engine::Rect badge = Get<engine::RectTransform>(path + "/Badge")->WorldRect();
      // A label shrinks a text wider than its box to fit it.
      const float halfWidth = std::min(TextWidth(*title, shown), box.size.x) / 2;
      const float right = box.Center().x + halfWidth, top = box.Center().y + title->fontSize * 0.36f;
      // The badge's circle against the title's ink box: the nearest point of the box stays outside.
      const glm::vec2 nearest{std::clamp(badge.Center().x, box.Center().x - halfWidth, right),
                              std::clamp(badge.Center().y, box.Center().y - title->fontSize * 0.36f, top)};
      EXPECT_GT(glm::distance(nearest, badge.Center()), badge.size.x / 2) << shown << " under its badge";
    }
  }
}

TEST_F(Feedback, TheBoosterButtonsSayWhatTheyGiveUntilTheirCountdownTakesThePlace) {
  Enter();
  harness.StepSeconds(0.5);
  for (const auto& [button, caption] : {std::pair{"TimeBoosterButton",
                                                  "\xC3\x97"
                                                  "3 speed"},
                                        std::pair{"CoinsBoosterButton",
                                                  "\xC3\x97"
                                                  "2 coins"}}) {
    SCOPED_TRACE(button);
    const std::string path = std::string("HUD/") + button;
    EXPECT_TRUE(Find(path + "/Caption")->ActiveInHierarchy());
    EXPECT_EQ(TextAt(path + "/Caption"), caption);
    EXPECT_EQ(TextAt(path + "/Time"), "");
    ASSERT_TRUE(harness.Press(Find(path)));
    videos.Answer(Result::Success);
    harness.Step();
    EXPECT_FALSE(Find(path + "/Caption")->ActiveInHierarchy()) << "the countdown shows instead";
    EXPECT_EQ(TextAt(path + "/Time"), "2:00");
  }
}

TEST_F(Feedback, TheShopsVideoButtonCountsDownToItsNextOffer) {
  Enter();
  Manager::SetShopVideoTick(engine::Time::UnscaledTime());  // just watched
  harness.Step();
  ASSERT_FALSE(Manager::ShopVideoAvailable());
  ASSERT_TRUE(harness.Press(Find("HUD/ShopButton")));
  harness.StepSeconds(1);
  const std::string countdown = "ShopScreen/Window/VideoCountdown";
  EXPECT_TRUE(Find(countdown)->ActiveInHierarchy());
  const float left = Manager::ShopVideoSecondsLeft();
  EXPECT_EQ(TextAt(countdown), "Next in " + Formats::GetTime(static_cast<int>(std::ceil(left))));
  harness.StepSeconds(2);
  EXPECT_EQ(TextAt(countdown), "Next in " + Formats::GetTime(static_cast<int>(std::ceil(left - 2))));
  ASSERT_TRUE(harness.StepUntil([] { return Manager::ShopVideoAvailable(); }, 60 * 200));
  harness.Step();
  EXPECT_FALSE(Find(countdown)->ActiveInHierarchy()) << "gone once the video is offered";
}

TEST_F(Feedback, TheVehiclesListOpensAtItsTopAndTheWheelScrollsIt) {
  std::string units;
  for (int i = 1; i <= 16; ++i)
    units += std::string(i > 1 ? "," : "") + R"({"name": "car)" + std::to_string(i) +
             R"(", "model": "m", "color": "#FFFFFF", "analyticsId": )" + std::to_string(i) + "}";
  auto vehicles = VehiclesConfig::FromJson(R"({"colors": ["#FF0000"], "units": [)" + units + "]}");
  ASSERT_TRUE(vehicles) << vehicles.Reason();
  VehiclesConfig::SetInstance(std::move(*vehicles));
  Enter();
  auto* list = Get<game::ui::VehiclesList>("VehiclesList");
  auto* scroll = Get<engine::ScrollRect>("VehiclesList/Window/Scroll");
  // The third card changed: it shows from the top, so the list opens there and stays.
  VehiclesConfig::Instance().units[2]->SetRefueled(true);
  ASSERT_TRUE(harness.Press(Find("HUD/VehiclesButton")));
  harness.StepSeconds(2);
  EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), 1.0f) << "the first card shows";
  // The wheel scrolls it, and the list does not pull back.
  const glm::vec2 over = engine::EventSystem::ScreenCenterOf(scroll->GetGameObject());
  engine::Input::Scroll(over, {0, -3});
  harness.StepSeconds(1);
  const float scrolled = scroll->VerticalNormalizedPosition();
  EXPECT_LT(scrolled, 0.9f) << "three steps of the wheel move a good way down";
  EXPECT_EQ(list->FocusIndex(), -1);
  ASSERT_TRUE(harness.Press(Find("VehiclesList/Window/Close")));
  harness.StepSeconds(1);
  // Opened again with nothing new, it is at its top again.
  ASSERT_TRUE(harness.Press(Find("HUD/VehiclesButton")));
  harness.Step();
  EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), 1.0f);
  ASSERT_TRUE(harness.Press(Find("VehiclesList/Window/Close")));
  harness.StepSeconds(1);
  // A card far down still glides into view.
  VehiclesConfig::Instance().units[14]->SetRefueled(true);
  ASSERT_TRUE(harness.Press(Find("HUD/VehiclesButton")));
  harness.StepSeconds(2);
  EXPECT_LT(scroll->VerticalNormalizedPosition(), 0.3f);
}

TEST_F(Feedback, EveryTapOnTheStationDrawsARingThereAndATapOnAControlDoesNot) {
  Enter();
  harness.StepSeconds(0.5);
  auto* taps = Get<game::ui::TapFeedback>("TapFeedback");
  const glm::vec2 station{540, 1100};
  ASSERT_EQ(engine::EventSystem::HitTest(station), nullptr) << "the tap lands on the world";
  engine::Input::PointerDown(station);
  harness.Step();
  engine::Input::PointerUp(station);
  harness.StepSeconds(0.1);
  EXPECT_EQ(taps->Taps(), 1);
  engine::GameObject* ring = nullptr;
  for (engine::GameObject* child : Find("TapFeedback")->Children())
    if (child->ActiveSelf()) ring = child;
  ASSERT_NE(ring, nullptr);
  EXPECT_NEAR(glm::distance(ring->GetComponent<engine::RectTransform>()->WorldRect().Center(), station), 0, 1)
      << "under the finger";
  harness.StepSeconds(game::ui::TapFeedback::Lifetime);
  EXPECT_FALSE(ring->ActiveSelf()) << "it fades and goes";
  ASSERT_TRUE(harness.Press(Find("Upgrades/PumpsButton")));
  EXPECT_EQ(taps->Taps(), 1) << "a control answers on its own";
}

// The sounds follow what happens, and the settings' switches silence them and are kept.
TEST_F(Feedback, SoundsFollowThePlayAndTheSwitchesSilenceThem) {
  Heard heard;
  engine::Audio::SetOutput(&heard);
  Manager::Coins().SetValue(5000);
  Enter();
  harness.Step();
  EXPECT_EQ(heard.music, game::ui::Sounds::Music);
  Manager::Charge();
  EXPECT_EQ(heard.Count(game::ui::Sounds::Coin), 1) << "a payment";
  ASSERT_TRUE(harness.Press(Find("Upgrades/PumpsButton")));
  EXPECT_EQ(heard.Count(game::ui::Sounds::Upgrade), 1);
  EXPECT_EQ(heard.Count(game::ui::Sounds::Coin), 1) << "spending is no coin sound";
  EXPECT_EQ(heard.Count(game::ui::Sounds::Click), 1);
  CompleteLevel();
  EXPECT_EQ(heard.Count(game::ui::Sounds::LevelUp), 1);
  WorldsConfig::Instance().units[1]->SetUnlocked(true);
  WorldData::OnUnlock.Invoke(2);
  EXPECT_EQ(heard.Count(game::ui::Sounds::World), 1);
  ASSERT_TRUE(harness.Press(Find("LevelUp/Window/Buttons/CollectButton")));
  harness.StepSeconds(2);

  ASSERT_TRUE(harness.Press(Find("HUD/SettingsButton")));
  harness.StepSeconds(1);
  EXPECT_EQ(TextAt("Settings/Window/Sound/Label"), "Sound: on");
  ASSERT_TRUE(harness.Press(Find("Settings/Window/Sound")));
  ASSERT_TRUE(harness.Press(Find("Settings/Window/Music")));
  EXPECT_EQ(TextAt("Settings/Window/Sound/Label"), "Sound: off");
  EXPECT_EQ(TextAt("Settings/Window/Music/Label"), "Music: off");
  EXPECT_EQ(engine::Audio::EffectsVolume(), 0.0f);
  EXPECT_EQ(engine::Audio::MusicVolume(), 0.0f);
  const auto before = heard.effects.size();
  Manager::Charge();
  EXPECT_EQ(heard.effects.size(), before) << "nothing is played with the sound off";
  EXPECT_FALSE(Data::Load<bool>(game::ui::Sounds::SoundKey, true)) << "kept in the preferences";
  EXPECT_FALSE(Data::Load<bool>(game::ui::Sounds::MusicKey, true));
}

}  // namespace
