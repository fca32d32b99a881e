/*
 * Keeps a progress-bar overlay up across scene changes and opens the saved world's scene behind
 * it. SetActive records the request in the state from Carry() and passes it to the scene's
 * overlay, if there is one. Apply sets the bar and picks its stop; Update drains the bar and, at
 * the stop, runs the stored action or fades the panel out. When that action loads a scene, the
 * next overlay's Awake finds the request still active and takes over at the same stop.
 */
#include "game/ui/Loading.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Random.h"
#include "engine/RunLocal.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "game/state/Manager.h"
#include "game/state/Worlds.h"

namespace game::ui {

Loading::Carried& Loading::Carry() {
  static engine::RunLocal<Carried> carried;
  return carried.Get();
}

Loading* Loading::Instance() {
  return engine::FindInstance(_instance);
}

namespace {
class LoadingLink final : public state::ILoadingOverlay {
 public:
  bool Up() const override { return Loading::IsActive() || Loading::IsAnimInProgress(); }
};
}  // namespace

state::ILoadingOverlay& Loading::Link() {
  static LoadingLink link;
  return link;
}

bool Loading::IsActive() {
  Loading* overlay = Instance();
  return overlay && overlay->Active();
}

bool Loading::IsAnimInProgress() {
  Loading* overlay = Instance();
  return overlay && overlay->AnimInProgress();
}

void Loading::SetActive(bool active, bool immediate, bool animated, Action onComplete) {
  Carry().animated = animated;
  Carry().active = active;
  if (Loading* overlay = Instance()) {
    overlay->Apply(active, immediate, animated, std::move(onComplete));
    return;
  }
  // No overlay in this scene: nothing to wait for.
  Carry().onComplete = nullptr;
  if (!animated) Carry().target = 0.5f;
  if (onComplete) onComplete();
}

void Loading::Apply(bool active, bool immediate, bool animated, Action onComplete) {
  auto* fill = bar.Get();
  if (!animated) {
    Carry().onComplete = nullptr;
    if (fill) fill->fillAmount = 0.5f;
    Carry().target = 0.5f;
    Panel::SetActive(active, immediate, std::move(onComplete));
    return;
  }
  Carry().onComplete = std::move(onComplete);
  // The old stop is read before a new one is drawn, so an immediate show or a hide begins where
  // the bar last stopped. A carried stop of 0.4 is shown as 0.4 and kept; a stop of 0, as in a
  // fresh run, is replaced.
  if (fill) fill->fillAmount = active && !immediate ? 1.0f : Carry().target;
  if (active) Panel::SetActive(true, immediate);
  if (active && (!immediate || Carry().target <= 0)) {
    Carry().target = engine::Random::Range(MinStop, MaxStop);
  } else if (!active && !immediate) {
    Carry().target = 0;
  }
}

void Loading::Awake() {
  Panel::Awake();
  _instance = this;
  if (!Carry().active) return;
  // Wanted across the scene change: show at the carried-over stop, then drain to empty.
  Apply(true, true, true, std::exchange(Carry().onComplete, nullptr));
  StartRoutine(HideNextFrame());
}

engine::Routine Loading::HideNextFrame() {
  co_await engine::NextFrame();
  SetActive(false, false, true);
}

void Loading::OnDestroy() {
  // The next scene's overlay may have registered itself by now, and its pointer must not be
  // cleared.
  if (_instance.Get() == this) _instance = nullptr;
}

void Loading::Update() {
  if (!Carry().animated || AnimInProgress() || !GetGameObject().ActiveSelf()) return;
  auto* fill = bar.Get();
  float value = fill ? fill->fillAmount : Carry().target;
  // Clamped so a long frame never overshoots the stop.
  value = std::clamp(value - DrainPerSecond * engine::Time::UnscaledDeltaTime(), Carry().target, 1.0f);
  if (fill) fill->fillAmount = value;
  if (value > Carry().target) return;
  if (Carry().active) {
    // Emptied before the call, so the action runs once although the bar stays at its stop, and an
    // action that calls SetActive again can store a new one.
    Action action = std::exchange(Carry().onComplete, nullptr);
    if (action) action();
  } else if (Active()) {
    Panel::SetActive(false, false, std::exchange(Carry().onComplete, nullptr));
  }
}

void SceneLoader::Start() {
  const int worlds = static_cast<int>(state::WorldsConfig::Instance().units.size());
  if (worlds == 0) {
    engine::Debug::LogError("There is no world to open");
    return;
  }
  // A saved index beyond the list (content with fewer worlds) opens the nearest world.
  const int scene = std::clamp(state::Manager::World().Value(), 0, worlds - 1) + 1;
  // World 0 is scene 1: with 3 worlds, a saved 7 becomes index 2 and opens scene 3.
  Loading::SetActive(true, true, true, [scene] { engine::SceneManager::LoadScene(scene); });
}

}  // namespace game::ui
