#pragma once
// The loading overlay that covers scene changes and the wait for a video, and the start-up scene's
// loader that opens the saved world behind it.
//
//   Loading::SetActive(true, false, true, [] { LoadScene(2); });  // bar drains from full to a random
//                                                                  // stop, then the scene loads
//   Loading::SetActive(true, false, false);                        // plain: bar at half, for videos
//
// Its state is the run's (engine::RunLocal), so it carries over a scene change and ends with the
// run: the new scene's overlay shows at once at the carried-over stop and drains to empty, then
// fades out. One overlay per scene; the static calls
// do nothing (an animated one runs its action at once) when the scene has none. Main thread only.
#include "engine/Ui.h"
#include "game/state/ManagerLinks.h"
#include "game/ui/toolkit/Panel.h"

namespace game::ui {

class Loading : public Panel {
 public:
  static constexpr float DrainPerSecond = 2.0f;  // bar fill per second of unscaled time
  static constexpr float MinStop = 0.15f, MaxStop = 0.85f;

  // --- designer data
  engine::Weak<engine::Image> bar;

  static void SetActive(bool active, bool immediate = false, bool animated = true, Action onComplete = {});
  static bool IsActive();
  static bool IsAnimInProgress();
  static Loading* Instance();
  // What the game manager holds (Manager::SetLinks): up while shown or fading.
  static state::ILoadingOverlay& Link();
  // Where the bar is heading (tests).
  static float Target() { return Carry().target; }

  using Panel::SetActive;

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Apply(bool active, bool immediate, bool animated, Action onComplete);
  engine::Routine HideNextFrame();

  // What carries over a scene change: wanted, animated, the bar's stop and the action at the stop.
  struct Carried {
    Action onComplete;
    float target = 0;
    bool animated = false;
    bool active = false;
  };
  // The run's (engine::RunLocal).
  static Carried& Carry();
  static inline engine::Weak<Loading> _instance;
};

// The start-up scene's one job: show the overlay and open the saved world's scene behind it.
class SceneLoader : public engine::Component {
 protected:
  void Start() override;
};

}  // namespace game::ui
