/*
 * Shows the player's level and the progress through it. Awake places the bar and labels without
 * easing, then subscribes to the manager. After that the handlers only start the flash or change
 * the labels, while Update moves the bar a little each frame.
 */
#include "game/ui/LevelBar.h"

#include <algorithm>

#include "engine/Time.h"
#include "game/state/Formats.h"
#include "game/state/Manager.h"

namespace game::ui {

using state::Manager;

void LevelBar::Awake() {
  if (auto* bar = image.Get()) _defaultColor = bar->color;
  SetValue(Manager::LevelProgress());
  SetLevel(Manager::Level().Value());
  Manager::Experience().OnValueChange.Add(this, &LevelBar::OnExperienceChange);
  Manager::Level().OnValueChange.Add(this, &LevelBar::OnLevelChange);
  _subscribed = true;
}

void LevelBar::OnDestroy() {
  if (!_subscribed) return;
  Manager::Experience().OnValueChange.Remove(this, &LevelBar::OnExperienceChange);
  Manager::Level().OnValueChange.Remove(this, &LevelBar::OnLevelChange);
  _subscribed = false;
}

// The initial -1 of `_value` lets the first call from Awake through the equality check, even at
// progress 0.
void LevelBar::SetValue(float value) {
  if (value == _value) return;
  value = std::clamp(value, 0.0f, 1.0f);
  if (auto* marker = indicator.Get(); marker && point0 && point1)
    marker->anchoredPosition = glm::mix(point0->anchoredPosition, point1->anchoredPosition, value);
  // Progress 0 fills 0.05, 0.5 fills 0.5 and 1 fills 0.95.
  if (auto* bar = image.Get()) bar->fillAmount = 0.05f + 0.9f * value;
  _value = value;
}

void LevelBar::SetLevel(int level) {
  if (level == _level) return;
  _level = level;
  std::string current = state::Formats::Format(level, state::Formats::N0);
  if (auto* next = nextLabel.Get()) next->SetText(state::Formats::Format(level + 1, state::Formats::N0));
  if (auto* title = titleLabel.Get()) title->SetText("level", current);
  // Comes last because it moves `current` away, which the title still needs.
  if (auto* label = currentLabel.Get()) label->SetText(std::move(current));
}

void LevelBar::OnExperienceChange(float) {
  if (auto* bar = image.Get()) bar->color = glm::vec4(1.0f);
}

void LevelBar::OnLevelChange(int level) {
  SetLevel(level);
}

void LevelBar::Update() {
  const float dt = engine::Time::UnscaledDeltaTime();
  if (auto* bar = image.Get())
    bar->color = glm::mix(bar->color, _defaultColor, std::clamp(dt * 2.5f, 0.0f, 1.0f));
  const float target = Manager::GetLevelProgress(_level);
  // Covers a share of the remaining distance: a 0.02 s frame closes 10 % of it, and frames of 0.2
  // s or longer land exactly on the target.
  SetValue(_value + (target - _value) * std::clamp(dt * 5.0f, 0.0f, 1.0f));
}

}  // namespace game::ui
