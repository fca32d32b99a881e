/*
 * Turns game events into sound effects and keeps the engine's volumes in step with the player's
 * two switches. Awake records the current coins and levels before it subscribes, so the handlers
 * can judge each change against the last value seen. OnDestroy takes back the same subscriptions,
 * because some handlers point into this component and must not outlive it.
 */
#include "game/ui/Sounds.h"

#include "engine/Audio.h"
#include "engine/Ui.h"
#include "game/state/Manager.h"
#include "game/state/Worlds.h"

namespace game::ui {

using state::Manager;

state::Property<bool>& Sounds::SoundOn() {
  static state::Property<bool> on(SoundKey, true);
  return on;
}

state::Property<bool>& Sounds::MusicOn() {
  static state::Property<bool> on(MusicKey, true);
  return on;
}

void Sounds::ApplySwitches() {
  engine::Audio::SetEffectsVolume(SoundOn().Value() ? 1.0f : 0.0f);
  engine::Audio::SetMusicVolume(MusicOn().Value() ? 1.0f : 0.0f);
}

void Sounds::Play(const char* clip) {
  engine::Audio::PlayEffect(clip);
}

void Sounds::Awake() {
  ApplySwitches();
  _coins = Manager::Coins().Value();
  // A repeated Awake still applies the volumes and rereads the coins, but must not subscribe
  // twice, or effects would play doubled.
  if (_subscribed) return;
  _subscribed = true;
  Manager::Coins().OnValueChange.Add(this, &Sounds::OnCoins);
  const std::array<state::Property<int>*, 3> levels{&Manager::Pumps(), &Manager::Advertising(),
                                                    &Manager::Prices()};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    Level& level = _levels[i];
    level.property = levels[i];
    level.last = level.property->Value();
    // A level bought is one up from the last seen.
    level.subscription = level.property->OnValueChange.Add([&level](int value) {
      // Just a single step up is heard: 3 to 4 plays, 3 to 5 stays silent. The level is stored
      // either way.
      if (value == level.last + 1) Play(Upgrade);
      level.last = value;
    });
  }
  _world = state::WorldData::OnUnlock.Add([](int) { Play(World); });
  _click = engine::Button::AnyClick.Add([] { Play(Click); });
  _soundSwitch = SoundOn().OnValueChange.Add([](bool) { ApplySwitches(); });
  _musicSwitch = MusicOn().OnValueChange.Add([](bool) { ApplySwitches(); });
}

void Sounds::Start() {
  // The loop carries on across scenes: asking for the one playing changes nothing.
  engine::Audio::PlayMusic(Music);
}

void Sounds::OnDestroy() {
  if (!_subscribed) return;
  _subscribed = false;
  Manager::Coins().OnValueChange.Remove(this, &Sounds::OnCoins);
  // The stored pointer is used so that each subscription leaves the very property it was made on.
  for (Level& level : _levels)
    if (level.property) level.property->OnValueChange.Remove(level.subscription);
  state::WorldData::OnUnlock.Remove(_world);
  engine::Button::AnyClick.Remove(_click);
  SoundOn().OnValueChange.Remove(_soundSwitch);
  MusicOn().OnValueChange.Remove(_musicSwitch);
}

void Sounds::OnCoins(std::int64_t coins) {
  // Earned, not spent: a purchase has its own sound.
  if (coins > _coins) Play(Coin);
  // Stored on a fall as well: after 100 drops to 40, a rise to 45 is still heard.
  _coins = coins;
}

}  // namespace game::ui
