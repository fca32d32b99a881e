/*
 * Drives one world button from three inputs: the active scene, the coin balance and the unlock
 * flag of the world it serves. Start derives the world index from the scene and subscribes to
 * coins and to that flag, so either change runs Refresh, which rebuilds the whole look from
 * current state. Clicked either travels or tries to unlock, and a successful unlock lights a
 * highlight that Update fades out.
 */
#include "game/ui/Worlds.h"

#include <algorithm>

#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "game/state/Formats.h"
#include "game/state/Manager.h"
#include "game/ui/Loading.h"
#include "game/ui/RunStats.h"

namespace game::ui {

using state::Manager;

state::WorldData* WorldButton::Data() const {
  auto& units = state::WorldsConfig::Instance().units;
  if (_id < 0 || _id >= static_cast<int>(units.size())) return nullptr;
  return units[static_cast<std::size_t>(_id)].get();
}

void WorldButton::Start() {
  CollectGraphics(GetGameObject(), _graphics);
  if (auto* face = unlock.Get()) _unlockBackground = face->GetComponent<engine::Image>();
  if (auto* face = move.Get()) _moveBackground = face->GetComponent<engine::Image>();
  _icon = ObjectContainer(icon.Get());
  const int scene = engine::SceneManager::ActiveSceneIndex();
  _scene = scene - 1;
  // Indices are zero-based while scenes count from 1: in scene 3 the current world is 2, Previous
  // serves world 1 and Next serves world 3. In scene 1 Previous gets -1, which Data turns into
  // null.
  _id = type == Type::Previous ? scene - 2 : scene;
  InitializeAnimation(WobbleAmplitude, WobbleDuration, WobbleInterval);
  if ((_button = GetComponent<engine::Button>())) _button->OnClick.Add(this, &WorldButton::Clicked);
  Refresh(Manager::Coins().Value());
  Manager::Coins().OnValueChange.Add(this, &WorldButton::OnCoins);
  // Kept so that OnDestroy unsubscribes from the same world object; it stays null when the button
  // serves no world.
  if ((_subscribed = Data()))
    _subscribed->UnlockData().OnValueChange.Add(this, &WorldButton::OnUnlockedChanged);
}

void WorldButton::OnDestroy() {
  Manager::Coins().OnValueChange.Remove(this, &WorldButton::OnCoins);
  if (_subscribed) _subscribed->UnlockData().OnValueChange.Remove(this, &WorldButton::OnUnlockedChanged);
  if (auto* button = _button.Get()) button->OnClick.Remove(this, &WorldButton::Clicked);
}

// The flag passed in is ignored because Refresh reads the unlock state itself.
void WorldButton::OnUnlockedChanged(bool) {
  Refresh(Manager::Coins().Value());
}

void WorldButton::SetBackground(engine::Image* from) {
  auto* background = ImageWidget();
  if (!background || !from) return;
  background->sprite = from->sprite;
  background->color = from->color;
}

namespace {
void Show(const engine::Weak<engine::GameObject>& object, bool shown) {
  if (auto* go = object.Get()) go->SetActive(shown);
}
}  // namespace

void WorldButton::Refresh(std::int64_t coins) {
  state::WorldData* data = Data();
  const int count = static_cast<int>(state::WorldsConfig::Instance().units.size());
  auto showIcon = [&](bool shown) {
    if (auto* go = _icon.sceneObject.Get()) go->SetActive(shown);
    if (shown && data) ApplyWorldFace(_icon, data->icon, "circle");
  };
  auto showName = [&] {
    if (auto* label = nameLabel.Get(); label && data) label->SetText(data->name);
  };

  if (type == Type::Previous) {
    const bool shown = data && _scene != 0;
    GetGameObject().SetActive(shown);
    if (!shown) return;
    Show(move, true);
    Show(unlock, false);
    Show(locked, false);
    Show(coming, false);
    SetBackground(_moveBackground.Get());
    showName();
    showIcon(true);
    return;
  }
  // With five worlds, scene 5 gives _scene 4, and 4 + 1 equals the count.
  if (count == _scene + 1 || !data) {
    // The last world: more are coming.
    SetBackground(_unlockBackground.Get());
    Show(unlock, true);
    Show(coming, true);
    Show(move, false);
    Show(locked, false);
    showIcon(false);
    if (auto* label = priceLabel.Get()) label->SetText("");
    StopAnimation();
    ApplyLook(_graphics, true, disabledMat);
    return;
  }
  const bool unlocked = data->Unlocked();
  SetBackground(unlocked ? _moveBackground.Get() : _unlockBackground.Get());
  Show(unlock, !unlocked);
  Show(move, unlocked);
  Show(locked, !unlocked);
  Show(coming, false);
  if (auto* label = priceLabel.Get()) label->SetText(state::Formats::GetCurrency(data->price));
  showName();
  showIcon(unlocked);
  // A balance equal to the price is enough: 100 coins for a price of 100 wobbles, 99 greys the
  // button. Once unlocked, the price no longer matters.
  const bool expensive = coins < data->price;
  ApplyLook(_graphics, !(expensive && !unlocked), disabledMat);
  if (!expensive && !unlocked) {
    PlayAnimation(0);
  } else {
    StopAnimation();
  }
}

void WorldButton::Clicked() {
  state::WorldData* data = Data();
  if (!data || _travelling) return;
  if (type == Type::Next && _scene + 1 >= static_cast<int>(state::WorldsConfig::Instance().units.size()))
    return;
  if (data->Unlocked()) {
    // Set before the overlay starts, so further presses while it fades in neither count another
    // travel nor request a second load.
    _travelling = true;
    Count(&RunStats::worldTravels);
    const int scene = data->id;
    Loading::SetActive(true, false, true, [scene] { engine::SceneManager::LoadScene(scene); });
    return;
  }
  bool success = false;
  data->Unlock(success);
  if (success)
    if (auto* flash = highlight.Get()) flash->color.a = 1;
}

void WorldButton::Update() {
  Shake::Update();
  if (auto* flash = highlight.Get(); flash && flash->color.a > 0) {
    // This flash follows the game's time scale; clamped so a long frame cannot overshoot.
    const float k = std::clamp(HighlightDecay * engine::Time::DeltaTime(), 0.0f, 1.0f);
    flash->color.a += (0 - flash->color.a) * k;
    // Each step removes only a fraction of what is left, so alpha would merely approach zero; the
    // cut-off ends the fade, about 9 seconds of game time after a full flash.
    if (flash->color.a < 0.001f) flash->color.a = 0;
  }
}

}  // namespace game::ui
