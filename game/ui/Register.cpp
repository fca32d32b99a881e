#include "game/ui/Register.h"

#include <nlohmann/json.hpp>
#include <string>

#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Numbers.h"
#include "engine/Prefab.h"
#include "framework/localization/Label.h"
#include "game/simulation/coins/Register.h"
#include "game/ui/LevelBar.h"
#include "game/ui/LevelUp.h"
#include "game/ui/ParameterButton.h"
#include "game/ui/Parameters.h"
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

// "duration": seconds, or "style": a panel name of UI/Animations.json; "enabledOnActivation", "covering".
void ReadPanel(const json& j, Panel& panel) {
  if (auto style = j.find("style"); style != j.end() && style->is_string())
    panel.duration = UiStyles::PanelDuration(style->get<std::string>());
  panel.duration = engine::ReadNumber(j, "duration", panel.duration, 0.0f);
  panel.enabledOnActivation = j.value("enabledOnActivation", panel.enabledOnActivation);
  panel.covering = j.value("covering", panel.covering);
}

// "slices": [{"content": path of a Panel, "pop": path of a Pop (optional), "delay": seconds}].
void ReadSlices(const json& j, PrefabContext& ctx, SlicedPanel& panel) {
  auto it = j.find("slices");
  if (it == j.end()) return;
  if (!it->is_array()) {
    ctx.Fail("\"slices\" must be a list");
    return;
  }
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
  if (!prefab::ReadCurve(j, "shakeCurve", shake.shakeCurve) && defaultCurve)
    shake.shakeCurve = UiStyles::GetCurve(defaultCurve);
  if (j.contains("amplitude") || j.contains("duration") || j.contains("interval"))
    shake.InitializeAnimation(engine::ReadNumber(j, "amplitude", 0.0f),
                              engine::ReadNumber(j, "duration", 0.0f, 0.0f),
                              engine::ReadNumber(j, "interval", 0.0f, 0.0f));
}

ParameterButton::Type ReadType(const json& j, PrefabContext& ctx) {
  const std::string type = j.value("parameter", std::string("Pumps"));
  if (type == "Pumps") return ParameterButton::Type::Pumps;
  if (type == "Advertising") return ParameterButton::Type::Advertising;
  if (type == "Prices") return ParameterButton::Type::Prices;
  ctx.Fail("unknown parameter '" + type + "' (Pumps, Advertising or Prices)");
  return ParameterButton::Type::Pumps;
}

void Register(const char* type, engine::Prefabs::Factory factory) {
  engine::Prefabs::RegisterComponent(type, std::move(factory));
}

}  // namespace

void RegisterComponents() {
  // [SECTION] Localized text
  // "key" + "parameters": a translated text; or "text" (+ "parameters"): a raw text.
  Register("Label", [](GameObject& go, const json& j, PrefabContext&) {
    auto* label = go.AddComponent<framework::localization::Label>();
    const auto parameters = j.value("parameters", std::vector<std::string>());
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
  // "vehiclesLabel", "coinsLabel" (Texts), "levelLabel" (Label), "confetti" (ParticleSystem),
  // "coinsAnimation" (RewardAnimation).
  Register("LevelUp", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* popup = go.AddComponent<LevelUp>();
    ReadPanel(j, *popup);
    ReadSlices(j, ctx, *popup);
    prefab::LinkList(ctx, j, "rewardLabels", popup->rewardLabels);
    prefab::LinkObject(ctx, j, "worldImage", popup->worldImage);
    prefab::Link(ctx, j, "pointer", popup->pointer);
    prefab::Link(ctx, j, "points", popup->points);
    prefab::Link(ctx, j, "multipliedButton", popup->multipliedButton);
    prefab::Link(ctx, j, "normalButton", popup->normalButton);
    prefab::Link(ctx, j, "vehiclesLabel", popup->vehiclesLabel);
    prefab::Link(ctx, j, "coinsLabel", popup->coinsLabel);
    prefab::Link(ctx, j, "levelLabel", popup->levelLabel);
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
    prefab::LinkObject(ctx, j, "levelUp", button->levelUp);
    button->disabledMat.name = j.value("disabledMat", button->disabledMat.name);
    prefab::Link(ctx, j, "highlight", button->highlight);
    prefab::Link(ctx, j, "priceLabel", button->priceLabel);
    prefab::Link(ctx, j, "levelLabel", button->levelLabel);
    prefab::Link(ctx, j, "counter", button->counter);
    button->shakeDelay = engine::ReadNumber(j, "shakeDelay", button->shakeDelay, 0.0f);
  });
  // "buttons": three paths of ParameterButtons, in the order Pumps, Advertising, Prices.
  Register("Parameters", [](GameObject& go, const json& j, PrefabContext& ctx) {
    auto* panel = go.AddComponent<Parameters>();
    const json paths = j.value("buttons", json::array());
    if (!paths.is_array() || paths.size() != panel->buttons.size()) {
      ctx.Fail("\"buttons\" must list the Pumps, Advertising and Prices buttons");
      return;
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!paths[i].is_string()) {
        ctx.Fail("\"buttons\" must be paths");
        return;
      }
      ctx.Later([&ctx, panel, i, path = paths[i].get<std::string>()] {
        auto* button = ctx.FindComponent<ParameterButton>(path);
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

  simulation::RegisterCoinComponents();
}

bool LoadTemplates() {
  bool ok = true;
  if (auto materials = engine::Application::LoadResource("Prefabs/Coins/Materials.json")) {
    const auto parsed = json::parse(*materials, nullptr, false);
    if (parsed.is_object()) {
      engine::MaterialLibrary::Load(parsed);
    } else {
      engine::Debug::LogError("Prefabs/Coins/Materials.json is not a JSON object; coins stay white");
      ok = false;
    }
  } else {
    engine::Debug::LogError("Prefabs/Coins/Materials.json is missing; coins stay white");
    ok = false;
  }
  ok = engine::Prefabs::LoadTemplates("Prefabs/Coins/Coins.json") && ok;
  ok = engine::Prefabs::LoadTemplates("Prefabs/UI/GameInterface.json") && ok;
  return ok;
}

}  // namespace game::ui
