// Window input as engine pointer events: coordinates flipped to the bottom-left origin and scaled to
// drawable pixels, one primary pointer, and a window (SDL's dummy video driver, no display) whose
// clicks reach widgets through the engine's own hit-testing.
#include <cstdlib>
#include <optional>

#include "render/PointerInput.h"
#include "render/Window.h"
#include "tests/render/RenderFixture.h"

namespace render_test {
namespace {

using engine::PointerAction;

// `which` is the id of the mouse. The default 0 stands for an ordinary one, while
// SDL_TOUCH_MOUSEID marks a mouse event that SDL made up from a touch.
SDL_Event MouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.which = which;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  return e;
}
SDL_Event MouseMotion(int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = which;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
// Sets both the precise and the whole-number amount, as SDL does. The cast truncates, so 0.5 would
// give a `y` of 0. `flipped` changes the direction field and leaves the sign of `dy` alone, so
// turning the scroll round is left to the translator.
SDL_Event Wheel(float dy, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseY = dy;
  e.wheel.y = static_cast<Sint32>(dy);
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}
// Finger coordinates are fractions of the window from its top left, not pixels. On 200x400
// drawable pixels, (0.25, 0.75) becomes x 0.25 * 200 = 50 and y 400 - 0.75 * 400 = 100.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

// Position is in drawable pixels from the bottom left. Scroll stays zero unless a case sets it, so
// presses and moves are also checked for carrying no scroll.
struct Expected {
  PointerAction action;
  glm::vec2 position;
  glm::vec2 scroll{0.0f};
};
struct InputCase {
  const char* name;
  std::vector<SDL_Event> events;
  // An empty entry means the event at that index must produce no pointer event.
  std::vector<std::optional<Expected>> expected;  // one per event
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name where it
// would otherwise dump the struct's bytes.
void PrintTo(const InputCase& c, std::ostream* os) {
  *os << c.name;
}

// A 100x200 window on a screen of twice the pixel density: 200x400 drawable pixels.
class PointerTranslation : public ::testing::TestWithParam<InputCase> {};

TEST_P(PointerTranslation, MapsToThePrimaryEnginePointer) {
  // One translator serves the whole sequence, because an event's result depends on those before
  // it: a motion counts after a press, and a second finger is ignored while the first is down.
  render::PointerTranslator translator;
  translator.SetSizes({100, 200}, {200, 400});
  const InputCase& c = GetParam();
  // Stops here on a mismatch, since the loop indexes both lists with the same `i`.
  ASSERT_EQ(c.events.size(), c.expected.size());
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    const auto got = translator.Translate(c.events[i]);
    // Must be fatal: past this line both optionals are full or both empty, so the checks below can
    // dereference the expected one.
    ASSERT_EQ(got.has_value(), c.expected[i].has_value());
    if (!got) continue;
    EXPECT_EQ(got->action, c.expected[i]->action);
    EXPECT_NEAR(got->position.x, c.expected[i]->position.x, 1e-3);
    EXPECT_NEAR(got->position.y, c.expected[i]->position.y, 1e-3);
    EXPECT_EQ(got->scrollDelta, c.expected[i]->scroll);
  }
}

// A window pixel's centre: x (10 + 0.5) * 2 = 21; y 400 - (20 + 0.5) * 2 = 359.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointerTranslation,
    ::testing::Values(
        InputCase{"ClickFlipsYAndScalesToPixels",
                  {MouseButton(SDL_MOUSEBUTTONDOWN, 10, 20), MouseButton(SDL_MOUSEBUTTONUP, 10, 20)},
                  {Expected{PointerAction::Down, {21, 359}}, Expected{PointerAction::Up, {21, 359}}}},
        InputCase{
            "OnlyDragsMove",
            {MouseMotion(5, 5), MouseButton(SDL_MOUSEBUTTONDOWN, 10, 20), MouseMotion(30, 40),
             MouseButton(SDL_MOUSEBUTTONUP, 30, 40), MouseMotion(50, 50)},
            {std::nullopt, Expected{PointerAction::Down, {21, 359}}, Expected{PointerAction::Move, {61, 319}},
             Expected{PointerAction::Up, {61, 319}}, std::nullopt}},
        InputCase{"OtherButtonsAndTouchMiceAreIgnored",
                  {MouseButton(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_RIGHT),
                   MouseButton(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
                   MouseButton(SDL_MOUSEBUTTONUP, 10, 20)},
                  {std::nullopt, std::nullopt, std::nullopt}},
        InputCase{"FirstFingerIsThePointer",
                  {Finger(SDL_FINGERDOWN, 7, 0.25f, 0.75f), Finger(SDL_FINGERDOWN, 8, 0.5f, 0.5f),
                   Finger(SDL_FINGERMOTION, 8, 0.6f, 0.6f), Finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f),
                   MouseButton(SDL_MOUSEBUTTONDOWN, 10, 20), Finger(SDL_FINGERUP, 8, 0.6f, 0.6f),
                   Finger(SDL_FINGERUP, 7, 0.5f, 0.25f)},
                  {Expected{PointerAction::Down, {50, 100}}, std::nullopt, std::nullopt,
                   Expected{PointerAction::Move, {100, 200}}, std::nullopt, std::nullopt,
                   Expected{PointerAction::Up, {100, 300}}}},
        InputCase{"WheelScrollsWhereThePointerIs",
                  {MouseMotion(10, 20), Wheel(1), Wheel(1, true)},
                  {std::nullopt, Expected{PointerAction::Scroll, {21, 359}, {0, 1}},
                   Expected{PointerAction::Scroll, {21, 359}, {0, -1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The driver is chosen before a test body opens its window, because SDL reads the variable when
// its video subsystem starts.
class WindowInput : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // No display needed: SDL's dummy driver makes a window in memory.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
};

TEST_F(WindowInput, ClicksInTheWindowPressWidgetsAndClosingEndsThePump) {
  auto window = render::Window::Open("Roadside", {270, 480}, {.vsync = false, .maxFramesPerSecond = 0});
  ASSERT_NE(window, nullptr);
  auto* button = AddWidget(AddCanvas(), {60, 100}, {150, 80}, "Fill Up");
  button->AddComponent<engine::Image>()->color = kGreen;
  int clicks = 0;
  button->AddComponent<engine::Button>()->OnClick.Add([&] { ++clicks; });

  // Pumping first gives the engine the window's size, which the button's screen centre below
  // depends on.
  ASSERT_TRUE(window->PumpEvents());
  EXPECT_EQ(engine::Input::ScreenSize(), glm::vec2(270, 480)) << "the engine sees the window's pixels";
  // The button's centre in canvas units (the canvas scales 360x640 to 270x480), then window
  // coordinates from the top left.
  const glm::vec2 center = engine::EventSystem::ScreenCenterOf(*button);
  // The centre is (135, 140) in canvas units, and 270/360 = 0.75 scales it to about (101, 105).
  // Counted from the top, y is then 480 - 1 - 105 = 374.
  const int x = static_cast<int>(center.x), y = 480 - 1 - static_cast<int>(center.y);
  SDL_Event down = MouseButton(SDL_MOUSEBUTTONDOWN, x, y), up = MouseButton(SDL_MOUSEBUTTONUP, x, y);
  // Press and release are pumped and stepped separately, so the engine handles them in different
  // frames, as with a real click.
  SDL_PushEvent(&down);
  ASSERT_TRUE(window->PumpEvents());
  harness_.Step();
  SDL_PushEvent(&up);
  ASSERT_TRUE(window->PumpEvents());
  harness_.Step();
  EXPECT_EQ(clicks, 1);

  window->Present();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_FALSE(window->PumpEvents());
  EXPECT_FALSE(window->IsOpen());
  // Nothing is queued this time, so this shows that a closed window stays closed.
  EXPECT_FALSE(window->PumpEvents());
}

// The dummy driver has no GPU, as a virtual X server has none worth the name: the window draws into
// its own surface, and keeps doing so when it is resized (the surface is then a new one).
TEST_F(WindowInput, WithoutAGpuTheWindowDrawsIntoItsSurfaceThroughAResize) {
  auto window = render::Window::Open("Roadside", {270, 480}, {.vsync = false, .maxFramesPerSecond = 0});
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->RendererName(), "surface");
  AddWidget(AddCanvas(), {0, 0}, {360, 640})->AddComponent<engine::Image>()->color = kGreen;
  // The first pass keeps the opening size and the second really resizes. 300x500 has a different
  // shape from the 360x640 canvas, but the middle pixel lies under the widget whether the scale
  // follows width or height.
  for (const glm::ivec2 size : {glm::ivec2{270, 480}, glm::ivec2{300, 500}}) {
    SDL_SetWindowSize(window->Handle(), size.x, size.y);
    ASSERT_TRUE(window->PumpEvents());
    EXPECT_EQ(engine::Input::ScreenSize(), glm::vec2(size));
    harness_.Step();
    window->Present();
    // Fetched again on each pass, because SDL invalidates the old surface pointer when the window
    // is resized.
    SDL_Surface* surface = SDL_GetWindowSurface(window->Handle());
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->w, size.x);
    Uint8 r = 0, g = 0, b = 0;
    // Pitch counts bytes, so the row is found through a byte pointer before the pixels are read as
    // 32-bit values.
    const auto* row = static_cast<const Uint8*>(surface->pixels) + surface->pitch * (size.y / 2);
    // Decoding through the surface's own format keeps the check independent of its channel order.
    SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[size.x / 2], surface->format, &r, &g, &b);
    EXPECT_TRUE(ColorNear({r, g, b, 255}, kGreen)) << size.x << "x" << size.y;
  }
}

}  // namespace
}  // namespace render_test
