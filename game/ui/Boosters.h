#pragma once
// The two booster controls of the interface.
//
// BoosterButton (one per booster type): while its booster runs it counts down (minutes:seconds,
// rounded up); when the booster is idle its "available" marker pops for attention and its caption
// says what it gives ("×3 speed"), in the countdown's place. A press asks for a rewarded video and a
// watched one starts the booster for 120 s. While a button's video has not succeeded, VideoInvoked()
// holds and the game manager offers no booster popups.
//
// BoosterPopup (one per booster type): the manager's occasional offer after a level-up. It answers
// the offers of its own type only; accepting asks for the video, and a watched one starts the booster
// and closes the popup; the close button just closes it. Either close runs the manager's completion
// action. Main thread only.
#include "engine/RunLocal.h"
#include "engine/Ui.h"
#include "game/state/Booster.h"
#include "game/state/ManagerLinks.h"
#include "game/ui/Video.h"
#include "game/ui/toolkit/Pop.h"
#include "game/ui/toolkit/SlicedPanel.h"

namespace game::ui {

// The booster of a type, and the placement its video is asked for.
state::Booster& BoosterOf(state::BoosterType type);
Video::Placement PlacementOf(state::BoosterType type);

class BoosterButton : public BaseObject {
 public:
  static constexpr const char* EmptyString = "";

  // --- designer data
  engine::Weak<engine::Text> timeLabel;
  engine::Weak<engine::GameObject> caption;  // shown while no countdown runs
  engine::Weak<Pop> indicator;
  state::BoosterType type = state::BoosterType::Time;
  float indicatorDelay = 1.0f;

  // A booster button asked for a video that has not succeeded yet.
  static bool VideoInvoked() { return videoInvoked.Get(); }
  // What the game manager holds (Manager::SetLinks).
  static state::IBoosterButtons& Link();

  state::Booster& Booster() const { return BoosterOf(type); }
  int TimeLeft() const { return _timeLeft; }
  void SetTimeLeft(int seconds);

  // Bound to the button.
  void Clicked();
  void VideoCallback(Result result);

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  static inline engine::RunLocal<bool> videoInvoked;  // a button's video is on its way, for the run
  int _timeLeft = -1;
  engine::Weak<engine::Button> _button;
};

class BoosterPopup : public SlicedPanel {
 public:
  // --- designer data
  state::BoosterType type = state::BoosterType::Time;
  engine::Weak<engine::Button> acceptButton, closeButton;

  // The handler of Manager::OnBoosterPopup.
  void Show(state::BoosterType offered, state::Action onHide);
  void Accept();
  void Hide();
  void VideoCallback(Result result);

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  Action _onHide;
  bool _bound = false;
};

}  // namespace game::ui
