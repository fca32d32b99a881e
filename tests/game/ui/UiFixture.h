#pragma once
// Small scene builders for the interface toolkit's tests: a canvas filling the screen and panels
// built the way designers' data arrives (fields set while the object is inactive, then activated).
#include <functional>
#include <string>
#include <type_traits>

#include "engine/GameObject.h"
#include "engine/Ui.h"
#include "game/ui/toolkit/Panel.h"

namespace ui_test {

inline engine::GameObject* MakeCanvas() {
  auto* go = engine::GameObject::Create("Canvas");
  go->AddComponent<engine::RectTransform>();
  go->AddComponent<engine::Canvas>();
  return go;
}

// A full-screen panel of type P under `parent`, configured before it is created.
template <class P = game::ui::Panel>
P* MakePanel(const std::string& name, engine::GameObject* parent,
             const std::function<void(std::type_identity_t<P>&)>& configure = {}) {
  auto* go = engine::GameObject::Create(name, parent);
  go->SetActive(false);
  go->AddComponent<engine::RectTransform>()->Stretch();
  go->AddComponent<engine::CanvasGroup>();
  auto* panel = go->AddComponent<P>();
  if (configure) configure(*panel);
  go->SetActive(true);
  return panel;
}

// A clickable button of 200 × 100 in the middle of `parent`.
inline engine::GameObject* MakeButton(const std::string& name, engine::GameObject* parent, int* clicks) {
  auto* go = engine::GameObject::Create(name, parent);
  go->AddComponent<engine::RectTransform>()->sizeDelta = {200, 100};
  go->AddComponent<engine::Image>();
  go->AddComponent<engine::Button>()->OnClick.Add([clicks] { ++*clicks; });
  return go;
}

}  // namespace ui_test
