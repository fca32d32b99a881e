#include "game/ui/toolkit/SlicedPanel.h"

#include <algorithm>

#include "engine/Time.h"

namespace game::ui {

void SlicedPanel::Awake() {
  std::stable_sort(slices.begin(), slices.end(),
                   [](const Slice& a, const Slice& b) { return a.delay < b.delay; });
  Panel::Awake();
}

void SlicedPanel::SetActive(bool active, bool immediate, Action onComplete) {
  Panel::SetActive(active, immediate, std::move(onComplete));
  _revealPending = false;
  if (!active) return;
  for (auto& slice : slices)
    if (auto* content = slice.content.Get()) content->SetActive(false, true);
  StartReveal();
}

void SlicedPanel::StartReveal() {
  if (_reveal) StopRoutine(_reveal);
  _reveal = {};
  // Under a disabled parent no routine can run; the reveal waits for the panel to become visible
  // instead of leaving every slice hidden for good.
  if (!GetGameObject().ActiveInHierarchy()) {
    _revealPending = true;
    return;
  }
  _reveal = StartRoutine(Reveal());
}

void SlicedPanel::OnEnable() {
  Panel::OnEnable();
  if (_revealPending) {
    _revealPending = false;
    StartReveal();
  }
}

engine::Routine SlicedPanel::Reveal() {
  const double start = engine::Time::UnscaledTimeAsDouble();
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const double delay = slices[i].delay;
    // Compared in double with a little slack, so a delay of exactly n frames is not a frame late.
    const auto due = [start, delay] { return engine::Time::UnscaledTimeAsDouble() - start + 1e-6 >= delay; };
    if (!due()) co_await engine::Until(due);
    if (auto* content = slices[i].content.Get()) content->SetActive(true);
    if (auto* pop = slices[i].pop.Get()) pop->PlayAnimation(0);
  }
  _reveal = {};
}

}  // namespace game::ui
