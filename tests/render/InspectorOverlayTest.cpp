// The advert inspector's overlay: its pages drawn over the game at the window's size (the adapter and
// the per-format rows as the inspector tells them), tabs and test buttons under the pointer, and a
// window whose F2 shows it, which then keeps every press from the game and gives them back when it
// is hidden again.
#include <cstdlib>

#include "render/Overlay.h"
#include "render/Window.h"
#include "sdk/inspector/Inspector.h"
#include "tests/render/RenderFixture.h"

namespace render_test {
namespace {

using sdk::ads::AdFormat;
using sdk::ads::AdSource;
using sdk::ads::SupplyEvent;

std::vector<render::OverlayPage> PagesOf(const sdk::inspector::Inspector& inspector) {
  std::vector<render::OverlayPage> pages;
  for (auto& page : inspector.Pages())
    pages.push_back({page.title, page.lines});
  return pages;
}

// An inspector that heard an adapter start and load: an interstitial filled, a rewarded video without fill.
void Feed(sdk::inspector::Inspector& inspector) {
  inspector.Adapter("MoPub", "ready", "");
  inspector.Supply(AdFormat::Interstitial, AdSource::Network, SupplyEvent::Requested, {}, -1);
  inspector.Supply(AdFormat::Interstitial, AdSource::Network, SupplyEvent::Filled, {}, -1);
  inspector.Supply(AdFormat::Rewarded, AdSource::Network, SupplyEvent::Requested, {}, -1);
  inspector.Supply(AdFormat::Rewarded, AdSource::Network, SupplyEvent::Failed, "NO_FILL", 2);
}

// Pixels inside `box` (top-left origin) clearly lighter than the overlay's dark pane: the text's ink.
int LightPixels(const render::OffscreenRenderer& offscreen, SDL_Rect box) {
  int count = 0;
  for (int y = box.y; y < box.y + box.h; ++y)
    for (int x = box.x; x < box.x + box.w; ++x) {
      const SDL_Color c = offscreen.PixelAt({x, offscreen.Size().y - 1 - y});
      if (c.r > 150 && c.g > 150 && c.b > 150) ++count;
    }
  return count;
}

const render::Overlay::DrawnText* Find(const render::Overlay& overlay, std::string_view start) {
  for (const auto& drawn : overlay.Drawn())
    if (drawn.text.rfind(start, 0) == 0) return &drawn;
  return nullptr;
}

class InspectorOverlay : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // A bright game behind the overlay, so its dark pane shows.
    AddImage(AddCanvas(), {0, 0}, glm::vec2(kSize), kWhite);
    Feed(inspector_);
    overlay_.SetPages(PagesOf(inspector_));
    offscreen_->Drawer().SetOverlay(&overlay_);
  }
  void TearDown() override { offscreen_->Drawer().SetOverlay(nullptr); }

  sdk::inspector::Inspector inspector_;
  render::Overlay overlay_;
};

TEST_F(InspectorOverlay, ShowsTheAdapterAndEachFormatsRowsInReadableText) {
  overlay_.SetVisible(true);
  offscreen_->RenderFrame();
  // The game shows only dimly through the pane.
  EXPECT_LT(At({kSize.x / 2, kSize.y / 2}).r, 80);
  EXPECT_GE(overlay_.FontPixels(), 11) << "legible at 360x640";

  // The first page has them all: the adapter and each format's rows.
  const auto* adapter = Find(overlay_, "Adapter: MoPub, ready");
  ASSERT_NE(adapter, nullptr);
  EXPECT_GT(LightPixels(*offscreen_, adapter->box), 30) << "the adapter's line is drawn, not only laid out";
  for (const char* row : {"banner:", "interstitial:", "rewarded:"}) {
    const auto* drawn = Find(overlay_, row);
    ASSERT_NE(drawn, nullptr) << row;
    EXPECT_GT(LightPixels(*offscreen_, drawn->box), 20) << row;
  }
  const auto* noFill = Find(overlay_, "    last error: NO_FILL");
  ASSERT_NE(noFill, nullptr) << "the rewarded network row names its error";
  EXPECT_GT(LightPixels(*offscreen_, noFill->box), 20);
  // The network rows sit inside the pane, left to right within the frame.
  const auto* interstitial = Find(overlay_, "  network    ready");
  ASSERT_NE(interstitial, nullptr);
  EXPECT_GE(interstitial->box.x, 0);
  EXPECT_LE(interstitial->box.x + interstitial->box.w, kSize.x);
}

TEST_F(InspectorOverlay, GrowsItsTextWithTheWindow) {
  overlay_.SetVisible(true);
  offscreen_->RenderFrame();
  const int small = overlay_.FontPixels();
  auto large = render::OffscreenRenderer::Create({1080, 1920});
  ASSERT_NE(large, nullptr);
  large->Drawer().SetOverlay(&overlay_);
  large->RenderFrame();
  EXPECT_GE(overlay_.FontPixels(), small * 2);
  large->Drawer().SetOverlay(nullptr);
}

TEST_F(InspectorOverlay, HiddenItDrawsNothingAndTakesNoPress) {
  offscreen_->Drawer().SetOverlay(nullptr);
  const SDL_Color without = Render({kSize.x / 2, kSize.y / 2});
  offscreen_->Drawer().SetOverlay(&overlay_);
  const SDL_Color hidden = Render({kSize.x / 2, kSize.y / 2});
  EXPECT_TRUE(Same(without, hidden));
  EXPECT_TRUE(overlay_.Drawn().empty());
  EXPECT_FALSE(overlay_.Press({10, 10}));
}

TEST_F(InspectorOverlay, TabsTurnThePageAndButtonsNameTheirIndex) {
  int pressed = -1;
  overlay_.SetButtons(1, {"rewarded: no fill", "rewarded: fill"}, [&](int i) { pressed = i; });
  overlay_.SetVisible(true);
  offscreen_->RenderFrame();
  EXPECT_EQ(Find(overlay_, "rewarded: fill"), nullptr) << "the buttons belong to their page only";
  const auto* startUpTab = Find(overlay_, "Start-up");
  ASSERT_NE(startUpTab, nullptr);
  EXPECT_TRUE(overlay_.Press({startUpTab->box.x + 5.0f, startUpTab->box.y + 5.0f}));
  EXPECT_EQ(overlay_.CurrentPage(), 1);
  offscreen_->RenderFrame();
  const auto* fill = Find(overlay_, "rewarded: fill");
  ASSERT_NE(fill, nullptr) << "the buttons show on their page";
  EXPECT_TRUE(overlay_.Press({fill->box.x + fill->box.w / 2.0f, fill->box.y + fill->box.h / 2.0f}));
  EXPECT_EQ(pressed, 1);
  // A press on the page's text takes the pointer too, and presses nothing.
  pressed = -1;
  EXPECT_TRUE(overlay_.Press({kSize.x / 2.0f, kSize.y / 2.0f}));
  EXPECT_EQ(pressed, -1);
}

SDL_Event MouseButton(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event Key(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  return e;
}

class WindowOverlay : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
};

TEST_F(WindowOverlay, F2ShowsItAndWhileShownTheGameGetsNoPress) {
  auto window = render::Window::Open("Roadside", {360, 640}, {.vsync = false, .maxFramesPerSecond = 0});
  ASSERT_NE(window, nullptr);
  render::Overlay overlay;
  overlay.SetPages({{"SDK", {"Adapter: MoPub, ready"}}, {"Formats", {}}});
  window->SetOverlay(&overlay);
  auto* button = AddWidget(AddCanvas(), {60, 100}, {150, 80}, "Fill Up");
  button->AddComponent<engine::Image>()->color = kGreen;
  int clicks = 0;
  button->AddComponent<engine::Button>()->OnClick.Add([&] { ++clicks; });
  ASSERT_TRUE(window->PumpEvents());
  const glm::vec2 center = engine::EventSystem::ScreenCenterOf(*button);
  const int x = static_cast<int>(center.x), y = 640 - 1 - static_cast<int>(center.y);
  const auto click = [&] {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event e = MouseButton(type, x, y);
      SDL_PushEvent(&e);
      ASSERT_TRUE(window->PumpEvents());
      harness_.Step();
    }
  };
  const auto press = [&](SDL_Event e) {
    SDL_PushEvent(&e);
    ASSERT_TRUE(window->PumpEvents());
    harness_.Step();
  };

  click();
  EXPECT_EQ(clicks, 1) << "hidden, the overlay takes nothing";

  press(Key(SDLK_F2));
  EXPECT_TRUE(overlay.Visible());
  window->Present();
  click();
  EXPECT_EQ(clicks, 1) << "shown, no press reaches the game";

  // A press the game had before the overlay came up still gets its release.
  press(Key(SDLK_F2));
  EXPECT_FALSE(overlay.Visible());
  press(MouseButton(SDL_MOUSEBUTTONDOWN, x, y));
  press(Key(SDLK_F2));
  press(MouseButton(SDL_MOUSEBUTTONUP, x, y));
  EXPECT_EQ(clicks, 2);

  press(Key(SDLK_F2));
  EXPECT_FALSE(overlay.Visible());
  click();
  EXPECT_EQ(clicks, 3) << "hidden again, the game has its presses back";
  window->SetOverlay(nullptr);
}

}  // namespace
}  // namespace render_test
