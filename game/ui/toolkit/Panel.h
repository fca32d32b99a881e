#pragma once
// A screen or popup that fades in and out as a whole through its canvas group.
//
//   panel->SetActive(true);                        // fade in over `duration` × (1 − alpha)
//   panel->SetActive(false, false, [] { Next(); }); // fade out; Next() runs, then the object is disabled
//
// All timing is on unscaled time, so panels fade at the same speed whatever the game's time scale.
// A fade starts from the current alpha, so reversing a half-done fade takes half the time. Showing a
// shown panel (or hiding a hidden one) animates nothing and runs the completion action at once, which
// lets callers continue a flow whose popup was skipped. A panel under a disabled parent cannot run a
// fade and is switched at once.
//
// Designer fields are read when the panel is created (Awake), so code that builds a panel sets them
// while its object is still inactive. Idle panels have no per-frame work. Main thread only.
#include <glm/glm.hpp>
#include <optional>

#include "engine/Event.h"
#include "engine/Routine.h"
#include "engine/Ui.h"
#include "game/ui/toolkit/Action.h"
#include "game/ui/toolkit/BaseObject.h"

namespace game::ui {

class Panel : public BaseObject {
 public:
  // --- designer data
  float duration = 0.15f;            // full fade from alpha 0 to 1, seconds
  bool enabledOnActivation = false;  // state snapped to, without animation, on creation
  bool covering = false;             // covers the game view; completed transitions raise the event below
  bool modal = false;                // a popup: one at a time (Modals.h)

  // Shows or hides the panel. `onComplete` replaces any pending completion action and runs when the
  // transition is over (before a hidden panel's object is disabled). Touch blocking follows `active`
  // at once, so a hiding panel stops taking touches from the first frame of its fade.
  virtual void SetActive(bool active, bool immediate = false, Action onComplete = {});

  // The requested state; until something sets it, whether the object itself is enabled.
  bool Active() const;
  // Records the requested state without showing or hiding anything.
  void SetActiveFlag(bool active) { _active = active; }

  bool AnimInProgress() const { return _animInProgress; }

  glm::vec3 Position() const { return GetGameObject().Position(); }
  void SetPosition(const glm::vec3& world) { GetGameObject().SetPosition(world); }

  // The panel's group fader; added on first use when the object has none.
  engine::CanvasGroup& Group();

  // Raised with the panel's Active state when a covering panel finishes a transition.
  static inline engine::Event<bool> OnCoveringStateChange;

 protected:
  void Awake() override;
  void OnDisable() override;

 private:
  engine::Routine Fade(bool active);
  void ApplyFade(float elapsed);
  float Elapsed() const;
  void StopFade();
  void Complete();

  Action _onComplete;
  engine::Weak<engine::CanvasGroup> _group;
  double _startTime = 0;
  float _startAlpha = 0, _targetAlpha = 0, _targetDuration = 0;
  mutable std::optional<bool> _active;
  bool _animInProgress = false;
  engine::RoutineHandle _fade;
  unsigned _fadeGeneration = 0;
  bool _insideSetActive = false;
  bool _closing = false;  // a fade-out's completion is running
};

}  // namespace game::ui
