#pragma once
// The level-up popup. It reports the completed level's earnings, offers the level reward, and lets
// the player multiply it: a pointer swings over a row of stops (×3 … ×6 … ×3, resting longest at the
// ends) and pressing the multiplied collect button stops it and asks for a rewarded video. A watched
// video collects with the stop's multiplier; a failed or cancelled one sets the pointer swinging
// again. Collecting flies coins to the counter, hands the multiplier to the game manager and, one
// second of game time later, fades the popup out and runs the caller's onHide (which pays).
//
// One per scene, reached through the static operations. The game manager reaches it through Link(),
// a process-lived ILevelUp that finds the scene's popup on each call (and, with none in the scene,
// collects at once with multiplier 1). Main thread only.
#include <glm/glm.hpp>
#include <vector>

#include "engine/Rendering.h"
#include "engine/Ui.h"
#include "framework/localization/Label.h"
#include "game/simulation/coins/RewardAnimation.h"
#include "game/state/LevelData.h"
#include "game/state/ManagerLinks.h"
#include "game/ui/CameraViews.h"
#include "game/ui/toolkit/ObjectContainer.h"
#include "game/ui/toolkit/SlicedPanel.h"

namespace game::ui {

class LevelUp : public SlicedPanel {
 public:
  static constexpr int MinMultiplier = 3;
  static constexpr int MaxMultiplier = 6;
  static constexpr float ConfettiDelay = 0.75f;  // unscaled seconds after opening
  static constexpr float CloseDelay = 1.0f;      // game seconds from collecting to the fade-out

  // --- designer data
  std::vector<engine::Weak<engine::Text>> rewardLabels;
  engine::Weak<engine::GameObject> worldImage;
  engine::Weak<engine::RectTransform> pointer;
  engine::Weak<engine::RectTransform> points;  // its children are the stops, left to right
  engine::Weak<engine::RectTransform> multipliedButton, normalButton;
  engine::Weak<engine::Text> vehiclesLabel, coinsLabel;
  engine::Weak<framework::localization::Label> levelLabel;
  engine::Weak<ParticlesLoop> confetti;
  engine::Weak<simulation::RewardAnimation> coinsAnimation;

  // --- the scene's popup
  static LevelUp* Instance();
  static void Show(const state::LevelData& data, Action onHide);
  // The same as pressing the normal collect button.
  static void Hide();
  static bool IsActive();
  static bool IsAnimInProgress();
  // What the game manager holds (Manager::SetLinks).
  static state::ILevelUp& Link();

  // Bound to the multiplied collect button.
  void SetMultiplier();
  // Bound to the normal collect button.
  void Collect();

  // The stop under the pointer, and the multiplier: 1 while the pointer swings.
  int Index() const { return _index; }
  int Multiplier() const { return _multiplier; }
  int StopCount() const { return static_cast<int>(_multipliers.size()); }
  bool Collecting() const { return _collecting; }
  int MultiplierAt(int stop) const { return _multipliers.at(static_cast<std::size_t>(stop)); }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void BindButtons();
  void Open(const state::LevelData& data, Action onHide);
  void PlayConfetti(float delay);
  void StopConfetti();
  engine::Routine DelayedClose();

  std::vector<glm::vec2> _positions;
  std::vector<float> _intervals;
  std::vector<int> _multipliers;
  Action _onHide;
  ObjectContainer _worldObject;
  glm::vec2 _defaultPosition{0.0f};
  double _tick = -1;
  int _index = 0;
  int _delta = 1;
  int _multiplier = 1;
  bool _collecting = false;    // collected since the popup opened; it is closing
  bool _videoWatched = false;  // the multiplier's video succeeded: `_multiplier` is earned
  engine::Weak<engine::Button> _normalClick,
      _multipliedClick;  // the buttons bound to Collect and SetMultiplier

  static inline engine::Weak<LevelUp> _instance;
};

}  // namespace game::ui
