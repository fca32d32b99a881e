#pragma once
// The world buttons: `Previous` travels back to the world before this one (hidden in the first
// world); `Next` buys the next world with coins (greyed while unaffordable, wobbling once it can be
// bought), then travels to it behind the loading overlay; on the last world it announces more worlds
// to come and does nothing. World i is scene i + 1. Main thread only.
#include "engine/Ui.h"
#include "framework/localization/Label.h"
#include "game/state/Worlds.h"
#include "game/ui/Looks.h"
#include "game/ui/toolkit/ObjectContainer.h"
#include "game/ui/toolkit/Shake.h"

namespace game::ui {

class WorldButton : public Shake {
 public:
  enum class Type { Previous = 0, Next = 1 };
  static constexpr float WobbleAmplitude = -5.0f, WobbleDuration = 1.0f, WobbleInterval = 2.0f;
  static constexpr float HighlightDecay = 0.75f;  // per second of game time

  // --- designer data
  engine::Weak<engine::GameObject> unlock, move, locked, coming, icon;
  engine::Material disabledMat{"disabled"};
  engine::Weak<engine::Image> highlight;
  engine::Weak<engine::Text> priceLabel;
  engine::Weak<framework::localization::Label> nameLabel;
  Type type = Type::Next;

  // The world this button serves, or null beyond the list.
  state::WorldData* Data() const;
  void Refresh(std::int64_t coins);
  void Clicked();

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnCoins(std::int64_t coins) { Refresh(coins); }
  void OnUnlockedChanged(bool);
  void SetBackground(engine::Image* from);

  Graphics _graphics;
  engine::Weak<engine::Image> _unlockBackground, _moveBackground;
  ObjectContainer _icon;
  int _scene = 0;
  int _id = -1;
  bool _travelling = false;
  engine::Weak<engine::Button> _button;
  state::WorldData* _subscribed = nullptr;
};

}  // namespace game::ui
