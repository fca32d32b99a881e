#pragma once
// The game's sound: an effect for a coin earned, an upgrade bought, a level-up, a world bought and a
// button pressed, and the music loop, through engine::Audio (a window plays them; headless runs have
// nothing to play them on). The player's two switches, kept in the preferences, set the effects' and
// the music's volume; the services bridge turns the whole game's volume off while a video plays.
//
// One per scene, on the interface; it only listens to what happens, so the game plays the same with
// sound or without. Main thread only.
#include <array>
#include <cstdint>

#include "engine/Event.h"
#include "game/state/Data.h"
#include "game/ui/toolkit/BaseObject.h"

namespace game::ui {

class Sounds : public BaseObject {
 public:
  // The clips, in content/resources/Audio/.
  static constexpr const char* Coin = "coin";
  static constexpr const char* Upgrade = "upgrade";
  static constexpr const char* LevelUp = "levelup";
  static constexpr const char* World = "world";
  static constexpr const char* Click = "button";
  static constexpr const char* Music = "music";

  static constexpr const char* SoundKey = "sound_enabled";
  static constexpr const char* MusicKey = "music_enabled";
  // The player's switches (on by default).
  static state::Property<bool>& SoundOn();
  static state::Property<bool>& MusicOn();
  // Sets the volumes from the switches.
  static void ApplySwitches();

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  void OnCoins(std::int64_t coins);
  static void Play(const char* clip);

  // The scene's world's three parameters, their levels as last seen and the subscriptions to them.
  struct Level {
    state::Property<int>* property = nullptr;
    int last = 0;
    engine::Subscription subscription = 0;
  };
  std::array<Level, 3> _levels{};
  std::int64_t _coins = 0;
  bool _subscribed = false;
  engine::Subscription _world = 0, _click = 0, _soundSwitch = 0, _musicSwitch = 0;
};

}  // namespace game::ui
