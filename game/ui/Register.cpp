/*
 * Gives the prefab loader a factory for each UI type name and loads the interface's materials and
 * templates. A factory gets the object, its JSON and the build context; it usually adds the
 * component, reads plain values with the component's own value as the fallback, and turns paths
 * into links. The small readers at the top hold the fields that several types share. Mistakes in
 * the JSON are reported through ctx.Fail, and lookups that depend on objects built later wait in
 * ctx.Later. RegisterComponents has to run before a prefab that names these types is built.
 */
#include "game/ui/Register.h"

#include <nlohmann/json.hpp>
#include <string>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Numbers.h"
#include "engine/Prefab.h"
#include "framework/localization/Label.h"
#include "game/simulation/coins/Register.h"
#include "game/state/ConfigJson.h"
#include "game/ui/Boosters.h"
#include "game/ui/CameraViews.h"
#include "game/ui/LevelBar.h"
#include "game/ui/LevelUp.h"
#include "game/ui/Loading.h"
#include "game/ui/ParameterButton.h"
#include "game/ui/Parameters.h"
#include "game/ui/SmallScreens.h"
#include "game/ui/Sounds.h"
#include "game/ui/TapFeedback.h"
#include "game/ui/Vehicles.h"
#include "game/ui/Worlds.h"
#include "game/ui/toolkit/MethodInvoker.h"
#include "game/ui/toolkit/NonDrawingGraphic.h"
#include "game/ui/toolkit/PrefabFields.h"
#include "game/ui/toolkit/ScrollListener.h"
#include "game/ui/toolkit/Shake.h"
#include "game/ui/toolkit/SlicedPanel.h"

namespace game::ui {

using engine::GameObject;
using engine::PrefabContext;
using nlohmann::json;

namespace {

// [SECTION] Shared field readers

// "duration": seconds, or "style": a panel name of UI/Animations.json; "enabledOnActivation", "covering",
// "modal" (a popup: one at a time).
void ReadPanel(const json& j, Panel& panel) {
  // The style is read first and then serves as the fallback for "duration", so an explicit
  // duration wins over the style. The other fields fall back to the panel's present value, which
  // keeps what a subclass has set for itself when the JSON is silent. json::value falls back just
  // for a missing key; a value of the wrong type throws.
  if (auto style = j.find("style"); style != j.end() && style->is_string())
    panel.duration = UiStyles::PanelDuration(style->get<std::string>());
  panel.duration = engine::ReadNumber(j, "duration", panel.duration, 0.0f);
  panel.enabledOnActivation = j.value("enabledOnActivation", panel.enabledOnActivation);
  panel.covering = j.value("covering", panel.covering);
  panel.modal = j.value("modal", panel.modal);
}

// "slices": [{"content": path of a Panel, "pop": path of a Pop (optional), "delay": seconds}].
void ReadSlices(const json& j, PrefabContext& ctx, SlicedPanel& panel) {
  auto it = j.find("slices");
  if (it == j.end()) return;
  if (!it->is_array()) {
    ctx.Fail("\"slices\" must be a list");
    return;
  }
  // The list gets its full size before the links are made, because Link takes references to the
  // elements and growing the list inside the loop could move them.
  panel.slices.resize(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    const json& slice = (*it)[i];
    panel.slices[i].delay = engine::ReadNumber(slice, "delay", 0.0f, 0.0f);
    prefab::Link(ctx, slice, "content", panel.slices[i].content);
    prefab::Link(ctx, slice, "pop", panel.slices[i].pop);
  }
}

// "shakeCurve": curve name or keys; "amplitude", "duration", "interval" for a plain designer Shake.
void ReadShake(const json& j, Shake& shake, const char* defaultCurve) {
  // A curve in the JSON comes first, then the named default; with a null default, as for the plain
  // Shake, the component keeps the curve it has.
  if (!prefab::ReadCurve(j, "shakeCurve", shake.shakeCurve) && defaultCurve)
    shake.shakeCurve = UiStyles::GetCurve(defaultCurve);
  // One of the three numbers is enough to trigger the set-up, and the others then count as 0:
  // "amplitude": 5 alone passes 5, 0, 0. ParameterButton makes this call with its own constants in
  // Awake, so its prefab needs none of the three.
  if (j.contains("amplitude") || j.contains("duration") || j.contains("interval"))
    shake.InitializeAnimation(engine::ReadNumber(j, "amplitude", 0.0f),
                              engine::ReadNumber(j, "duration", 0.0f, 0.0f),
                              engine::ReadNumber(j, "interval", 0.0f, 0.0f));
}

// A missing key means Pumps without a report; an unknown or differently cased name is reported and
// also gives Pumps, so the caller has a valid type either way. A forgotten key on the Prices
// button shows up later, when Parameters compares types with positions.
ParameterButton::Type ReadType(const json& j, PrefabContext& ctx) {
  const std::string type = j.value("parameter", std::string("Pumps"));
  if (type == "Pumps") return ParameterButton::Type::Pumps;
  if (type == "Advertising") return ParameterButton::Type::Advertising;
  if (type == "Prices") return ParameterButton::Type::Prices;
  ctx.Fail("unknown parameter '" + type + "' (Pumps, Advertising or Prices)");
  return ParameterButton::Type::Pumps;
}

// Works like ReadType, with Time as the default. The button and popup factories share it, so both
// accept the same names.
state::BoosterType ReadBoosterType(const json& j, PrefabContext& ctx) {
  const std::string type = j.value("booster", std::string("Time"));
  if (type == "Time") return state::BoosterType::Time;
  if (type == "Coins") return state::BoosterType::Coins;
  ctx.Fail("unknown booster '" + type + "' (Time or Coins)");
  return state::BoosterType::Time;
}

// Takes "#RRGGBB" or "#RRGGBBAA"; a missing key, another JSON type or another length quietly gives
// the fallback.
glm::vec4 ReadColor(const json& j, const char* key, glm::vec4 fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fallback;
  const std::string hex = it->get<std::string>();
  if ((hex.size() != 7 && hex.size() != 9) || hex[0] != '#') return fallback;
  glm::vec4 c(1.0f);
  // Each step reads two hex digits after the '#' into one channel, scaled from 0–255 to 0–1. Seven
  // characters give i = 0, 2, 4 and leave alpha at the 1 set above; nine add i = 6 for alpha.
  // "#FF8000" becomes 1, 0.502, 0, 1.
  for (std::size_t i = 0; i + 1 < hex.size() - 1; i += 2)
    c[static_cast<int>(i / 2)] = static_cast<float>(std::stoi(hex.substr(i + 1, 2), nullptr, 16)) / 255.0f;
  return c;
}

void Register(const char* type, engine::Prefabs::Factory factory) {
  engine::Prefabs::RegisterComponent(type, std::move(factory));
}

}  // namespace

// The names are the contract with the prefab JSON: renaming one here breaks the files that use it.
// Factories for panel types call ReadPanel, and those for sliced panels also call ReadSlices; a
// new popup has to do the same to accept the shared fields.
void RegisterComponents() {
  // [SECTION] Localized text
  // "key" + "parameters": a translated text; or "text" (+ "parameters"): a raw text. "wrap": true lets
  // the label break its text into lines where that needs less shrinking (messages, popup bodies);
  // "maxWrapLines" bounds the lines (0: no bound).
  Register("Label", [](GameObject& go, const json& j, PrefabContext&) {
    auto* label = go.AddComponent<framework::localization::Label>();
    if (j.value("wrap", false)) label->SetWrapping(framework::localization::Label::WrapMode::Allowed);
    label->SetMaxWrapLines(engine::ReadNumber<int>(j, "maxWrapLines", 0, 0, 20));
    const auto parameters = j.value("parameters", std::vector<std::string>());
    // With both keys present "key" wins and "text" is ignored; with neither, the label's text is
    // left alone. The same parameters go to either form.
    if (j.contains("key")) {
      label->SetText(j.at("key").get<std::string>(), parameters);
    } else if (j.contains("text")) {
      label->SetTextDirectly(j.at("text").get<std::string>(), parameters);
    }
  });

  // [SECTION] The toolkit
  Register("Panel",
           [](GameObject& go, const json& j, PrefabContext&) { ReadPanel(j, *go.AddComponent<Panel>()); });
  Register("SlicedPanel", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* panel = go.AddComponent<SlicedPanel>();
    ReadPanel(j, *panel);
    ReadSlices(j, ctx, *panel);
  });
  Register("Pop", [](GameObject& go, const json& j, PrefabContext&) {
    prefab::ReadPop(j, *go.AddComponent<Pop>());
  });
  Register("Shake", [](GameObject& go, const json& j, PrefabContext&) {
    ReadShake(j, *go.AddComponent<Shake>(), nullptr);
  });
  Register("MethodInvoker",
           [](GameObject& go, const json&, PrefabContext&) { go.AddComponent<MethodInvoker>(); });
  Register("NonDrawingGraphic", [](GameObject& go, const json& j, PrefabContext&) {
    go.AddComponent<NonDrawingGraphic>()->raycastTarget = j.value("raycastTarget", true);
  });
  Register("ScrollListener",
           [](GameObject& go, const json&, PrefabContext&) { go.AddComponent<ScrollListener>(); });

  // [SECTION] Level bar and level-up popup
  // "indicator", "point0", "point1" (RectTransforms), "image" (the filled bar), "currentLabel",
  // "nextLabel" (Texts), "titleLabel" (a Label).
  Register("LevelBar", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* bar = go.AddComponent<LevelBar>();
    prefab::Link(ctx, j, "indicator", bar->indicator);
    prefab::Link(ctx, j, "point0", bar->point0);
    prefab::Link(ctx, j, "point1", bar->point1);
    prefab::Link(ctx, j, "image", bar->image);
    prefab::Link(ctx, j, "currentLabel", bar->currentLabel);
    prefab::Link(ctx, j, "nextLabel", bar->nextLabel);
    prefab::Link(ctx, j, "titleLabel", bar->titleLabel);
  });
  // Panel and slice fields, plus "rewardLabels" (Texts), "worldImage" (object), "pointer", "points",
  // "multipliedButton", "normalButton" (RectTransforms; the buttons' presses are bound by the popup),
  // "vehiclesLabel", "coinsLabel" (Texts), "levelLabel" (Label), "confetti" (ParticlesLoop),
  // "coinsAnimation" (RewardAnimation).
  Register("LevelUp", [](GameObject& go, const json& j, PrefabContext& ctx) {
    // LevelUp::Awake reads `points`, `pointer`, `worldImage` and both buttons, so these links have
    // to be in place before it runs.
    auto* popup = go.AddComponent<LevelUp>();
    ReadPanel(j, *popup);
    ReadSlices(j, ctx, *popup);
    prefab::LinkList(ctx, j, "rewardLabels", popup->rewardLabels);
    prefab::LinkObject(ctx, j, "worldImage", popup->worldImage);
    prefab::Link(ctx, j, "pointer", popup->pointer);
    // The number of children decides the multipliers. With 7 stops Awake gives 3, 4, 5, 6, 5, 4,
    // 3, and rests that go from 0.2 s at the ends to 0.1 s in the middle; fewer than 3 children
    // log a warning.
    prefab::Link(ctx, j, "points", popup->points);
    // BindButtons looks for an engine Button on these same two objects; on a RectTransform without
    // one, the popup binds no press.
    prefab::Link(ctx, j, "multipliedButton", popup->multipliedButton);
    prefab::Link(ctx, j, "normalButton", popup->normalButton);
    prefab::Link(ctx, j, "vehiclesLabel", popup->vehiclesLabel);
    prefab::Link(ctx, j, "coinsLabel", popup->coinsLabel);
    prefab::Link(ctx, j, "levelLabel", popup->levelLabel);
    // The popup checks this link and the next before use, so it still collects and closes when
    // either is empty.
    prefab::Link(ctx, j, "confetti", popup->confetti);
    prefab::Link(ctx, j, "coinsAnimation", popup->coinsAnimation);
  });

  // [SECTION] Upgrades panel
  // "parameter": "Pumps" | "Advertising" | "Prices"; "upgrade", "free", "max", "levelUp" (objects);
  // "disabledMat" (material name, default "disabled"); "highlight" (Image); "priceLabel" (Text);
  // "levelLabel" (Label); "counter" (Counter); "shakeDelay" (seconds); "shakeCurve" (default "wobble").
  Register("ParameterButton", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* button = go.AddComponent<ParameterButton>();
    button->type = ReadType(j, ctx);
    ReadShake(j, *button, "wobble");
    prefab::LinkObject(ctx, j, "upgrade", button->upgrade);
    prefab::LinkObject(ctx, j, "free", button->free);
    prefab::LinkObject(ctx, j, "max", button->max);
    // On first use LevelUpText gives this object the button's parent, so a search below the button
    // no longer finds it; the link made here still does.
    prefab::LinkObject(ctx, j, "levelUp", button->levelUp);
    // Just the name is replaced. ApplyLook compares names to decide whether to write a material,
    // so a name equal to the default material's would leave the greyed look unapplied.
    button->disabledMat.name = j.value("disabledMat", button->disabledMat.name);
    prefab::Link(ctx, j, "highlight", button->highlight);
    prefab::Link(ctx, j, "priceLabel", button->priceLabel);
    prefab::Link(ctx, j, "levelLabel", button->levelLabel);
    prefab::Link(ctx, j, "counter", button->counter);
    // Refresh passes this to the badge as well as to the wobble, so one value times both.
    button->shakeDelay = engine::ReadNumber(j, "shakeDelay", button->shakeDelay, 0.0f);
  });
  // "buttons": three paths of ParameterButtons, in the order Pumps, Advertising, Prices.
  Register("Parameters", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* panel = go.AddComponent<Parameters>();
    const json paths = j.value("buttons", json::array());
    // A missing list counts as empty and so fails the size test. The component stays on the
    // object, with its button slots empty.
    if (!paths.is_array() || paths.size() != panel->buttons.size()) {
      ctx.Fail("\"buttons\" must list the Pumps, Advertising and Prices buttons");
      return;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!paths[i].is_string()) {
        ctx.Fail("\"buttons\" must be paths");
        return;
      }
      // The search waits because a button may be built after this panel, and its type is set by
      // its own factory. The path is copied since `paths` ends with this call; `ctx` and `panel`
      // are held by address and must still exist when the search runs.
      ctx.Later([&ctx, panel, i, path = paths[i].get<std::string>()] {
        auto* button = ctx.FindComponent<ParameterButton>(path);
        // The place has to equal the enum value (Pumps 0, Advertising 1, Prices 2), because the
        // panel's change handlers refresh by position. A Prices button in the second place is type
        // 2 at i = 1 and is refused; otherwise an Advertising upgrade would flash it.
        if (!button) {
          ctx.Fail("\"buttons\": no ParameterButton at '" + path + "'");
        } else if (static_cast<std::size_t>(button->type) != i) {
          ctx.Fail("\"buttons\": '" + path + "' is in the place of another parameter");
        } else {
          panel->buttons[i] = button;
        }
      });
    }
  });

  // [SECTION] Boosters
  // "booster": "Time" | "Coins"; "timeLabel" (Text), "indicator" (Pop), "indicatorDelay" (seconds).
  Register("BoosterButton", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* button = go.AddComponent<BoosterButton>();
    button->type = ReadBoosterType(j, ctx);
    prefab::Link(ctx, j, "timeLabel", button->timeLabel);
    prefab::LinkObject(ctx, j, "caption", button->caption);
    prefab::Link(ctx, j, "indicator", button->indicator);
    button->indicatorDelay = j.value("indicatorDelay", button->indicatorDelay);
  });
  // Panel and slice fields, "booster", "acceptButton", "closeButton" (Buttons).
  Register("BoosterPopup", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* popup = go.AddComponent<BoosterPopup>();
    popup->type = ReadBoosterType(j, ctx);
    ReadPanel(j, *popup);
    ReadSlices(j, ctx, *popup);
    prefab::Link(ctx, j, "acceptButton", popup->acceptButton);
    prefab::Link(ctx, j, "closeButton", popup->closeButton);
  });

  // [SECTION] Worlds and vehicles
  // "world": "Previous" | "Next"; "unlock", "move", "locked", "coming", "icon" (objects); "highlight"
  // (Image); "priceLabel" (Text); "nameLabel" (Label); "disabledMat"; "shakeCurve" (default "wobble").
  Register("WorldButton", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* button = go.AddComponent<WorldButton>();
    const std::string kind = j.value("world", std::string("Next"));
    // After the report an unknown name is treated as Next, the same as a missing key.
    if (kind != "Previous" && kind != "Next")
      ctx.Fail("unknown world button '" + kind + "' (Previous or Next)");
    button->type = kind == "Previous" ? WorldButton::Type::Previous : WorldButton::Type::Next;
    ReadShake(j, *button, "wobble");
    // The pairs hold addresses so that LinkObject fills the button's own fields and not copies.
    // The first element is spelled out as std::pair because the braced ones after it take their
    // type from it; a field added here must therefore have the same type as the others.
    for (auto [key, field] : {std::pair{"unlock", &button->unlock},
                              {"move", &button->move},
                              {"locked", &button->locked},
                              {"coming", &button->coming},
                              {"icon", &button->icon}})
      prefab::LinkObject(ctx, j, key, *field);
    button->disabledMat.name = j.value("disabledMat", button->disabledMat.name);
    prefab::Link(ctx, j, "highlight", button->highlight);
    prefab::Link(ctx, j, "priceLabel", button->priceLabel);
    prefab::Link(ctx, j, "nameLabel", button->nameLabel);
  });
  // "lockedContent", "unlockedContent" (objects); "background", "icon", "unlocked", "refueled",
  // "highlight" (Images); "lockedLabel0", "lockedLabel1" (Labels); "nameLabel" (Label); colours
  // "worldColor", "levelColor", "background0Color", "background1Color", "state0Color", "state1Color".
  Register("VehicleInfo", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* card = go.AddComponent<VehicleInfo>();
    prefab::LinkObject(ctx, j, "lockedContent", card->lockedContent);
    prefab::LinkObject(ctx, j, "unlockedContent", card->unlockedContent);
    for (auto [key, field] : {std::pair{"background", &card->background},
                              {"icon", &card->icon},
                              {"unlocked", &card->unlocked},
                              {"refueled", &card->refueled},
                              {"highlight", &card->highlight}})
      prefab::Link(ctx, j, key, *field);
    prefab::Link(ctx, j, "lockedLabel0", card->lockedLabel0);
    prefab::Link(ctx, j, "lockedLabel1", card->lockedLabel1);
    prefab::Link(ctx, j, "nameLabel", card->nameLabel);
    // A colour that is missing or of the wrong length keeps the card's own value, and nothing is
    // reported.
    card->worldColor = ReadColor(j, "worldColor", card->worldColor);
    card->levelColor = ReadColor(j, "levelColor", card->levelColor);
    card->background0Color = ReadColor(j, "background0Color", card->background0Color);
    card->background1Color = ReadColor(j, "background1Color", card->background1Color);
    card->state0Color = ReadColor(j, "state0Color", card->state0Color);
    card->state1Color = ReadColor(j, "state1Color", card->state1Color);
  });
  // Panel fields, "cardTemplate", "content" (RectTransform), "scroller" (ScrollRect), "closeButton".
  Register("VehiclesList", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* list = go.AddComponent<VehiclesList>();
    ReadPanel(j, *list);
    // Stored as given, without a lookup, unlike the links below it, so a wrong name is not
    // reported here.
    list->cardTemplate = j.value("cardTemplate", list->cardTemplate);
    prefab::Link(ctx, j, "content", list->content);
    prefab::Link(ctx, j, "scroller", list->scroller);
    prefab::Link(ctx, j, "closeButton", list->closeButton);
  });
  // "list" (VehiclesList), "counter" (Counter).
  Register("VehiclesButton", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* button = go.AddComponent<VehiclesButton>();
    prefab::Link(ctx, j, "list", button->list);
    prefab::Link(ctx, j, "counter", button->counter);
  });

  // [SECTION] Small screens
  // Panel fields, "bar" (Image with fill).
  Register("Loading", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* overlay = go.AddComponent<Loading>();
    ReadPanel(j, *overlay);
    // The bar's fill drives the wait: with no bar linked, Loading::Update starts from the stop
    // itself, so the waiting action runs as soon as the panel's own animation is over.
    prefab::Link(ctx, j, "bar", overlay->bar);
  });
  Register("SceneLoader",
           [](GameObject& go, const json&, PrefabContext&) { go.AddComponent<SceneLoader>(); });
  // Panel fields, "title", "message", "button" (Labels), "closeButton" (Button).
  Register("Alert", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* alert = go.AddComponent<Alert>();
    ReadPanel(j, *alert);
    prefab::Link(ctx, j, "title", alert->title);
    prefab::Link(ctx, j, "message", alert->message);
    prefab::Link(ctx, j, "button", alert->button);
    prefab::Link(ctx, j, "closeButton", alert->closeButton);
  });
  // Panel fields, "star" (Image), "accept" (Shake), "acceptButton", "closeButton" (Buttons).
  Register("RateUs", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* prompt = go.AddComponent<RateUs>();
    ReadPanel(j, *prompt);
    prefab::Link(ctx, j, "star", prompt->star);
    prefab::Link(ctx, j, "accept", prompt->accept);
    prefab::Link(ctx, j, "acceptButton", prompt->acceptButton);
    prefab::Link(ctx, j, "closeButton", prompt->closeButton);
  });
  // Panel fields, "closeButton", "ppButton", "tosButton", "analyticsButton" (Buttons), "privacyStatus",
  // "analyticsStatus", "analyticsAction" (Labels), "disabledMat".
  Register("Settings", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* settings = go.AddComponent<Settings>();
    ReadPanel(j, *settings);
    prefab::Link(ctx, j, "closeButton", settings->closeButton);
    prefab::Link(ctx, j, "ppButton", settings->ppButton);
    prefab::Link(ctx, j, "tosButton", settings->tosButton);
    prefab::Link(ctx, j, "analyticsButton", settings->analyticsButton);
    prefab::Link(ctx, j, "privacyStatus", settings->privacyStatus);
    prefab::Link(ctx, j, "analyticsStatus", settings->analyticsStatus);
    prefab::Link(ctx, j, "analyticsAction", settings->analyticsAction);
    prefab::Link(ctx, j, "soundButton", settings->soundButton);
    prefab::Link(ctx, j, "musicButton", settings->musicButton);
    prefab::Link(ctx, j, "soundLabel", settings->soundLabel);
    prefab::Link(ctx, j, "musicLabel", settings->musicLabel);
    settings->disabledMat.name = j.value("disabledMat", settings->disabledMat.name);
  });
  // "openButton": a Button that shows the panel at "panel" (for settings and similar plain panels).
  Register("PanelOpener", [](GameObject& go, const json& j, PrefabContext& ctx) {
    // Adds no component of its own; it wires up a Button that must already be on the object when
    // this factory runs.
    auto* button = go.GetComponent<engine::Button>();
    if (!button) {
      ctx.Fail("PanelOpener needs a Button on its object");
      return;
    }
    const std::string path = j.value("panel", std::string());
    // Deferred so that the panel may be built after the button.
    ctx.Later([&ctx, button, path] {
      auto* panel = ctx.FindComponent<Panel>(path);
      if (!panel) {
        ctx.Fail("PanelOpener: no Panel at '" + path + "'");
        return;
      }
      // The handler stays on the button, so it holds the panel weakly: if the panel is destroyed
      // first, a press does nothing.
      engine::Weak<Panel> weak(panel);
      button->OnClick.Add([weak] {
        if (Panel* p = weak.Get()) p->SetActive(true);
      });
    });
  });
  Register("Sounds", [](GameObject& go, const json&, PrefabContext&) { go.AddComponent<Sounds>(); });
  // Its children are the rings it shows, each with a mark as its first child.
  Register("TapFeedback",
           [](GameObject& go, const json&, PrefabContext&) { go.AddComponent<TapFeedback>(); });
  // "circle", "hand" (objects), "panel" (Panel).
  Register("Tip", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* tip = go.AddComponent<Tip>();
    prefab::LinkObject(ctx, j, "circle", tip->circle);
    prefab::LinkObject(ctx, j, "hand", tip->hand);
    prefab::Link(ctx, j, "panel", tip->panel);
  });
  // Panel fields, "videoButton" (object with a Button), "videoCoinsLabel" (Text), "videoIndicator"
  // (Pop), "closeButton" (Button), "disabledMat".
  Register("Shop", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* shop = go.AddComponent<Shop>();
    ReadPanel(j, *shop);
    prefab::LinkObject(ctx, j, "videoButton", shop->videoButton);
    prefab::Link(ctx, j, "videoCoinsLabel", shop->videoCoinsLabel);
    prefab::Link(ctx, j, "videoIndicator", shop->videoIndicator);
    prefab::Link(ctx, j, "videoCountdown", shop->videoCountdown);
    prefab::Link(ctx, j, "closeButton", shop->closeButton);
    shop->disabledMat.name = j.value("disabledMat", shop->disabledMat.name);
  });
  // "shop" (Shop), "indicator" (Pop).
  Register("ShopButton", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* button = go.AddComponent<ShopButton>();
    prefab::Link(ctx, j, "shop", button->shop);
    prefab::Link(ctx, j, "indicator", button->indicator);
  });

  // [SECTION] Camera, screenshots and particles
  // On the camera object: "views" (object whose children are the viewpoints), "customView" (object),
  // "customObjects" (objects), "interval" (pump levels per viewpoint).
  Register("CameraControl", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* camera = go.AddComponent<Camera>();
    prefab::LinkObject(ctx, j, "views", camera->views);
    prefab::LinkObject(ctx, j, "customView", camera->customView);
    if (auto it = j.find("customObjects"); it != j.end() && it->is_array()) {
      // Positions match the JSON list: an entry that is not text or is not found stays empty at
      // its index and is not reported here. Find runs at once and not through Later, so the
      // objects must already be findable when this factory runs.
      camera->customObjects.resize(it->size());
      for (std::size_t i = 0; i < it->size(); ++i)
        if ((*it)[i].is_string())
          if (GameObject* object = ctx.Find((*it)[i].get<std::string>())) camera->customObjects[i] = object;
    }
    camera->interval = j.value("interval", camera->interval);
  });
  // "width", "height" (pixels).
  Register("Screenshot", [](GameObject& go, const json& j, PrefabContext&) {
    auto* shot = go.AddComponent<Screenshot>();
    shot->width = j.value("width", shot->width);
    shot->height = j.value("height", shot->height);
  });
  // "units" (ParticleSystems), "extents" ([x, y, z] half-sizes of the random box).
  Register("ParticlesLoop", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* loop = go.AddComponent<ParticlesLoop>();
    prefab::LinkList(ctx, j, "units", loop->units);
    // Anything but a list of exactly three keeps the loop's own extents: [1, 2] is ignored. The
    // three have to be numbers, since get<float> throws on text, for instance.
    if (auto it = j.find("extents"); it != j.end() && it->is_array() && it->size() == 3)
      loop->extents = glm::vec3((*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>());
  });
  // "coveringPanels" (Panels), "particleTemplate", "target" (RectTransform), "size".
  Register("ParticlesPool", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* pool = go.AddComponent<ParticlesPool>();
    prefab::LinkList(ctx, j, "coveringPanels", pool->coveringPanels);
    pool->particleTemplate = j.value("particleTemplate", pool->particleTemplate);
    prefab::Link(ctx, j, "target", pool->target);
    pool->size = j.value("size", pool->size);
  });

  // The coin components are registered by their own module; calling it here lets one
  // RegisterComponents call cover both.
  simulation::RegisterCoinComponents();
}

// Returns false when any of the three steps fails, yet still tries the rest, so a bad materials
// file costs the coins their colours and not the whole interface.
bool LoadTemplates() {
  bool ok = true;
  if (auto materials = state::config_json::LoadMaterials("Prefabs/Coins/Materials.json"); !materials) {
    engine::Debug::LogError(materials.Reason() + "; coins stay white");
    ok = false;
  }
  // The call stands left of && so that it runs even when `ok` is already false; with the operands
  // swapped, a failed step would skip the loads after it.
  ok = engine::Prefabs::LoadTemplates("Prefabs/Coins/Coins.json") && ok;
  ok = engine::Prefabs::LoadTemplates("Prefabs/UI/GameInterface.json") && ok;
  return ok;
}

}  // namespace game::ui
