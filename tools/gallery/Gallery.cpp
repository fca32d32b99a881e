/*
 * Opens the game's screens one at a time in a headless run of the engine, saves a picture of each,
 * and checks how its texts are laid out. Run sets up the device, services and scene loader, then
 * walks the list from Screens: fresh scene, open, let animations settle, render, check, close.
 * Texts does the checking and needs a frame already rendered, because plain texts are measured
 * from what the drawer laid out. The findings go to labels.json, the pictures are also tiled into
 * one contact sheet, and the counts come back in the Summary. The engine, core and device are
 * reached through static calls, so the order of set-up and shutdown in Run matters.
 */
#include "tools/gallery/Gallery.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/Application.h"
#include "engine/Display.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Runtime.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/Ui.h"
#include "framework/core/Core.h"
#include "framework/core/FrameHost.h"
#include "framework/localization/Label.h"
#include "framework/localization/LocalizationService.h"
#include "framework/logging/LoggerConfigurator.h"
#include "game/Scenes.h"
#include "game/state/LevelData.h"
#include "game/state/Manager.h"
#include "game/ui/Boosters.h"
#include "game/ui/LevelUp.h"
#include "game/ui/Loading.h"
#include "game/ui/SmallScreens.h"
#include "game/ui/toolkit/Panel.h"
#include "platform/Device.h"
#include "platform/DeviceProfile.h"
#include "platform/Java.h"
#include "platform/PrivacyDialog.h"
#include "platform/outside/StandInParts.h"
#include "render/OffscreenRenderer.h"

namespace gallery {
namespace {

namespace fs = std::filesystem;
using framework::localization::Label;
using nlohmann::json;

constexpr glm::ivec2 kScreen{1080, 1920};
// Simulated seconds per frame; the wait below therefore takes about 90 frames of the manual clock,
// whatever the real speed.
constexpr double kFrame = 1.0 / 60.0;
// Long enough for every pop and fade of a screen to finish.
constexpr double kSettleSeconds = 1.5;
// Pixels two boxes may share before they count as overlapping (anti-aliased edges, shadows).
constexpr float kOverlapTolerance = 2.0f;
constexpr int kSheetColumns = 5;
constexpr int kSheetShrink = 4;

// An axis-aligned rectangle. Intersecting two boxes that don't touch gives one whose max lies
// below its min; Empty and Overlaps both read that correctly, so callers needn't test for it
// first.
struct Box {
  glm::vec2 min{0.0f}, max{0.0f};  // screen pixels, y up
  bool Empty() const { return max.x <= min.x || max.y <= min.y; }
  Box Intersect(const Box& o) const { return {glm::max(min, o.min), glm::min(max, o.max)}; }
  bool Overlaps(const Box& o) const {
    const Box i = Intersect(o);
    // Both axes must share more than the tolerance: x ranges 0..100 and 98..200 share 2 pixels and
    // don't count, while 0..100 and 97..200 share 3 and do, if y agrees.
    return i.max.x - i.min.x > kOverlapTolerance && i.max.y - i.min.y > kOverlapTolerance;
  }
  // Written as left, bottom, width, height, not as two corners.
  json Json() const { return {min.x, min.y, max.x - min.x, max.y - min.y}; }
};

// [SECTION] Where things are

Box ScreenBox(const engine::GameObject& object) {
  const auto* rect = object.GetComponent<engine::RectTransform>();
  // Without a rectangle the answer is the zero box, which is Empty, so such a widget counts as not
  // visible.
  if (!rect) return {};
  const auto* canvas = object.GetComponentInParent<engine::Canvas>();
  // WorldRect is in canvas units; the canvas's scale factor turns it into screen pixels, the unit
  // the other boxes use.
  const float k = canvas ? canvas->ScaleFactor() : 1.0f;
  const engine::Rect r = rect->WorldRect();
  return {r.min * k, r.Max() * k};
}

// The part of the screen a widget can show in: its masks clip it.
Box VisibleBox(const engine::GameObject& object) {
  // Starts from the whole screen and shrinks with each mask met on the way up, the object's own
  // included. Nested masks therefore combine, and the result may be empty.
  Box box{{0, 0}, glm::vec2(kScreen)};
  for (const engine::GameObject* o = &object; o; o = o->Parent())
    if (o->GetComponent<engine::Mask>()) box = box.Intersect(ScreenBox(*o));
  return box;
}

// Where the text itself sits in its box, as the renderer aligns it.
Box TextBox(const Box& box, glm::vec2 size, engine::TextAnchor anchor) {
  // Relies on the anchors being numbered row by row, three to a row, from the top left: value 5
  // gives column 2 and row 1, the right edge at middle height.
  const int a = static_cast<int>(anchor);
  const int column = a % 3, row = a / 3;  // row 0 is the top
  // A text larger than its box makes the centred offset negative, so it sticks out equally on both
  // sides: 240 wide in a box of 200 starts 20 pixels left of it.
  const glm::vec2 room = box.max - box.min;
  const float x = column == 0   ? box.min.x
                  : column == 1 ? box.min.x + (room.x - size.x) / 2
                                : box.max.x - size.x;
  // Y grows upwards, so top alignment starts from max.y and the text hangs down from there.
  const float top = row == 0 ? box.max.y : row == 1 ? box.max.y - (room.y - size.y) / 2 : box.min.y + size.y;
  return {{x, top - size.y}, {x + size.x, top}};
}

// An object counts as its own ancestor, since the walk starts at the object itself.
bool IsAncestor(const engine::GameObject* ancestor, const engine::GameObject* of) {
  for (const engine::GameObject* o = of; o; o = o->Parent())
    if (o == ancestor) return true;
  return false;
}

// Group alphas multiply up the tree, the object's own included: 0.5 inside 0.5 gives 0.25. The
// widget's own colour is not part of it; callers multiply that in.
float Opacity(const engine::GameObject& object) {
  float alpha = 1;
  for (const engine::GameObject* o = &object; o; o = o->Parent())
    if (const auto* group = o->GetComponent<engine::CanvasGroup>()) alpha *= group->alpha;
  return alpha;
}

// Built from the leaf upwards by putting each parent's name in front, so it reads from the root
// down, as in "GameInterface/Settings/Title".
std::string PathOf(const engine::GameObject& object) {
  std::string path;
  for (const engine::GameObject* o = &object; o; o = o->Parent())
    path = o->Name() + (path.empty() ? "" : "/" + path);
  return path;
}

// The widgets of a tree in the order they are drawn (depth first, a parent before its children).
void InDrawOrder(engine::GameObject& object, std::vector<engine::GameObject*>& out) {
  // An inactive object ends the descent, so its whole subtree is left out of the checks.
  if (!object.ActiveInHierarchy()) return;
  out.push_back(&object);
  for (engine::GameObject* child : object.Children())
    InDrawOrder(*child, out);
}

// [SECTION] Screens

struct Screen {
  // Also the picture's file name, the name matched against the requested screens, and the name in
  // the report.
  const char* name;
  // Opens the screen and answers the object whose texts are checked.
  std::function<engine::GameObject*()> open;
  // Called after the picture and the checks. Empty by default, as the next screen starts from a
  // newly loaded scene anyway.
  std::function<void()> close = [] {};
  // True loads scene SceneCount() - 1, false loads scene 1.
  bool lastWorld = false;  // drawn in the last world's scene rather than the first
};

// Looked up on each call instead of being kept, because each screen gets a new scene and with it
// new objects.
engine::GameObject* Interface() {
  return engine::GameObject::Find("GameInterface");
}

engine::GameObject* InInterface(const char* path) {
  engine::GameObject* root = Interface();
  return root ? root->FindChild(path) : nullptr;
}

// Null stands for a missing interface, path or component alike. The openers pass that null on, and
// Run reports it as a screen that did not open.
template <class T>
T* Component(const char* path) {
  engine::GameObject* object = InInterface(path);
  return object ? object->GetComponent<T>() : nullptr;
}

engine::GameObject* ShowPanel(const char* path) {
  auto* panel = Component<game::ui::Panel>(path);
  if (!panel) return nullptr;
  panel->SetActive(true);
  return &panel->GetGameObject();
}

engine::GameObject* ShowBooster(const char* path, game::state::BoosterType type) {
  auto* popup = Component<game::ui::BoosterPopup>(path);
  if (!popup) return nullptr;
  popup->Show(type, {});
  return &popup->GetGameObject();
}

engine::GameObject* ShowAlert(game::ui::VideoResult result) {
  auto* alert = Component<game::ui::Alert>("Alert");
  if (!alert) return nullptr;
  alert->Show(result, {});
  return &alert->GetGameObject();
}

// The popup's texts as the privacy view looks them up: the configuration's values as keys.
engine::GameObject* ShowPrivacyPopup() {
  auto* service = framework::core::Core::GetService<framework::localization::ILocalizationService>();
  const auto& tree = framework::core::Core::Config();
  const auto text = [&](const char* field, const char* fallback) {
    // The configured value, or the fallback, is itself tried as a translation key and shown
    // unchanged if there is no translation. With nothing configured, the title looks up "Important
    // Notice" and otherwise displays those words.
    std::string value = tree.GetValue(std::string("core.default_pp_screen/") + field, fallback);
    std::string translated;
    return service && service->TryGetString(value, translated) ? translated : value;
  };
  // The arguments are positional: title, content, terms label, privacy label, accept label, then
  // the terms and privacy addresses.
  platform::Java::CallStatic(
      platform::PrivacyDialog::ClassName, "ShowTosAndPrivacyPolicyPopup",
      {text("popupTitle", "Important Notice"),
       text("popupContent", "I confirm I have read and accept the Privacy Policy and Terms of Service."),
       text("termsOfServiceButtonLabel", "Terms of Service"),
       text("privacyPolicyButtonLabel", "Privacy Policy"),
       text("acknowledgeButtonLabel", "Accept & Continue"), "https://example.com/tos",
       "https://example.com/pp"});
  return engine::GameObject::Find(platform::PrivacyDialog::DialogObject);
}

// The order here is the order of the report and of the tiles on the contact sheet. Building the
// list opens nothing, since the functions only run when called; that lets ScreenNames use it
// without a running engine.
std::vector<Screen> Screens() {
  using game::state::BoosterType;
  using game::ui::VideoResult;
  return {
      {"main", [] { return Interface(); }},
      {"level_up",
       [] {
         game::ui::LevelUp::Show(game::state::LevelData(7, 12500, 48200, 64), {});
         return InInterface("LevelUp");
       }},
      {"booster_time", [] { return ShowBooster("TimeBoosterPopup", BoosterType::Time); }},
      {"booster_coins", [] { return ShowBooster("CoinsBoosterPopup", BoosterType::Coins); }},
      {"worlds", [] { return Interface(); }, [] {}, true},
      {"vehicles", [] { return ShowPanel("VehiclesList"); }},
      {"shop",
       [] {
         auto* shop = Component<game::ui::Shop>("ShopScreen");
         if (shop) shop->Show();
         return shop ? &shop->GetGameObject() : nullptr;
       }},
      {"settings",
       [] {
         auto* settings = Component<game::ui::Settings>("Settings");
         if (settings) settings->Show();
         return settings ? &settings->GetGameObject() : nullptr;
       }},
      {"rating", [] { return ShowPanel("RateUs"); }},
      {"video_failed", [] { return ShowAlert(VideoResult::Fail); }},
      {"video_cancelled", [] { return ShowAlert(VideoResult::Cancellation); }},
      {"loading",
       [] {
         game::ui::Loading::SetActive(true, true, false);
         return InInterface("Loading");
       }},
      {"privacy", ShowPrivacyPopup, [] { platform::PrivacyDialog::Accept(); }},
      {"advert",
       [] {
         return platform::outside::parts::ShowAdvertCard({"Rewarded video", "A stand-in advert", true, true},
                                                         30, {});
       },
       [] { platform::outside::parts::HideAdvertCard(); }},
  };
}

// [SECTION] Checks

struct Found {
  // The pointers lead into the live scene, so an element is good only until the scene changes. The
  // overlap checks use textBox, where the glyphs sit, while the screen-edge check uses box, the
  // widget's rectangle.
  engine::GameObject* object;
  engine::Text* text;
  json entry;
  Box box, textBox;
  bool visible = true;
  std::vector<std::string> problems;
};

// Every text on the screen: the labels (which decided their own layout) and plain texts (which the
// renderer laid out).
std::vector<Found> Texts(engine::GameObject& root, const render::SceneDrawer& drawer,
                         const Options& options) {
  auto* service = framework::core::Core::GetService<framework::localization::ILocalizationService>();
  std::vector<engine::GameObject*> order;
  // Draw order matters beyond listing: the second pass takes whatever comes later in it as painted
  // on top.
  InDrawOrder(root, order);
  std::vector<Found> found;
  for (engine::GameObject* object : order) {
    auto* text = object->GetComponent<engine::Text>();
    // Texts too faint to see are skipped: a colour alpha of 0.5 under groups multiplying to 0.08
    // gives 0.04, below the limit.
    if (!text || !text->Enabled() || text->text.empty() || text->color.a * Opacity(*object) < 0.05f) continue;
    Found f{object, text, json::object(), ScreenBox(*object), {}, true, {}};
    // Filled by the last rendered frame, and null if the drawer has no texture for this text, so
    // each use below tests it.
    const render::TextTexture* drawn = drawer.TextOf(*text);
    // Only an active label describes its own layout; a text with an inactive one is measured as a
    // plain text.
    if (const auto* label = object->GetComponent<Label>(); label && label->IsActive()) {
      const Label::Layout layout = label->Describe();
      f.entry = {{"path", layout.path},          {"key", layout.key},
                 {"lines", layout.lines},        {"font", layout.font},
                 {"font_size", layout.fontSize}, {"default_font_size", layout.defaultFontSize},
                 {"scale", layout.scale},        {"overflows", layout.overflows}};
      f.textBox = TextBox(f.box, {layout.textWidth, layout.textHeight}, text->alignment);
      if (layout.scale < options.minScale)
        f.problems.push_back("scale below " + json(options.minScale).dump());
      if (layout.overflows) f.problems.push_back("overflows its box");
      std::string translated;
      // Reported only when the label has a key and the localization service exists, so plain
      // content in a label isn't mistaken for a missing translation.
      if (!layout.key.empty() && service && !service->TryGetString(layout.key, translated))
        f.problems.push_back("missing key");
    } else {
      // A plain text: the renderer's own layout.
      const float scale = drawn && drawn->askedSize > 0
                              ? static_cast<float>(drawn->pixelSize) / static_cast<float>(drawn->askedSize)
                              : 1.0f;
      // A text without a texture gets size zero and keeps scale 1. Its text box then has no area,
      // so it can't overlap anything.
      const glm::vec2 size = drawn ? glm::vec2(drawn->width, drawn->inkHeight) : glm::vec2(0);
      f.entry = {{"path", PathOf(*object)},
                 {"text", text->text},
                 {"lines", drawn ? drawn->lines : 0},
                 {"font", text->font},
                 {"font_size", drawn ? drawn->pixelSize : 0},
                 {"default_font_size", static_cast<int>(std::lround(text->fontSize))},
                 {"scale", scale}};
      f.textBox = TextBox(f.box, size, text->alignment);
      // The scale is drawn size over asked size: asked 40 and drawn at 30 gives 0.75, which is a
      // problem when the minimum is 0.8.
      if (scale < options.minScale) f.problems.push_back("scale below " + json(options.minScale).dump());
      if (drawn && drawn->brokeWord) f.problems.push_back("a word broken across lines");
    }
    const Box visible = VisibleBox(*object);
    f.visible = !f.box.Intersect(visible).Empty();
    // Skipped texts take the problems noted so far with them and are not counted as labels. As the
    // visible box starts from the screen, the edge check below sees only boxes that lie at least
    // partly on it.
    if (!f.visible) continue;  // scrolled out of its list
    // One pixel of slack on each side absorbs rounding: a left edge at -0.5 passes, one at -1.5 is
    // reported.
    const Box screen{{-1, -1}, glm::vec2(kScreen) + 1.0f};
    if (f.box.min.x < screen.min.x || f.box.min.y < screen.min.y || f.box.max.x > screen.max.x ||
        f.box.max.y > screen.max.y)
      f.problems.push_back("box outside the screen");
    found.push_back(std::move(f));
  }
  // Texts over each other, and widgets drawn over a text.
  for (std::size_t i = 0; i < found.size(); ++i) {
    Found& a = found[i];
    // Clipped to the masks first, so the hidden part of a half-scrolled text can't collide with
    // anything.
    const Box clipped = a.textBox.Intersect(VisibleBox(*a.object));
    // Starting at i + 1 visits each pair once. Both texts get the problem, so a single overlap
    // adds two to the total.
    for (std::size_t j = i + 1; j < found.size(); ++j) {
      Found& b = found[j];
      if (IsAncestor(a.object, b.object) || IsAncestor(b.object, a.object)) continue;
      if (clipped.Overlaps(b.textBox.Intersect(VisibleBox(*b.object)))) {
        a.problems.push_back("overlaps " + PathOf(*b.object));
        b.problems.push_back("overlaps " + PathOf(*a.object));
      }
    }
    // Always found, because the found texts were taken from this same list; that makes at + 1
    // valid below.
    const auto at = std::find(order.begin(), order.end(), a.object);
    for (auto it = at + 1; it != order.end(); ++it) {
      engine::GameObject* over = *it;
      // Relatives are expected to share space, as a button does with its caption, and other texts
      // were already compared above.
      if (IsAncestor(a.object, over) || IsAncestor(over, a.object) || over->GetComponent<engine::Text>())
        continue;
      const auto* graphic = over->GetComponent<engine::Graphic>();
      if (!graphic || !graphic->Enabled() || !graphic->Draws() || graphic->color.a * Opacity(*over) < 0.05f)
        continue;
      // Compares the graphic's whole rectangle, not its painted pixels, so transparent margins of
      // an image count as covering.
      if (clipped.Overlaps(ScreenBox(*over).Intersect(VisibleBox(*over))))
        a.problems.push_back("under " + PathOf(*over));
    }
  }
  // Filled in last, because the overlap pass can add problems to a text visited earlier or later.
  for (Found& f : found) {
    f.entry["box"] = f.box.Json();
    f.entry["text_box"] = f.textBox.Json();
    f.entry["problems"] = f.problems;
  }
  return found;
}

// [SECTION] Pictures

bool WriteContactSheet(const std::vector<fs::path>& pictures, const fs::path& file) {
  // A quarter of the screen each way, 270 by 480 pixels a tile.
  const int w = kScreen.x / kSheetShrink, h = kScreen.y / kSheetShrink;
  const int columns = std::min(kSheetColumns, static_cast<int>(pictures.size()));
  // Rounds up so a partly filled last row gets its space: 14 pictures need (14 + 4) / 5 = 3 rows.
  const int rows = (static_cast<int>(pictures.size()) + kSheetColumns - 1) / kSheetColumns;
  // No pictures is a success with no file written; it also avoids asking for a surface of zero
  // width.
  if (columns == 0) return true;
  SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, columns * w, rows * h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!sheet) return false;
  SDL_FillRect(sheet, nullptr, SDL_MapRGBA(sheet->format, 40, 40, 40, 255));
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SDL_Surface* picture = IMG_Load(pictures[i].c_str());
    // A picture that can't be loaded leaves its tile in the background grey, and the others keep
    // their places.
    if (!picture) continue;
    SDL_Surface* converted = SDL_ConvertSurface(picture, sheet->format, 0);
    SDL_FreeSurface(picture);
    if (!converted) continue;
    // Position follows from the index: picture 7 is column 2 of row 1, at x 540, y 480.
    SDL_Rect at{static_cast<int>(i % kSheetColumns) * w, static_cast<int>(i / kSheetColumns) * h, w, h};
    SDL_BlitScaled(converted, nullptr, sheet, &at);
    SDL_FreeSurface(converted);
  }
  const bool written = IMG_SavePNG(sheet, file.c_str()) == 0;
  SDL_FreeSurface(sheet);
  return written;
}

}  // namespace

std::vector<std::string> ScreenNames() {
  std::vector<std::string> names;
  for (const Screen& s : Screens())
    names.emplace_back(s.name);
  return names;
}

Summary Run(const Options& options) {
  Summary summary;
  // What the program's run context owns for its run: the device and the game's progress.
  platform::DeviceRun device;
  game::state::ManagerRun game;
  game::state::Manager::UseRun(&game);
  std::error_code ec;
  // The error code isn't examined; an output folder that can't be used shows up when the first
  // picture fails to write.
  fs::create_directories(options.out, ec);
  // A random suffix gives each run its own data folder, so saved state from another run doesn't
  // change what is drawn.
  const fs::path data =
      fs::temp_directory_path() / ("roadside-gallery-" + std::to_string(std::random_device{}()));
  fs::create_directories(data, ec);
  engine::Application::SetPersistentDataPath(data);
  engine::Application::SetResourcesPath(options.content / "resources");
  engine::Application::SetSystemLanguage(options.language);
  engine::Input::SetScreenSize(glm::vec2(kScreen));
  // A fixed wall-clock time keeps anything drawn from it the same between runs.
  engine::WallClock::Set(engine::WallClock::TimePoint(std::chrono::seconds(1767225600)));
  engine::ManualClock clock;
  engine::Engine::Init({&clock, 1});
  engine::Display::SetVisible(true);
  // The clock moves before each frame, so the frame sees the new time. A step of exactly kFrame
  // runs one frame, as t then equals the limit.
  const auto step = [&](double seconds) {
    for (double t = 0; t < seconds; t += kFrame) {
      clock.Advance(kFrame);
      engine::Engine::Frame();
    }
  };

  // A phone whose privacy popup waits for the player, so the gallery can draw it.
  auto profile = platform::DeviceProfile::Load(options.content / "devices" / "dialog-never-answered.json");
  if (!profile) {
    summary.error = profile.Reason();
    return summary;
  }
  device.profile = std::move(*profile);
  platform::Device::Install(device);
  // The services are registered before Core::Load so that they are known when it runs.
  auto& types = framework::core::Core::Types();
  types.Register<framework::core::FrameHostService, framework::core::IFrameHostService>();
  types.Register<framework::logging::LoggerConfiguratorService,
                 framework::logging::ILoggerConfiguratorService>();
  types.Register<framework::localization::LocalizationService,
                 framework::localization::ILocalizationService>();
  framework::core::Core::Load();
  // Component types and the loader must be in place before the loop below asks for its first
  // scene.
  game::RegisterComponents();
  engine::SceneManager::SetLoader(game::LoadScene, game::SceneCount());
  auto offscreen = render::OffscreenRenderer::Create(kScreen);
  if (!offscreen) {
    summary.error = "cannot draw off-screen";
    return summary;
  }

  json report = {{"language", options.language}, {"min_scale", options.minScale}, {"screens", json::array()}};
  std::vector<fs::path> pictures;
  for (const Screen& screen : Screens()) {
    // An empty selection means every screen; a requested name that matches none is passed over
    // without an error.
    if (!options.screens.empty() &&
        std::find(options.screens.begin(), options.screens.end(), screen.name) == options.screens.end())
      continue;
    // Each screen on a fresh scene, so what one opened does not show on the next.
    if (!engine::SceneManager::LoadSceneImmediate(screen.lastWorld ? game::SceneCount() - 1 : 1)) {
      summary.error = std::string("cannot build the scene for ") + screen.name;
      return summary;
    }
    // The new scene settles before the screen opens, then the screen itself does, so neither is
    // pictured in the middle of an animation.
    step(kSettleSeconds);
    engine::GameObject* root = screen.open();
    step(kSettleSeconds);
    // Must come before Texts, which reads the sizes of plain texts from this frame's drawing.
    offscreen->RenderFrame();
    const fs::path picture = options.out / (std::string(screen.name) + ".png");
    if (!offscreen->WritePng(picture)) {
      summary.error = "cannot write " + picture.string();
      return summary;
    }
    pictures.push_back(picture);
    json entry = {{"name", screen.name}, {"picture", picture.filename().string()}, {"labels", json::array()}};
    // The picture has already been saved and stays in the report, showing what was there instead
    // of the screen.
    if (!root) {
      entry["problems"] = {"the screen did not open"};
      ++summary.problems;
    } else {
      // Only the tree below root is examined, so for a popup the interface behind it is neither
      // measured nor compared.
      for (Found& f : Texts(*root, offscreen->Drawer(), options)) {
        summary.problems += static_cast<int>(f.problems.size());
        ++summary.labels;
        // Moves the entry out, which is fine because its problems were counted just above and the
        // checks have finished.
        entry["labels"].push_back(std::move(f.entry));
      }
    }
    report["screens"].push_back(std::move(entry));
    ++summary.screens;
    // Closed only now, since the checks needed the open screen's objects; the single frame after
    // it lets the closing take effect.
    screen.close();
    step(kFrame);
  }
  report["problems"] = summary.problems;
  // Bytes that aren't valid UTF-8 are replaced rather than making dump throw, so one bad string
  // can't lose the report.
  std::ofstream(options.out / "labels.json")
      << report.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  if (!WriteContactSheet(pictures, options.out / "contact-sheet.png"))
    summary.error = "cannot write the contact sheet";
  // The services go before the engine they run on. The game progress is a local of this function
  // whose address was handed over, so it is detached before returning, and the data folder is
  // removed once nothing is left running.
  framework::core::Core::Deinitialize();
  engine::Engine::Shutdown();
  game::state::Manager::UseRun(nullptr);
  platform::Device::Uninstall();
  fs::remove_all(data, ec);
  return summary;
}

}  // namespace gallery
