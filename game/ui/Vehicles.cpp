/*
 * Shows the vehicles as a scrolling list of cards, with a button whose badge counts the changed
 * ones. VehicleData::OnChange refreshes the cards and the badge, while the list builds one card
 * per configured vehicle and picks the one to glide to when it opens. The changed flag in the
 * shared vehicle data ties them together: an active card clears it on refresh, which lowers the
 * badge's count.
 */
#include "game/ui/Vehicles.h"

#include <algorithm>

#include "engine/Prefab.h"
#include "engine/Time.h"
#include "game/simulation/Vehicle.h"
#include "game/state/Formats.h"
#include "game/state/Manager.h"

namespace game::ui {

using state::Formats;
using state::VehicleData;

// [SECTION] Card

void VehicleInfo::Awake() {
  VehicleData::OnChange.Add(this, &VehicleInfo::Refresh);
  _subscribed = true;
}

void VehicleInfo::OnDestroy() {
  if (_subscribed) VehicleData::OnChange.Remove(this, &VehicleInfo::Refresh);
}

// Rebuilds the whole card from its data, so it can be called at any time and in any state; a card
// whose data is not set yet is left alone.
void VehicleInfo::Refresh() {
  if (!data) return;
  const bool isUnlocked = data->Unlocked();
  const bool isRefueled = data->Refueled();
  if (auto* go = lockedContent.Get()) go->SetActive(!isUnlocked);
  if (auto* go = unlockedContent.Get()) go->SetActive(isUnlocked);
  if (auto* image = background.Get()) {
    const bool done = isUnlocked && isRefueled;
    image->sprite = done ? background1 : background0;
    image->color = done ? background1Color : background0Color;
  }
  if (auto* image = icon.Get()) {
    image->sprite = data->sprite;
    image->color = isUnlocked ? data->color : glm::vec4(0.35f, 0.38f, 0.45f, 1.0f);
    // Set after the colour, so an unlocked icon is fully opaque whatever alpha its data colour
    // carries.
    image->color.a = isUnlocked ? 1.0f : LockedIconAlpha;
  }
  if (auto* mark = unlocked.Get()) mark->color = isUnlocked ? state1Color : state0Color;
  if (auto* mark = refueled.Get()) mark->color = isRefueled ? state1Color : state0Color;
  if (auto* label = nameLabel.Get()) {
    // The name is a localization key, not display text: a vehicle named "van" looks up
    // "vehicle_van".
    _nameKey.assign("vehicle_").append(data->name);
    label->SetText(_nameKey);
  }
  if (data->Changed()) {
    // Update fades this out again. A card that is not active flashes too, but keeps its changed
    // flag for the next time the list is shown.
    if (auto* flash = highlight.Get()) flash->color.a = 1;
    if (_active) data->SetChanged(false);  // the player has seen it now
  }
  if (isUnlocked) return;
  auto* first = lockedLabel0.Get();
  auto* second = lockedLabel1.Get();
  // A negative world means the vehicle unlocks by level; otherwise the world index counts from
  // zero and is shown one higher, so 2 reads as world 3.
  if (data->world < 0) {
    if (first) first->SetText("unlocks_on");
    if (second) {
      second->SetText("level", Formats::Format(data->level, Formats::N0));
      if (auto* text = second->GetComponent<engine::Text>()) text->color = levelColor;
    }
  } else {
    if (first) first->SetText("unlocks_in");
    if (second) {
      second->SetText("world", Formats::Format(data->world + 1, Formats::N0));
      if (auto* text = second->GetComponent<engine::Text>()) text->color = worldColor;
    }
  }
}

void VehicleInfo::Update() {
  auto* flash = highlight.Get();
  if (!flash || flash->color.a <= 0) return;
  const float k = std::clamp(engine::Time::UnscaledDeltaTime(), 0.0f, 1.0f);
  // Each frame removes a share equal to the frame time: at 0.02 seconds, 1 becomes 0.98. The fade
  // takes about seven seconds to reach the cutoff below.
  flash->color.a += (0 - flash->color.a) * k;
  // The shrinking steps alone would approach zero without a clear end; the cutoff lets the early
  // return above take over.
  if (flash->color.a < 0.001f) flash->color.a = 0;
}

// [SECTION] List

void VehiclesList::Awake() {
  Panel::Awake();
  auto* container = content.Get();
  _units.clear();
  for (auto& type : state::VehiclesConfig::Instance().units) {
    engine::GameObject* card =
        container ? engine::Prefabs::InstantiateTemplate(cardTemplate, &container->GetGameObject()) : nullptr;
    auto* info = card ? card->GetComponent<VehicleInfo>() : nullptr;
    if (!info) continue;
    // Must come before Refresh, which does nothing without data.
    info->data = type.get();
    info->Refresh();
    card->SetLocalPosition(glm::vec3(0.0f));
    card->SetLocalRotation(glm::quat(1, 0, 0, 0));
    card->SetLocalScale(glm::vec3(1.0f));
    // Cards stack from the top of the content, one card height apart.
    if (auto* rect = card->GetComponent<engine::RectTransform>())
      rect->anchoredPosition.y =
          -(ContentBase * 0.5f + CardHeight * (static_cast<float>(_units.size()) + 0.5f));
    // Added after the position is computed, since the list's size up to here serves as this card's
    // index.
    _units.emplace_back(info);
  }
  // Half of ContentBase lies above the first card and the other half below the last.
  if (container) container->sizeDelta.y = ContentBase + CardHeight * static_cast<float>(Count());
  if (auto* scroll = scroller.Get()) {
    scroll->BeginDrag.Add(this, &VehiclesList::OnBeginDrag);
    scroll->Scrolled.Add(this, &VehiclesList::OnBeginDrag);
  }
  if (auto* button = closeButton.Get()) button->OnClick.Add(this, &VehiclesList::Hide);
}

void VehiclesList::OnDestroy() {
  if (auto* scroll = scroller.Get()) {
    scroll->BeginDrag.Remove(this, &VehiclesList::OnBeginDrag);
    scroll->Scrolled.Remove(this, &VehiclesList::OnBeginDrag);
  }
  if (auto* button = closeButton.Get()) button->OnClick.Remove(this, &VehiclesList::Hide);
}

// Maps a card index to a scroll position, where 1 is the top and 0 the bottom: of five cards,
// index 1 gives 0.75 and index 4 gives 0.
float VehiclesList::FocusPosition(int focusIndex, int count) {
  // In floating point, and a list of one (or none) has only its top.
  if (count <= 1) return 1.0f;
  return 1.0f - std::clamp(static_cast<float>(focusIndex) / static_cast<float>(count - 1), 0.0f, 1.0f);
}

void VehiclesList::Show() {
  _focusIndex = -1;
  int lastChanged = -1;
  for (std::size_t i = 0; i < _units.size(); ++i) {
    VehicleInfo* card = _units[i].Get();
    if (!card || !card->data) continue;
    // Read before Refresh, which clears the flag on an active card.
    const bool changed = card->data->Changed();
    card->SetActiveCard(true);
    card->Refresh();
    if (card->data == VehicleData::recentlyChangedData) _focusIndex = static_cast<int>(i);
    if (changed) lastChanged = static_cast<int>(i);
  }
  // The most recently changed vehicle wins; failing that, the last changed card in the list. With
  // neither, the index stays -1 and nothing glides.
  if (_focusIndex < 0) _focusIndex = lastChanged;
  // Where the last visit left it is no place to open at: the top, unless a changed card lies
  // further down, where the focus then glides.
  if (auto* scroll = scroller.Get(); scroll && (_focusIndex < 0 || FocusTarget(_focusIndex) >= 1.0f))
    scroll->SetVerticalNormalizedPosition(1.0f);
  SetActive(true);
}

float VehiclesList::FocusTarget(int focusIndex) const {
  const auto* scroll = scroller.Get();
  const auto* view = scroll ? scroll->GetComponent<engine::RectTransform>() : nullptr;
  const float cardBottom = ContentBase * 0.5f + CardHeight * static_cast<float>(focusIndex + 1);
  // A card that fits entirely in the first view needs no scrolling, so the target is the top.
  if (view && cardBottom <= view->Size().y) return 1.0f;
  return FocusPosition(focusIndex, Count());
}

void VehiclesList::Hide() {
  // Inactive cards leave the changed flags set, so changes made while the list is closed are still
  // counted by the badge.
  for (auto& weak : _units)
    if (VehicleInfo* card = weak.Get()) card->SetActiveCard(false);
  _focusIndex = -1;
  SetActive(false, false, [] { state::Manager::ShowInterstitial(state::InterstitialSite::VehiclesList); });
}

void VehiclesList::Update() {
  if (_focusIndex < 0) return;
  auto* scroll = scroller.Get();
  if (!scroll) return;
  const float target = FocusTarget(_focusIndex);
  const float current = scroll->VerticalNormalizedPosition();
  // Limited to 1 so that a long frame lands on the target instead of overshooting it. With k =
  // 0.2, a move from 1 towards 0.5 goes to 0.9, then 0.82.
  const float k = std::clamp(FocusSpeed * engine::Time::UnscaledDeltaTime(), 0.0f, 1.0f);
  scroll->SetVerticalNormalizedPosition(current + (target - current) * k);
}

// [SECTION] Button

void VehiclesButton::Awake() {
  VehicleData::OnChange.Add(this, &VehiclesButton::Refresh);
  simulation::Vehicle::OnRefuelParticlesComplete.Add(this, &VehiclesButton::PopBadge);
  if ((_button = ButtonWidget())) _button->OnClick.Add(this, &VehiclesButton::Clicked);
}

void VehiclesButton::Start() {
  Refresh();
}

void VehiclesButton::OnDestroy() {
  VehicleData::OnChange.Remove(this, &VehiclesButton::Refresh);
  simulation::Vehicle::OnRefuelParticlesComplete.Remove(this, &VehiclesButton::PopBadge);
  if (auto* button = _button.Get()) button->OnClick.Remove(this, &VehiclesButton::Clicked);
}

void VehiclesButton::PopBadge() {
  if (auto* badge = counter.Get()) {
    // A pop still running is stopped first, so each completed refuel starts the animation afresh.
    badge->StopAnimation();
    badge->PlayAnimation(0);
  }
}

void VehiclesButton::Refresh() {
  int changed = 0;
  for (auto& type : state::VehiclesConfig::Instance().units)
    if (type->Changed()) ++changed;
  VehiclesList* open = list.Get();
  // While the list is open, a count above zero leaves the badge as it is; a count of zero still
  // goes through and resets it.
  if (changed >= 1 && open && open->Active()) return;
  if (auto* badge = counter.Get()) badge->SetValue(changed, 0);
}

void VehiclesButton::Clicked() {
  if (auto* panel = list.Get()) panel->Show();
  // Runs after Show, whose card refreshes clear the changed flags, so the badge reflects what the
  // player has now seen.
  Refresh();
}

}  // namespace game::ui
