#include "game/ui/toolkit/Panel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/Time.h"
#include "game/ui/toolkit/Modals.h"

namespace game::ui {

bool Panel::Active() const {
  if (!_active) _active = GetGameObject().ActiveSelf();
  return *_active;
}

engine::CanvasGroup& Panel::Group() {
  if (auto* group = _group.Get()) return *group;
  auto* group = GetComponent<engine::CanvasGroup>();
  if (!group) group = GetGameObject().AddComponent<engine::CanvasGroup>();
  _group = group;
  return *group;
}

void Panel::Awake() {
  if (modal) Modals::Add(*this);
  // A first SetActive on a never-activated panel enables the object, which creates the panel in the
  // middle of that call; snapping to `enabledOnActivation` there would throw away the caller's
  // request and its completion action, and the outer call applies the requested state anyway.
  if (_insideSetActive) return;
  SetActive(enabledOnActivation, true);
}

void Panel::OnDisable() {
  // Deactivation stops the fade routine; without this a panel disabled mid-fade would report a fade
  // in progress for ever, and screens that wait for it would never open again. The cut fade ends at
  // its target alpha, so the panel is not left half-visible when it is enabled again.
  if (_animInProgress) Group().alpha = _targetAlpha;
  _animInProgress = false;
  _fade = {};
}

void Panel::SetActive(bool active, bool immediate, Action onComplete) {
  const bool outer = std::exchange(_insideSetActive, true);
  _active = active;
  _onComplete = std::move(onComplete);
  Group().blocksRaycasts = active;

  auto& object = GetGameObject();
  if (!immediate) {
    // A panel whose fade-out is finishing (its completion is running) is hidden already, even though
    // its object is not disabled yet.
    const bool shown = object.ActiveSelf() && !_closing;
    // Only a panel that is fully where it is asked to be has nothing to animate.
    const bool settled = !_animInProgress && Group().alpha == (active ? 1.0f : 0.0f);
    if (shown == active && settled) {
      Action action = std::exchange(_onComplete, nullptr);
      _insideSetActive = outer;
      if (action) action();
      return;
    }
    if (active) object.SetActive(true);
    if (object.ActiveInHierarchy()) {
      StopFade();
      _fade = StartRoutine(Fade(active));
      _insideSetActive = outer;
      return;
    }
  }

  StopFade();
  Group().alpha = active ? 1.0f : 0.0f;
  object.SetActive(active);
  _insideSetActive = outer;
  Complete();
}

float Panel::Elapsed() const {
  return static_cast<float>(engine::Time::UnscaledTimeAsDouble() - _startTime);
}

void Panel::ApplyFade(float elapsed) {
  const float fraction = _targetDuration > 0 ? std::clamp(elapsed / _targetDuration, 0.0f, 1.0f) : 1.0f;
  Group().alpha = _startAlpha + (_targetAlpha - _startAlpha) * fraction;
}

void Panel::StopFade() {
  if (_fade) StopRoutine(_fade);
  _fade = {};
  _animInProgress = false;
}

engine::Routine Panel::Fade(bool active) {
  const unsigned generation = ++_fadeGeneration;
  _animInProgress = true;
  _startTime = engine::Time::UnscaledTimeAsDouble();
  _startAlpha = Group().alpha;
  _targetAlpha = active ? 1.0f : 0.0f;
  _targetDuration = active ? std::abs(duration * (1 - _startAlpha)) : duration * _startAlpha;
  ApplyFade(0);
  co_await engine::NextFrame();
  while (Elapsed() < _targetDuration) {
    ApplyFade(Elapsed());
    co_await engine::NextFrame();
  }
  Group().alpha = _targetAlpha;
  co_await engine::NextFrame();

  _animInProgress = false;
  _fade = {};
  _closing = !active;
  Complete();
  _closing = false;
  // The completion action may have asked for the panel again (or started a new fade); disabling the
  // object then would undo that request, so only a panel still meant to be hidden goes away.
  if (!active && generation == _fadeGeneration && !Active()) GetGameObject().SetActive(false);
}

void Panel::Complete() {
  // Taken out before it runs: the action may call SetActive on this panel with a new completion
  // action, which must neither be lost nor replace the function that is still executing.
  Action action = std::exchange(_onComplete, nullptr);
  if (action) action();
  if (covering && !OnCoveringStateChange.Empty()) OnCoveringStateChange.Invoke(Active());
  if (modal && !Active()) Modals::Closed();
}

}  // namespace game::ui
