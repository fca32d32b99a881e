#pragma once
// One of the three upgrade buttons (Pumps, Advertising, Prices). It shows the parameter's level and
// the price of the next one, a badge with how many levels in a row the coins would buy now, wobbles
// for attention while at least one is affordable, and flashes a rising "level up" text when the
// level rises. Its faces: `upgrade` (buy), `free` (the next level for a rewarded video, when the
// upgrades panel gives this button the offer) and `max` (level 30). With nothing to do it takes the
// disabled look. Pressing it buys the level, or asks for the video when it offers the free level;
// at the top level it does nothing. All values are read live from the game manager. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/Ui.h"
#include "framework/localization/Label.h"
#include "game/simulation/coins/Counter.h"
#include "game/state/Data.h"
#include "game/ui/Looks.h"
#include "game/ui/toolkit/ObjectContainer.h"
#include "game/ui/toolkit/Shake.h"

namespace game::ui {

class ParameterButton : public Shake {
 public:
  enum class Type { Pumps = 0, Advertising = 1, Prices = 2 };

  static constexpr float WobbleAmplitude = -2.5f;  // degrees
  static constexpr float WobbleDuration = 1.0f;
  static constexpr float WobbleInterval = 2.0f;
  static constexpr float LevelUpRiseSpeed = 100.0f;  // canvas units per second

  // --- designer data
  engine::Weak<engine::GameObject> upgrade, free, max;
  engine::Weak<engine::GameObject> levelUp;
  engine::Material disabledMat{"disabled"};
  engine::Weak<engine::Image> highlight;
  engine::Weak<engine::Text> priceLabel;
  engine::Weak<framework::localization::Label> levelLabel;
  engine::Weak<simulation::Counter> counter;
  float shakeDelay = 0;
  Type type = Type::Pumps;

  void Refresh(bool levelChanged, bool ads);
  // Bound to the button's press.
  void Clicked();
  void Upgrade(bool isFree);

  // --- derived values, read live
  int Level() const;
  int MaxLevel() const;
  bool IsMaxLevel() const;
  std::int64_t Price() const;
  bool Affordable() const;
  bool RecentlyClicked() const { return _recentlyClickedUnit.Get() == this; }
  // The flash: the alpha of `highlight`; writing it sets the level-up text's alpha too.
  float Highlight() const;
  void SetHighlight(float value);
  // This button offers its next level for a rewarded video.
  bool Ads() const { return _ads; }
  // Levels in a row the coins cover now (the badge's number).
  int AffordableCount() const;
  bool Usable() const { return _ads || AffordableCount() > 0; }

  static ParameterButton* RecentlyClickedUnit() { return _recentlyClickedUnit.Get(); }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void RefreshLabels();
  state::Property<int>* Parameter() const;
  ObjectContainer& LevelUpText();

  Graphics _graphics;  // the graphics enabled at Awake (Looks.h)
  ObjectContainer _levelUp;
  bool _levelUpInitialized = false;
  glm::vec2 _defLevelUpPos{0.0f};
  bool _ads = false;
  bool _labelsStale = false;  // price and level texts wait for the display (Display::Visible)
  engine::Weak<engine::Button> _boundButton;

  static inline engine::Weak<ParameterButton> _recentlyClickedUnit;
};

}  // namespace game::ui
