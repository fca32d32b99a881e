#include "app/Bot.h"

#include <array>

#include "engine/Input.h"
#include "engine/Ui.h"
#include "game/state/Manager.h"

namespace app {

namespace {
// A player does not tap sixty times a second; a few frames between presses also lets the interface
// react (popups open, buttons refresh) before the next decision.
constexpr int kFramesBetweenPresses = 12;
constexpr int kMaxUpgradeLevel = 30;
}  // namespace

bool Bot::Parse(const std::string& name, BotKind& kind) {
  if (name == "none") {
    kind = BotKind::None;
    return true;
  }
  if (name == "greedy") {
    kind = BotKind::Greedy;
    return true;
  }
  return false;
}

engine::GameObject* Bot::Widget::Get() {
  if (!object || object->IsDestroyPending()) object = engine::GameObject::FindIncludingInactive(name);
  engine::GameObject* go = object.Get();
  return go && go->ActiveInHierarchy() ? go : nullptr;
}

bool Bot::TryPress(Widget& target) {
  engine::GameObject* widget = target.Get();
  if (!widget) return false;
  auto* button = widget->GetComponent<engine::Button>();
  if (button && !button->IsInteractable()) return false;
  const glm::vec2 at = engine::EventSystem::ScreenCenterOf(*widget);
  // Only press what a finger would actually hit there (not covered, not hidden).
  bool lands = false;
  for (engine::GameObject* g = engine::EventSystem::HitTest(at); g; g = g->Parent())
    if (g == widget) lands = true;
  if (!lands) return false;
  engine::Input::PointerDown(at);
  at_ = at;
  releasePending_ = true;
  return true;
}

bool Bot::PressCheapestUpgrade() {
  using game::state::Manager;
  struct Option {
    Widget* widget;
    int level;
    std::int64_t (*price)();
  };
  const std::array<Option, 3> options{{
      {&pumps_, Manager::Pumps().Value(), &Manager::PumpsPrice},
      {&advertising_, Manager::Advertising().Value(), &Manager::AdvertisingPrice},
      {&prices_, Manager::Prices().Value(), &Manager::PricesPrice},
  }};
  const std::int64_t coins = Manager::Coins().Value();
  Widget* best = nullptr;
  std::int64_t bestPrice = 0;
  // A price is worked out only for what can still be raised.
  for (const auto& o : options) {
    if (o.level >= kMaxUpgradeLevel) continue;
    const std::int64_t price = o.price();
    if (price <= coins && (!best || price < bestPrice)) {
      best = o.widget;
      bestPrice = price;
    }
  }
  return best && TryPress(*best);
}

void Bot::BeforeFrame() {
  if (releasePending_) {
    engine::Input::PointerUp(at_);
    releasePending_ = false;
    cooldown_ = kFramesBetweenPresses;
    return;
  }
  if (kind_ == BotKind::None) return;
  if (cooldown_ > 0) {
    --cooldown_;
    return;
  }
  if (TryPress(collect_)) return;
  PressCheapestUpgrade();
}

}  // namespace app
